// The two ways crc32_update can compute, for tests and for its dispatch.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qvx {

// Both continue a CRC exactly as crc32_update does.
// Slicing-by-16 tables: any processor.
uint32_t crc32_update_tables(uint32_t previous, const void* bytes, size_t length);
// Carry-less multiplication folding; only where crc32_clmul_supported().
uint32_t crc32_update_clmul(uint32_t previous, const void* bytes, size_t length);
bool crc32_clmul_supported();

}  // namespace qvx
