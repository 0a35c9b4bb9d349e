/*
 * Computes CRC-32 from look-up tables that are built once, on the first call. One loop folds in
 * sixteen bytes at a time and a byte loop takes what is left. Splitting the input differently
 * between calls therefore gives the same result.
 */
#include "crc32.h"

#include <cstring>

namespace qvx {

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;
constexpr int kSlices = 16;

// Slicing-by-16: table[k][b] is the CRC of byte b followed by k zero bytes,
// so sixteen input bytes fold in with sixteen independent look-ups.
struct Tables {
    uint32_t t[kSlices][256];
    Tables() {
        for (uint32_t b = 0; b < 256; ++b) {
            uint32_t c = b;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ kPolynomial : c >> 1;
            t[0][b] = c;
        }
        // Each table extends the one before it by a zero byte, so t[0] must be complete first.
        for (uint32_t b = 0; b < 256; ++b)
            for (int k = 1; k < kSlices; ++k) t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFF];
    }
};

const Tables& tables() {
    static const Tables instance;
    return instance;
}

inline uint32_t load_le32(const unsigned char* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

}  // namespace

uint32_t crc32_update(uint32_t previous, const void* bytes, size_t length) {
    const Tables& tb = tables();
    const uint32_t (&t)[kSlices][256] = tb.t;
    const auto* p = static_cast<const unsigned char*>(bytes);
    uint32_t c = ~previous;
    while (length >= 16) {
        // The running CRC overlaps only the first four bytes. Byte 0 has fifteen bytes after it
        // and uses t[15]; the last uses t[0].
        uint32_t a = load_le32(p) ^ c;
        uint32_t b = load_le32(p + 4);
        uint32_t d = load_le32(p + 8);
        uint32_t e = load_le32(p + 12);
        c = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
            t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
            t[7][d & 0xFF] ^ t[6][(d >> 8) & 0xFF] ^ t[5][(d >> 16) & 0xFF] ^ t[4][d >> 24] ^
            t[3][e & 0xFF] ^ t[2][(e >> 8) & 0xFF] ^ t[1][(e >> 16) & 0xFF] ^ t[0][e >> 24];
        p += 16;
        length -= 16;
    }
    while (length--) c = (c >> 8) ^ t[0][(c ^ *p++) & 0xFF];
    // Inverted on entry and exit, so a result passed back as previous restores the register.
    return ~c;
}

}  // namespace qvx
