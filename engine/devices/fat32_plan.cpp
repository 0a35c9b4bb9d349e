/*
 * Works out a FAT32 layout, label and serial by arithmetic and the clock alone, with no disk
 * access. Planning validates the sector size and count, picks a cluster size from the volume size,
 * then halves it until there are enough clusters for FAT32. Each trial recomputes the geometry in
 * full, since smaller clusters need longer FATs, which in turn take room from the data area.
 * Values are narrowed to 32 bits only after the limits have been checked.
 */
#include "fat32_plan.h"

#include "engine/core/clock.h"
#include "engine/core/error.h"
#include "engine/core/text.h"

#include <algorithm>
#include <string>

namespace qvx {

namespace {

constexpr int64_t kGiB = int64_t{1} << 30;

[[noreturn]] void fail_too_small() {
    throw_error(ErrorCode::NotSupported, localized(u"The disk is too small for FAT32.", u"Ổ quá nhỏ cho FAT32."));
}

bool is_sector_size(uint32_t bytes) { return bytes == 512 || bytes == 1024 || bytes == 2048 || bytes == 4096; }

// The cluster size a volume of this size starts from.
int64_t first_cluster_bytes(int64_t volume_size, uint32_t bytes_per_sector) {
    // The bounds are inclusive: exactly 8 GiB starts at 4096 bytes, one byte more at 8192.
    int64_t bytes = volume_size <= 8 * kGiB ? 4096 : volume_size <= 16 * kGiB ? 8192 : volume_size <= 32 * kGiB ? 16384 : 32768;
    return std::max<int64_t>(bytes, bytes_per_sector);
}

// fat_sectors is the length of one FAT, while clusters already allows for both copies, so the two
// values are only valid together.
struct Geometry {
    int64_t fat_sectors = 0;
    int64_t clusters = 0;
};

// All of it in 64 bits: 4 x T alone reaches 2^34.
Geometry geometry_for(int64_t total, int64_t sectors_per_cluster, int64_t bytes_per_sector) {
    auto clusters_for = [&](int64_t fat_sectors) {
        // Only whole clusters count, and a FAT too long for the volume gives zero instead of a
        // negative number.
        return std::max<int64_t>(0, (total - 2 * fat_sectors - kFat32ReservedSectors) / sectors_per_cluster);
    };
    Geometry g;
    // Solves total - reserved = 2 x FAT + clusters x cluster size, at 4 bytes an entry, then moves
    // up to the next multiple of 8. For 1 GiB with 512-byte sectors and 8 per cluster, the
    // division gives 2043, the FAT becomes 2048 sectors and 261628 clusters remain.
    g.fat_sectors = ((4 * (total - kFat32ReservedSectors)) / (sectors_per_cluster * bytes_per_sector + 8) + 8) / 8 * 8;
    g.clusters = clusters_for(g.fat_sectors);
    // The estimate above can leave the FAT one entry short of the clusters
    // it must describe plus the two reserved entries; checkers refuse such
    // a volume, so the FAT grows until every cluster has its entry.
    while (g.fat_sectors * bytes_per_sector / 4 < g.clusters + 2) {
        // Each step adds entries and can only lower the cluster count, so the loop ends.
        g.fat_sectors += 8;
        g.clusters = clusters_for(g.fat_sectors);
    }
    return g;
}

// Outside printable ASCII everything is refused, including the 0x10000 that stands for a surrogate
// pair; a blank is allowed.
bool is_label_refused(char32_t c) {
    if (c < 0x20 || c > 0x7E) return true;
    return std::u16string_view(u"\"*+,./:;<=>?[\\]|").find(static_cast<char16_t>(c)) != std::u16string_view::npos;
}

}  // namespace

Fat32Plan plan_fat32(int64_t volume_size, uint32_t bytes_per_sector, std::u16string_view label) {
    if (!is_sector_size(bytes_per_sector)) {
        throw_error(ErrorCode::InvalidArgument,
                    localized(u"FAT32 needs sectors of 512, 1024, 2048 or 4096 bytes; this disk has ",
                              u"FAT32 cần sector 512, 1024, 2048 hoặc 4096 byte; ổ này có ") +
                        utf8_to_wide(std::to_string(bytes_per_sector)) + u".");
    }
    const int64_t b = bytes_per_sector;
    // A negative size becomes zero and is refused below as too small; a partial sector at the end
    // is dropped.
    const int64_t total = std::max<int64_t>(volume_size, 0) / b;
    if (total > 0xFFFFFFFFLL) {
        throw_error(ErrorCode::NotSupported,
                    localized(u"The disk is too large for FAT32 (2 TB limit). Use NTFS or exFAT.",
                              u"Ổ quá lớn cho FAT32 (giới hạn 2 TB). Hãy dùng NTFS hoặc exFAT."));
    }
    if (total <= kFat32ReservedSectors) fail_too_small();
    int64_t cluster_bytes = first_cluster_bytes(volume_size, bytes_per_sector);
    Geometry g = geometry_for(total, cluster_bytes / b, b);
    // For 128 MiB with 512-byte sectors, 4096-byte clusters give 32700 and 2048-byte ones 65272,
    // both too few; 1024 gives 130040 and ends the loop. One sector per cluster is the floor.
    while (g.clusters < kFat32MinClusters && cluster_bytes > b) {
        cluster_bytes /= 2;
        g = geometry_for(total, cluster_bytes / b, b);
    }
    if (g.clusters < kFat32MinClusters) fail_too_small();
    // Large sectors can reach this: nearly 2^32 sectors of 4096 bytes in 32768-byte clusters come
    // to over 500 million.
    if (g.clusters > kFat32MaxClusters) {
        throw_error(ErrorCode::NotSupported,
                    localized(u"Too many clusters for FAT32.", u"Quá nhiều cluster cho FAT32."));
    }
    Fat32Plan plan;
    plan.bytes_per_sector = bytes_per_sector;
    plan.sectors_per_cluster = static_cast<uint32_t>(cluster_bytes / b);
    plan.total_sectors = static_cast<uint32_t>(total);
    plan.fat_sectors = static_cast<uint32_t>(g.fat_sectors);
    plan.cluster_count = static_cast<uint32_t>(g.clusters);
    plan.label = fat32_label(label);
    plan.serial = fat32_serial();
    return plan;
}

// Works on the upper-cased text, so "my.usb" becomes "MY_USB" followed by five blanks.
std::array<uint8_t, 11> fat32_label(std::u16string_view label) {
    std::array<uint8_t, 11> out;
    out.fill(' ');
    // Checkers refuse a label of blanks, so it reads as no label at all.
    if (label.find_first_not_of(u' ') == std::u16string_view::npos) {
        std::u16string_view none = u"NO NAME";
        std::copy(none.begin(), none.end(), out.begin());
        return out;
    }
    const std::u16string upper = to_upper(label);
    size_t count = 0;
    for (size_t i = 0; i < upper.size() && count < out.size(); ++i) {
        char32_t c = upper[i];
        // A pair of surrogates is one character, and one underscore.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < upper.size() && upper[i + 1] >= 0xDC00 && upper[i + 1] <= 0xDFFF) {
            c = 0x10000;
            ++i;
        }
        out[count++] = is_label_refused(c) ? '_' : static_cast<uint8_t>(c);
    }
    return out;
}

uint32_t fat32_serial() {
    // FILETIME counts 100 ns units, so the shift leaves steps of about 6.5 ms; the tick count
    // varies the low bits further, but uniqueness is not guaranteed.
    const uint64_t time = static_cast<uint64_t>(now_filetime()) >> 16;
    return static_cast<uint32_t>(time ^ tick_ms());
}

}  // namespace qvx
