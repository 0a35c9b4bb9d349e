// The on-disk structures of a FAT32 volume: the boot sectors with FSInfo,
// the FAT's entries and the 32-byte entries of a folder.
#pragma once

#include "fat32_names.h"
#include "fat32_plan.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qvx {

constexpr uint32_t kFat32EndOfChain = 0x0FFFFFFF;
constexpr uint32_t kFat32EntryBytes = 32;
constexpr uint8_t kFat32Folder = 0x10;
constexpr uint8_t kFat32Archive = 0x20;
constexpr uint8_t kFat32VolumeLabel = 0x08;

// Sectors 0 to 2 into 3 x B zeroed bytes: the boot sector, FSInfo with the
// free cluster count and the next free cluster, and the third boot sector.
// The hidden-sectors field is the partition's offset on its disk in sectors.
void put_boot_region(uint8_t* out, const Fat32Plan& plan, int64_t partition_offset, uint32_t free_clusters,
                     uint32_t next_free);

// The clusters one file or folder takes: contiguous, one chain.
struct Fat32Run {
    uint32_t first = 0;
    uint32_t count = 0;
};

// FAT entries from `first_entry` on, `count` of them, into 4 x count bytes,
// for a volume whose used clusters are the runs, in cluster order; every
// cluster past the runs is free. `run` is where to go on looking in the
// runs, so that a FAT written in pieces reads them once.
void put_fat_entries(uint8_t* out, uint32_t first_entry, size_t count, const std::vector<Fat32Run>& runs,
                     size_t& run);

// A FAT date and time stamp in local time, held within 1980-01-01 00:00:00
// and 2107-12-31 23:59:59; a time of 0 or less stands for now.
struct Fat32Stamp {
    uint16_t date = 0;
    uint16_t time = 0;         // in steps of two seconds
    uint8_t hundredths = 0;   // 0 to 199: the odd second and below
};
Fat32Stamp fat32_stamp(int64_t filetime);

// The short entry of a file or folder; created, written and accessed at
// the same moment.
void put_short_entry(uint8_t* out, const ShortName& name, uint8_t attributes, uint32_t first_cluster,
                     uint32_t size, const Fat32Stamp& stamp);
// The root folder's first entry: the label, with no times.
void put_label_entry(uint8_t* out, const Fat32Plan& plan);

}  // namespace qvx
