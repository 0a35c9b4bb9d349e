// CRC-32 (ISO-HDLC, reflected polynomial 0xEDB88320), as zip and PNG use it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qvx {

// Continues a CRC from the previous value; start with 0.
// "123456789" from 0 gives 0xCBF43926.
uint32_t crc32_update(uint32_t previous, const void* bytes, size_t length);

}  // namespace qvx
