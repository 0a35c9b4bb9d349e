/*
 * Lays down an empty FAT32 volume through a sink, using a geometry worked out beforehand. The
 * reserved area is cleared and a first pass made over the boot region, then both FATs are zeroed,
 * the root folder gets its chain and its label entry, and a second boot region pass completes the
 * volume. That order matters, because the last pass is what makes the volume recognisable.
 */
#include "fat32_format.h"

#include "fat32_volume.h"

#include "engine/core/io_buffer.h"
#include "engine/core/progress.h"
#include "engine/core/text.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace qvx {

namespace {

// Also covers the reserved area in one write: 32 sectors of 4096 bytes are 131072 bytes.
constexpr size_t kZeroPieceBytes = 1048576;

std::u16string status_text(uint32_t cluster_bytes) {
    const std::u16string bytes = utf8_to_wide(std::to_string(cluster_bytes));
    return localized(u"Formatting FAT32 (cluster ", u"Đang định dạng FAT32 (cluster ") + bytes +
           localized(u" bytes)...", u" byte)...");
}

}  // namespace

void format_fat32(const Fat32Sink& sink, int64_t partition_offset, const Fat32Plan& plan, Progress& progress) {
    const Fat32Volume volume{sink, plan, partition_offset};
    const uint32_t b = plan.bytes_per_sector;
    progress.status(status_text(plan.cluster_bytes()));

    IoBuffer zeros(kZeroPieceBytes);
    std::memset(zeros.data(), 0, zeros.size());
    volume.put(0, zeros.data(), size_t{kFat32ReservedSectors} * b, u"FAT32");
    const uint32_t free_clusters = plan.cluster_count - 1;  // the root folder takes one
    const uint32_t next_free = kFat32RootCluster + 1;
    volume.write_boot_region(true, free_clusters, next_free);

    const int64_t fat_bytes = int64_t{plan.fat_sectors} * b;
    // Progress counts only the two FATs, not the reserved area or the root cluster.
    progress.total = 2 * fat_bytes;
    progress.set_done(0);
    for (int copy = 0; copy < 2; ++copy) {
        for (int64_t done = 0; done < fat_bytes;) {
            const size_t n = static_cast<size_t>(std::min<int64_t>(fat_bytes - done, kZeroPieceBytes));
            volume.put(plan.fat_offset(copy) + done, zeros.data(), n, u"FAT");
            done += static_cast<int64_t>(n);
            progress.advance(static_cast<int64_t>(n));
        }
    }
    // Has to follow the zeroing, which would wipe these entries.
    volume.write_fat_heads({Fat32Run{kFat32RootCluster, 1}});

    // The whole cluster is zeroed because a zero first byte ends a folder; old data there would
    // read as entries.
    IoBuffer root(plan.cluster_bytes());
    std::memset(root.data(), 0, root.size());
    put_label_entry(root.data(), plan);
    volume.put(plan.cluster_offset(kFat32RootCluster), root.data(), root.size(), u"FAT32 root");

    volume.write_boot_region(false, free_clusters, next_free);
}

}  // namespace qvx
