/*
 * Fills caller-owned buffers with a FAT32 volume's little-endian records and does no I/O itself.
 * The boot region and FAT entries are built piece by piece for the volume writer, while the folder
 * layout makes a stamp first and passes it into each short entry. Boot sectors need a buffer
 * zeroed beforehand; folder entries clear their own 32 bytes. The one state kept between calls is
 * the caller's run cursor.
 */
#include "fat32_structures.h"

#include "engine/core/byte_order.h"
#include "engine/core/clock.h"
#include "engine/core/datetime.h"
#include "engine/core/iso_fields.h"
#include "engine/platform/os_time_zone.h"

#include <algorithm>
#include <cstring>

namespace qvx {

namespace {

constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kSecondsTo1970 = 11644473600LL;  // from 1601-01-01

void put_signature(uint8_t* sector) {
    sector[510] = 0x55;
    sector[511] = 0xAA;
}

// Stores just the fields that are not zero. The 16-bit sector total at 19 and FAT size at 22 must
// stay zero, since readers then use the 32-bit ones.
void put_boot_sector(uint8_t* s, const Fat32Plan& plan, int64_t partition_offset) {
    // The jump lands at 2 + 0x58 = 90, where kNoBootCode is copied.
    static const uint8_t kJump[3] = {0xEB, 0x58, 0x90};
    // No boot program: INT 18h tells the firmware to try the next device.
    static const uint8_t kNoBootCode[4] = {0xCD, 0x18, 0xEB, 0xFE};
    std::memcpy(s, kJump, 3);
    std::memcpy(s + 3, "MSWIN4.1", 8);
    store_le16(s + 11, plan.bytes_per_sector);
    s[13] = static_cast<uint8_t>(plan.sectors_per_cluster);
    store_le16(s + 14, kFat32ReservedSectors);
    // Two FATs, matching the two copies write_fat_heads writes.
    s[16] = 2;
    s[21] = 0xF8;
    store_le16(s + 24, 63);
    store_le16(s + 26, 255);
    store_le32(s + 28, static_cast<uint32_t>(partition_offset / plan.bytes_per_sector));
    store_le32(s + 32, plan.total_sectors);
    store_le32(s + 36, plan.fat_sectors);
    store_le32(s + 44, kFat32RootCluster);
    store_le16(s + 48, 1);
    store_le16(s + 50, kFat32BackupBootSector);
    s[64] = 0x80;
    s[66] = 0x29;
    store_le32(s + 67, plan.serial);
    std::memcpy(s + 71, plan.label.data(), plan.label.size());
    std::memcpy(s + 82, "FAT32   ", 8);
    std::memcpy(s + 90, kNoBootCode, 4);
    put_signature(s);
}

// The trail signature stays at 508 whatever the sector size: readers look
// for it there, not at the end of a larger sector.
void put_fsinfo(uint8_t* s, uint32_t free_clusters, uint32_t next_free) {
    store_le32(s, 0x41615252);
    store_le32(s + 484, 0x61417272);
    store_le32(s + 488, free_clusters);
    store_le32(s + 492, next_free);
    // Stored low byte first, this puts 55 AA at 510 and 511, so FSInfo needs no put_signature.
    store_le32(s + 508, 0xAA550000);
}

}  // namespace

void put_boot_region(uint8_t* out, const Fat32Plan& plan, int64_t partition_offset, uint32_t free_clusters,
                     uint32_t next_free) {
    const uint32_t b = plan.bytes_per_sector;
    put_boot_sector(out, plan, partition_offset);
    put_fsinfo(out + b, free_clusters, next_free);
    put_signature(out + 2 * b);
}

// The cursor only moves forward, so successive calls must ask for ascending entries with the same
// `run`, starting from 0.
void put_fat_entries(uint8_t* out, uint32_t first_entry, size_t count, const std::vector<Fat32Run>& runs,
                     size_t& run) {
    for (size_t i = 0; i < count; ++i) {
        const uint32_t entry = first_entry + static_cast<uint32_t>(i);
        uint32_t value = 0;
        if (entry == 0) {
            value = 0x0FFFFFF8;  // the media byte
        } else if (entry == 1) {
            value = kFat32EndOfChain;
        } else {
            while (run < runs.size() && runs[run].first + runs[run].count <= entry) ++run;
            if (run < runs.size() && entry >= runs[run].first) {
                // A run of 3 clusters from 2 gives 2 -> 3, 3 -> 4, 4 -> end of chain.
                value = entry + 1 == runs[run].first + runs[run].count ? kFat32EndOfChain : entry + 1;
            }
        }
        store_le32(out + 4 * i, value);
    }
}

Fat32Stamp fat32_stamp(int64_t filetime) {
    if (filetime <= 0) filetime = now_filetime();
    const int64_t unix_seconds = filetime / kTicksPerSecond - kSecondsTo1970;
    const int64_t earliest = datetime_to_filetime(1980, 1, 1, 0, 0, 0, 0);
    // The added second less one tick keeps the fraction of the last second, so hundredths can
    // reach 199.
    const int64_t latest = datetime_to_filetime(2107, 12, 31, 23, 59, 59, 0) + kTicksPerSecond - 1;
    // Clamped after the shift to local time, so that year - 1980 stays within 0 to 127, the seven
    // bits it has.
    const int64_t local =
        std::clamp(filetime + os::utc_offset_seconds(unix_seconds) * kTicksPerSecond, earliest, latest);
    const CalendarTime t = calendar_time(local);
    Fat32Stamp stamp;
    // 2024-03-05 gives 44 << 9 | 3 << 5 | 5 = 0x5865.
    stamp.date = static_cast<uint16_t>((t.year - 1980) << 9 | t.month << 5 | t.day);
    // 13:45:31.250 gives 0x6DAF, with 15 for the seconds; the lost odd second goes into hundredths
    // as 100 + 25 = 125.
    stamp.time = static_cast<uint16_t>(t.hour << 11 | t.minute << 5 | t.second / 2);
    stamp.hundredths = static_cast<uint8_t>(t.second % 2 * 100 + t.millisecond / 10);
    return stamp;
}

void put_short_entry(uint8_t* out, const ShortName& name, uint8_t attributes, uint32_t first_cluster,
                     uint32_t size, const Fat32Stamp& stamp) {
    std::fill_n(out, kFat32EntryBytes, 0);
    std::memcpy(out, name.data(), name.size());
    out[11] = attributes;
    out[13] = stamp.hundredths;
    store_le16(out + 14, stamp.time);
    store_le16(out + 16, stamp.date);
    store_le16(out + 18, stamp.date);
    // The cluster number is split: 0x00012345 puts 1 here and 0x2345 at 26.
    store_le16(out + 20, first_cluster >> 16);
    store_le16(out + 22, stamp.time);
    store_le16(out + 24, stamp.date);
    store_le16(out + 26, first_cluster & 0xFFFF);
    store_le32(out + 28, size);
}

void put_label_entry(uint8_t* out, const Fat32Plan& plan) {
    std::fill_n(out, kFat32EntryBytes, 0);
    std::memcpy(out, plan.label.data(), plan.label.size());
    out[11] = kFat32VolumeLabel;
}

}  // namespace qvx
