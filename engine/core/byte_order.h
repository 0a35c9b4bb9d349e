// Numbers inside on-disc structures (little-endian) and drive replies
// (big-endian).
#pragma once

#include <cstdint>

namespace qvx {

// Reads byte by byte, so p may have any alignment and the host's byte order doesn't matter: 34 12
// gives 0x1234.
inline uint16_t load_le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

inline uint32_t load_le32(const uint8_t* p) {
    // Widened before the shift: a byte of 0x80 or more, promoted to int, would not fit after <<
    // 24.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Only the low 16 bits are stored; higher ones are dropped without an error.
inline void store_le16(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

inline void store_le32(uint8_t* p, uint32_t value) {
    store_le16(p, value);
    store_le16(p + 2, value >> 16);
}

inline uint16_t load_be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

inline uint32_t load_be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           static_cast<uint32_t>(p[3]);
}

inline void store_be16(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value >> 8);
    p[1] = static_cast<uint8_t>(value);
}

inline void store_be32(uint8_t* p, uint32_t value) {
    // High half first: 0x12345678 is stored as 12 34 56 78.
    store_be16(p, value >> 16);
    store_be16(p + 2, value);
}

}  // namespace qvx
