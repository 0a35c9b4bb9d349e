// The geometry, label and serial number of a FAT32 volume, worked out before
// anything is written, so that a volume that cannot be made is refused while
// the disk is still untouched.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace qvx {

constexpr uint32_t kFat32ReservedSectors = 32;
constexpr uint32_t kFat32BackupBootSector = 6;
constexpr uint32_t kFat32RootCluster = 2;
// Fewer clusters make a FAT16 volume to every reader, more do not fit the
// 28 bits of an entry.
constexpr uint32_t kFat32MinClusters = 65525;
constexpr uint32_t kFat32MaxClusters = 268435445;

struct Fat32Plan {
    uint32_t bytes_per_sector = 0;     // B
    uint32_t sectors_per_cluster = 0;  // C
    uint32_t total_sectors = 0;        // T
    uint32_t fat_sectors = 0;          // F, of each of the two FATs
    uint32_t cluster_count = 0;        // N, data clusters, numbered from 2
    std::array<uint8_t, 11> label{};   // as the boot sector and root entry hold it
    uint32_t serial = 0;

    uint32_t cluster_bytes() const { return sectors_per_cluster * bytes_per_sector; }
    // Byte offsets within the volume.
    int64_t fat_offset(int copy) const {
        return (int64_t{kFat32ReservedSectors} + int64_t{copy} * fat_sectors) * bytes_per_sector;
    }
    int64_t cluster_offset(uint32_t cluster) const {
        return fat_offset(2) + int64_t{cluster - kFat32RootCluster} * cluster_bytes();
    }
};

// Refuses with -3 a sector size that is not 512, 1024, 2048 or 4096 bytes,
// and with -8 a volume too large (more than 2^32 - 1 sectors), too small
// (fewer than 65,525 clusters even of one sector each) or of too many
// clusters. The FAT always holds an entry for every cluster and the two
// reserved ones.
Fat32Plan plan_fat32(int64_t volume_size, uint32_t bytes_per_sector, std::u16string_view label);

// "NO NAME" for a label that is empty or blank; else upper-cased, cut to 11
// characters, those a FAT label cannot hold as '_', padded with blanks.
std::array<uint8_t, 11> fat32_label(std::u16string_view label);

// From the clock: the low 32 bits of (UTC FILETIME >> 16) XOR the tick count.
uint32_t fat32_serial();

}  // namespace qvx
