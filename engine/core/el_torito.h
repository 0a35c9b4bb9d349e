// El Torito: the boot catalog read from an image and the one written into
// an image, the sizes of boot images outside the tree, and the boot info
// table of no-emulation boot images.
#pragma once

#include "boot_entry.h"
#include "image_source.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qvx {

// Platform ids of the catalog.
constexpr int32_t kPlatformBios = 0;
constexpr int32_t kPlatformUefi = 0xEF;

// Boot media types (emulations).
constexpr int32_t kNoEmulation = 0;
constexpr int32_t kHardDiskEmulation = 4;

// The exact image size of floppy emulations 1, 2 and 3; 0 for the others.
int64_t floppy_image_size(int32_t emulation);

// One boot entry as read from a catalog.
struct CatalogEntry {
    int32_t platform = 0;      // of its section; of the validation entry for the default entry
    int32_t media_type = 0;    // emulation; values above 4 read as 0
    int32_t load_segment = 0;
    int32_t system_type = 0;
    int32_t sector_count = 0;  // 512-byte virtual sectors
    int64_t load_lba = 0;      // 2048-byte sectors
    int64_t size = 0;          // bytes of the boot image, filled after the walk
    bool boot_info_table = false;  // the image holds a boot info table matching its place
};

// Appends the 32-byte entry unless it is malformed or points nowhere.
void parse_catalog_entry(const ImageSource& source, const uint8_t* entry, int32_t platform,
                         std::vector<CatalogEntry>& out);

// Appends the entries of the catalog at the LBA: the default entry, then
// the entries of each section. A malformed catalog gives what could be read.
void read_boot_catalog(ImageSource& source, int64_t catalog_lba, std::vector<CatalogEntry>& out);

// The size of a boot image that is not a file of the read tree, from its
// emulation, its partition table or boot sector, or its sector count.
int64_t boot_image_size(ImageSource& source, const CatalogEntry& entry);

// The length a boot info table at the image's start records, when the
// table belongs to an image at that LBA (the primary volume descriptor at
// 16, the image's own LBA); -1 when the bytes hold no such table.
int64_t boot_info_table_length(const uint8_t* first64, int64_t image_lba);

// One boot entry as the image writer placed it.
struct CatalogImage {
    const BootEntry* entry = nullptr;
    int64_t lba = 0;
    int64_t size = 0;
    uint8_t system_type = 0;  // the type of the first MBR partition of a hard-disk image
};

// The sector count a catalog entry announces for a boot image.
uint16_t catalog_sector_count(const BootEntry& entry, int64_t image_size);

// The 32-byte catalog entry of a boot entry whose image lies at the LBA.
void write_catalog_entry(const BootEntry& entry, int64_t image_lba, int64_t image_size, uint8_t system_type,
                         uint8_t* out);

// Entries past the 32nd do not fit in the catalog's sector.
constexpr size_t kMaxCatalogEntries = 32;
// -8: a project may hold no more entries than its catalog will.
[[noreturn]] void fail_too_many_boot_entries();
std::array<uint8_t, 2048> write_boot_catalog(std::span<const CatalogImage> images);

// The boot record volume descriptor that points to the catalog.
std::array<uint8_t, 2048> write_boot_record(int64_t catalog_lba);

// The boot info table fills bytes 8-63 of a no-emulation image; its
// checksum covers what follows.
constexpr int64_t kBootInfoTableEnd = 64;

// Writes the boot info table (bytes 8-63) into a boot image held in memory;
// an image shorter than 64 bytes is left as it is.
void patch_boot_info_table(uint8_t* image, size_t size, int64_t image_lba, int64_t pvd_lba);

// The checksum of a boot info table, summed over an image read piece by
// piece in order: its little-endian words from byte 64 on, a last short
// word counted zero-padded, as the tools that make bootable images sum it.
struct BootInfoChecksum {
    uint32_t sum = 0;
    // The image's bytes from `offset` on.
    void add(int64_t offset, const uint8_t* bytes, size_t count);
};
// Bytes 8-63 of an image of `size` bytes (at least 64) placed at the LBA.
void put_boot_info_table(uint8_t* image, int64_t size, int64_t image_lba, int64_t pvd_lba, uint32_t checksum);

}  // namespace qvx
