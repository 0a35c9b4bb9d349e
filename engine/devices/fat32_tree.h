// A project's tree written straight into a freshly formatted FAT32 volume,
// with no mount and no file-system driver: every file in contiguous
// clusters, every folder as directory clusters, short names with long-name
// entries, and the FATs and FSInfo written after the data.
#pragma once

#include "fat32_plan.h"
#include "fat32_sink.h"
#include "fat32_structures.h"

#include <cstdint>
#include <vector>

namespace qvx {

class ImageProject;
struct Progress;

// One file or folder and the clusters it takes.
struct Fat32Item {
    int32_t node = 0;  // project id
    bool is_folder = false;
    int64_t size = 0;      // content bytes of a file
    Fat32Run run;          // no clusters for an empty file
    int32_t entries = -1;  // a folder's index in Fat32Tree::directories
};

struct Fat32Tree {
    // In cluster order, back to back from cluster 2: the root first,
    // then each folder's files and subfolders after the folder itself.
    std::vector<Fat32Item> items;
    std::vector<std::vector<uint8_t>> directories;  // each folder's 32-byte entries
    uint32_t used_clusters = 0;
    int64_t file_count = 0;
    int64_t folder_count = 0;  // below the top folder
    int64_t file_bytes = 0;
};

// Lays out the project's whole tree on a volume of the plan, reading
// nothing but the project. Refuses before anything is written: what
// check_usb_tree and check_fat32_file_sizes refuse, a folder of more than
// 65,536 entries (-8), a tree larger than the volume (-10).
Fat32Tree plan_fat32_tree(const ImageProject& project, const Fat32Plan& plan);

// Writes the laid-out tree into a volume that format_fat32 has just made
// with the same plan, reading contents through the project's content
// readers and advancing the progress by content bytes. The boot sector is
// cleared first and written last: a failed or cancelled write leaves no
// volume that looks whole.
void write_fat32_tree(const Fat32Sink& sink, int64_t partition_offset, const Fat32Plan& plan, const Fat32Tree& tree,
                      ImageProject& project, Progress& progress);

}  // namespace qvx
