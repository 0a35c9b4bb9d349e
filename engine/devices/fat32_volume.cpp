/*
 * Turns offsets within the volume into sink writes, each passing through put, which checks
 * alignment and adds the sink's origin. Boot areas and FAT pieces are built in memory by the
 * record writers first.
 */
#include "fat32_volume.h"

#include "engine/core/error.h"
#include "engine/core/io_buffer.h"

#include <algorithm>
#include <cstring>

namespace qvx {

namespace {

// Must stay a multiple of the sector size, or the pieces would fail put's check.
constexpr size_t kFatPieceBytes = 1048576;
constexpr uintptr_t kPageBytes = 4096;

}  // namespace

void Fat32Volume::put(int64_t offset, const unsigned char* data, size_t count, const char16_t* failure_text) const {
    const uint32_t b = plan.bytes_per_sector;
    if (offset < 0 || offset % b != 0 || count % b != 0 || reinterpret_cast<uintptr_t>(data) % kPageBytes != 0) {
        throw_error(ErrorCode::Failed, u"FAT32 writer: unaligned write (internal error).");
    }
    // An empty write is dropped here, as when the data stream's last flush has nothing left.
    if (count > 0) sink.write(sink.context, sink.origin + offset, data, count, failure_text);
}

void Fat32Volume::clear_boot_sector() const {
    IoBuffer zeros(plan.bytes_per_sector);
    std::memset(zeros.data(), 0, zeros.size());
    put(0, zeros.data(), zeros.size(), u"FAT32 boot sector");
}

void Fat32Volume::write_boot_region(bool backup, uint32_t free_clusters, uint32_t next_free) const {
    const uint32_t b = plan.bytes_per_sector;
    IoBuffer region(size_t{3} * b);
    // put_boot_region leaves unused fields untouched, so they must be zero already.
    std::memset(region.data(), 0, region.size());
    put_boot_region(region.data(), plan, partition_offset, free_clusters, next_free);
    if (backup) {
        put(int64_t{kFat32BackupBootSector} * b, region.data(), region.size(), u"FAT32 backup boot sector");
    } else {
        put(0, region.data(), region.size(), u"FAT32 boot sector");
    }
}

void Fat32Volume::write_fat_heads(const std::vector<Fat32Run>& runs) const {
    const uint32_t b = plan.bytes_per_sector;
    // Only the last run is looked at, so runs must be in cluster order. A last run of 2 clusters
    // from 5 gives 7 entries, 28 bytes, rounded up to one 512-byte sector.
    const uint64_t entries = runs.empty() ? 2 : uint64_t{runs.back().first} + runs.back().count;
    const int64_t bytes = static_cast<int64_t>((entries * 4 + b - 1) / b * b);
    IoBuffer piece(static_cast<size_t>(std::min<int64_t>(bytes, kFatPieceBytes)));
    size_t run = 0;
    for (int64_t done = 0; done < bytes;) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(bytes - done, static_cast<int64_t>(piece.size())));
        // Entries past the last run come out as 0, which fills the rounded-up sector. The second
        // piece starts at entry 262144.
        put_fat_entries(piece.data(), static_cast<uint32_t>(done / 4), n / 4, runs, run);
        for (int copy = 0; copy < 2; ++copy) put(plan.fat_offset(copy) + done, piece.data(), n, u"FAT");
        done += static_cast<int64_t>(n);
    }
}

}  // namespace qvx
