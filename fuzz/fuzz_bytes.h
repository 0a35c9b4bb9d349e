// The fuzz input read as a stream of bytes and big-endian UTF-16 units;
// past the end every read gives 0, so a target never runs off its input.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qvx::fuzz {

struct ByteReader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool more() const { return at < size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    char16_t unit() {
        char16_t hi = byte();
        return static_cast<char16_t>((hi << 8) | byte());
    }
};

}  // namespace qvx::fuzz
