// The UDF reader: finds a UDF volume in an image and reads its folder tree.
#pragma once

#include "fs_node.h"
#include "image_source.h"
#include "progress.h"
#include "udf_descriptors.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace qvx {

// What open_volume gives: the root folder, the volume's label and a
// description such as "UDF 2.50" (the same shape as the ISO 9660 tree).
using UdfTree = FsTree;

// One per volume read: UdfReader reader{&source, &progress};
// Progress may be null.
struct UdfReader {
    UdfReader() = default;
    UdfReader(ImageSource* source_, Progress* progress_) : source(source_), progress(progress_) {}

    ImageSource* source = nullptr;
    Progress* progress = nullptr;
    std::u16string volume_id;
    uint16_t partition_number = 0;
    uint32_t partition_start = 0;   // first sector of the partition
    uint32_t partition_length = 0;  // in blocks
    uint32_t block_size = 2048;
    uint16_t udf_revision = 0x0102;
    std::vector<PartitionMapInfo> partition_maps;
    std::vector<MetadataRun> metadata_map;
    int32_t metadata_ref = -1;  // partition reference of the metadata partition
    std::set<int64_t> visited;  // sectors of the folders already read
    // Units of work left for this volume (descriptors, extents, identifiers,
    // directory blocks); a sound volume never runs out, so that a hostile
    // one cannot make the read endless or its tree unbounded.
    int64_t work_left = 0;
    bool out_of_work = false;

    // True when a UDF tree was read into tree. Errors of the source and
    // cancellation are thrown; every unreadable volume answers false.
    bool open_volume(UdfTree& tree);
    // True when the folder's directory was read into folder.children.
    bool read_folder(FsNode& folder, uint16_t partition_ref, uint32_t block, int depth);
    // entry is one 2048-byte sector. True when the entry was understood;
    // mtime may be null.
    bool read_file_entry(const uint8_t* entry, uint16_t partition_ref, int64_t sector, std::vector<Extent>& extents,
                         int64_t& information_length, uint8_t& file_type, int64_t* mtime);
    // kind: 0 short, 1 long, 2 extended. True when the list ended normally.
    bool read_allocation_descriptors(const uint8_t* bytes, size_t length, int kind, uint16_t partition_ref,
                                     std::vector<Extent>& extents, int depth);

    // The sector of a block and how many blocks from it lie in consecutive
    // sectors of the image; false when the block does not map.
    bool map_blocks(uint16_t partition_ref, uint64_t block, int64_t& sector, int64_t& run_blocks) const;
    bool map_block(uint16_t partition_ref, uint64_t block, int64_t& sector) const;
    void read_sector(int64_t sector, uint8_t* buffer);
    // Fills metadata_map from the metadata file; false when it cannot be read.
    bool read_metadata_maps();
    // False, once and for all, when the volume's work is used up.
    bool spend(int64_t units);
};

}  // namespace qvx
