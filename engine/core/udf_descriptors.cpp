/*
 * Decodes the composite fields of UDF descriptors: the partition maps of a logical volume
 * descriptor, CS0 text and 12-byte timestamps. The functions share no state and work on raw bytes
 * owned by the caller; the dstring decoder finds the used length and hands the rest to the CS0
 * decoder. Text that does not fit the format comes back empty, and a damaged map table comes back
 * shortened.
 */
#include "udf_descriptors.h"

#include "datetime.h"

#include <cstring>

namespace qvx {

namespace {

constexpr size_t kPartitionMapsOffset = 440;
constexpr size_t kPartitionMapCountOffset = 268;
constexpr char kMetadataPartitionId[] = "*UDF Metadata Partition";

}  // namespace

std::vector<PartitionMapInfo> udf_partition_maps(const uint8_t* descriptor) {
    std::vector<PartitionMapInfo> maps;
    uint32_t announced = udf_u32(descriptor + kPartitionMapCountOffset);
    size_t at = kPartitionMapsOffset;
    while (maps.size() < announced && at + 2 <= kUdfSectorSize) {
        const uint8_t* map = descriptor + at;
        uint8_t length = map[1];
        // A zero length would leave `at` in place, so the walk ends there.
        if (length == 0) break;
        PartitionMapInfo info;
        info.type = map[0];
        if (info.type == 1 && at + 6 <= kUdfSectorSize) {
            info.partition_number = udf_u16(map + 4);
        } else if (info.type == 2 && at + 64 <= kUdfSectorSize) {
            info.partition_number = udf_u16(map + 38);
            if (std::memcmp(map + 5, kMetadataPartitionId, sizeof kMetadataPartitionId - 1) == 0) {
                info.is_metadata = true;
                info.metadata_file_location = udf_u32(map + 40);
            }
        }
        // Maps of other types are kept too: a partition reference is an index into this list, and
        // dropping one would shift those after it.
        maps.push_back(info);
        at += length;
    }
    return maps;
}

std::u16string udf_cs0_to_wide(const uint8_t* bytes, size_t length) {
    std::u16string text;
    if (length == 0) return text;
    uint8_t id = bytes[0];
    if ((id == 8 || id == 254) && length >= 2) {
        text.reserve(length - 1);
        for (size_t i = 1; i < length; ++i) text.push_back(bytes[i]);
    } else if ((id == 16 || id == 255) && length >= 3) {
        text.reserve((length - 1) / 2);
        // An odd last byte is dropped: length 6 gives two units from bytes 1 to 4.
        for (size_t i = 1; i + 1 < length; i += 2) text.push_back(static_cast<char16_t>(bytes[i] << 8 | bytes[i + 1]));
    }
    return text;
}

std::u16string udf_dstring_to_wide(const uint8_t* field, size_t field_size) {
    if (field_size < 2) return {};
    size_t used = field[field_size - 1];
    // The used length counts the compression id but not the length byte, so a 32-byte field holds
    // at most 31.
    if (used == 0 || used > field_size - 1) return {};
    std::u16string text = udf_cs0_to_wide(field, used);
    while (!text.empty() && (text.back() == 0 || text.back() == u' ')) text.pop_back();
    return text;
}

int64_t udf_timestamp_to_filetime(const uint8_t* stamp) {
    int zone = udf_u16(stamp) & 0x0FFF;
    // For example 0xFFF becomes 4095 - 4096 = -1 minute, and 0x801 becomes -2047.
    if (zone >= 0x800) zone -= 0x1000;  // twelve-bit two's complement
    if (zone == -2047) zone = 0;        // no time zone recorded
    return datetime_to_filetime(udf_u16(stamp + 2), stamp[4], stamp[5], stamp[6], stamp[7], stamp[8], zone);
}

}  // namespace qvx
