// UDF descriptor fields: tag identifiers, little-endian numbers, partition maps, CS0 text and timestamps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qvx {

constexpr int64_t kUdfSectorSize = 2048;

enum UdfTag : uint16_t {
    kUdfTagPrimaryVolume = 1,
    kUdfTagAnchor = 2,
    kUdfTagPartition = 5,
    kUdfTagLogicalVolume = 6,
    kUdfTagTerminating = 8,
    kUdfTagFileSet = 256,
    kUdfTagFileIdentifier = 257,
    kUdfTagAllocationExtent = 258,
    kUdfTagFileEntry = 261,
    kUdfTagExtendedFileEntry = 266,
};

enum UdfFileType : uint8_t {
    kUdfFileTypeDirectory = 4,
    kUdfFileTypeSymlink = 12,
};

inline uint16_t udf_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t udf_u32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
inline uint64_t udf_u64(const uint8_t* p) { return udf_u32(p) | static_cast<uint64_t>(udf_u32(p + 4)) << 32; }

struct PartitionMapInfo {
    uint32_t type = 0;
    uint16_t partition_number = 0;
    bool is_metadata = false;
    uint32_t metadata_file_location = 0;  // block in the physical partition
};

// One piece of the metadata partition: its blocks lie in consecutive sectors.
struct MetadataRun {
    int64_t first_block = 0;
    int64_t block_count = 0;
    int64_t first_sector = 0;
};

// The partition maps of a Logical Volume Descriptor sector (2048 bytes).
std::vector<PartitionMapInfo> udf_partition_maps(const uint8_t* descriptor);

std::u16string udf_cs0_to_wide(const uint8_t* bytes, size_t length);
// A fixed-size field whose last byte holds the used length.
std::u16string udf_dstring_to_wide(const uint8_t* field, size_t field_size);
// 12 bytes; FILETIME (UTC), 0 when the date is not a real one.
int64_t udf_timestamp_to_filetime(const uint8_t* stamp);

}  // namespace qvx
