// Finding where the 2048-byte user data of a disc image lies: the raw sector
// size, the offset of the user data in each sector and the bytes in front of
// logical sector 0, found by looking for the volume descriptors that every
// ISO 9660 and UDF volume keeps at logical sectors 16 and 17.
#pragma once

#include "disk_file.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace qvx {

struct ImageLayout {
    int64_t start_offset = 0;       // byte offset of logical sector 0 in the data file
    uint32_t raw_sector_size = 2048;
    uint32_t user_data_offset = 0;  // of the 2048 user-data bytes in each raw sector
    bool operator==(const ImageLayout&) const = default;
};

// The sector kinds tried, in this order: plain 2048, raw Mode 1 and Mode 2
// Form 1 in 2352, Mode 2 without sync and header in 2336, and the two raw
// kinds with 96 subchannel bytes in 2448.
struct LayoutCandidate {
    uint32_t raw_sector_size;
    uint32_t user_data_offset;
};
inline constexpr LayoutCandidate kLayoutCandidates[6] = {
    {2048, 0}, {2352, 16}, {2352, 24}, {2336, 8}, {2448, 16}, {2448, 24},
};

// An ISO 9660 volume descriptor (boot record, primary, supplementary or
// terminator) or an ECMA-167 BEA01, NSR02 or NSR03 header, from its first
// 8 bytes.
bool is_volume_descriptor(const unsigned char* bytes);

// Logical sectors 16 and 17 of the data file look like a volume descriptor
// sequence under this layout.
bool probe_image_layout(DiskFile& file, int64_t file_size, const ImageLayout& layout);

// Tries every candidate at the hint when it is 0 or more, then scans the
// first 8 MiB for a volume descriptor; none when both fail.
std::optional<ImageLayout> find_image_layout(DiskFile& file, int64_t file_size, int64_t hint);

}  // namespace qvx
