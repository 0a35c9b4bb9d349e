// The writes that formatting a FAT32 volume and filling it share: checked
// whole-sector writes through the sink, the boot areas and the FAT heads.
#pragma once

#include "fat32_plan.h"
#include "fat32_sink.h"
#include "fat32_structures.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qvx {

struct Fat32Volume {
    const Fat32Sink& sink;
    const Fat32Plan& plan;
    int64_t partition_offset = 0;  // only for the boot sector's hidden sectors

    // Bytes at an offset within the volume: both multiples of the sector
    // size, the buffer page-aligned; anything else is a fault of ours.
    void put(int64_t offset, const unsigned char* data, size_t count, const char16_t* failure_text) const;
    // Sector 0 as zeros: until the boot sector is written again, nothing
    // takes the volume for a file system.
    void clear_boot_sector() const;
    // Sectors 0 to 2, or their copy at 6 to 8.
    void write_boot_region(bool backup, uint32_t free_clusters, uint32_t next_free) const;
    // The sectors of both FATs that hold the entries of cluster 0 to the
    // last cluster of the runs; the FATs beyond them must be zero already.
    void write_fat_heads(const std::vector<Fat32Run>& runs) const;
};

}  // namespace qvx
