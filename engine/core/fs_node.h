// One file or folder as read from an image's file system, before it becomes
// part of a project.
#pragma once

#include "extent.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace qvx {

struct FsNode {
    std::u16string name;
    bool is_folder = false;
    bool hidden = false;
    int64_t size = 0;   // 0 for folders
    int64_t mtime = 0;  // FILETIME (UTC); 0 when unknown
    std::vector<Extent> extents;
    std::vector<FsNode> children;  // in the order read

    // Adds the sizes and the number of the files anywhere below the node.
    static void count_files(const FsNode& node, int64_t& bytes, int64_t& files);
    // Adds the files, the folders and the file sizes anywhere below the
    // node; the node itself is not counted.
    static void count_all(const FsNode& node, int64_t& files, int64_t& folders, int64_t& bytes);
};

// One file system's tree as a reader gives it: the root folder, the
// volume's label and a description such as "ISO9660 + Joliet".
struct FsTree {
    FsNode root;
    std::u16string label;
    std::u16string file_systems;
};

// First sector of a file's content -> the file, for every file below the
// node whose first extent starts on a sector of the image; depth first,
// folders where they stand, and the first file keeps a sector two share.
using FileLbaMap = std::unordered_map<int64_t, const FsNode*>;
void map_file_lbas(const FsNode& node, FileLbaMap& map);

}  // namespace qvx
