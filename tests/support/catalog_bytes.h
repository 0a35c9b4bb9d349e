// El Torito catalog records put together byte by byte, for catalogs of any
// shape: good, damaged, or longer than a catalog we write.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace qvx::test::catalog {

// The validation entry; without the signature or with a wrong checksum
// when asked.
std::vector<uint8_t> validation(uint8_t platform, bool signature = true, bool checksum = true);
// One boot entry loading `count` virtual sectors from the LBA.
std::vector<uint8_t> entry(uint32_t lba, uint16_t count = 4, uint8_t indicator = 0x88, uint8_t media = 0,
                           uint8_t system_type = 0, uint16_t segment = 0);
// A section header (0x90, or 0x91 for the last) announcing `count` entries.
std::vector<uint8_t> header(uint8_t id, uint8_t platform, uint16_t count);
std::vector<uint8_t> extension();

}  // namespace qvx::test::catalog

namespace qvx::test {

std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> parts);

}  // namespace qvx::test
