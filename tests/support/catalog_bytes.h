// El Torito catalog records put together byte by byte, for catalogs of any
// shape: good, damaged, or longer than a catalog we write.
#pragma once

#include "tests/support/iso_builder.h"

#include <cstddef>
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

// The sector of the catalog in image_with_catalog.
constexpr uint32_t kCatalogLba = 25;
// An image of `sectors` sectors: the primary descriptor at 16 with an empty
// root at 20, the boot record at 17, the terminator at 18, and the catalog
// bytes at kCatalogLba.
IsoBuilder image_with_catalog(size_t sectors, const std::vector<uint8_t>& catalog);
// A catalog whose default entry is the first of the entries, and whose one
// section of `platform` holds the others.
std::vector<uint8_t> catalog_of(const std::vector<std::vector<uint8_t>>& entries, uint8_t platform = 0xEF);

}  // namespace qvx::test
