// Identifiers of ISO 9660 and Joliet records and descriptors as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qvx {

// One UTF-16 unit per byte, of the same value; white space is trimmed at
// both ends.
std::u16string widen_bytes(const uint8_t* bytes, size_t count);

// Big-endian UCS-2 pairs, up to the first 0 unit (or the first `stop`
// unit when one is given); an odd last byte is dropped.
std::u16string ucs2be_to_wide(const uint8_t* bytes, size_t count, char16_t stop = 0);

}  // namespace qvx
