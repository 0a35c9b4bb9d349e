/*
 * Walks a file system tree depth first, to total its contents or to index its files by starting
 * sector.
 */
#include "fs_node.h"

namespace qvx {

void FsNode::count_files(const FsNode& node, int64_t& bytes, int64_t& files) {
    int64_t folders = 0;
    // The two methods order their int64_t references differently, so a swapped pair would still
    // compile.
    count_all(node, files, folders, bytes);
}

void FsNode::count_all(const FsNode& node, int64_t& files, int64_t& folders, int64_t& bytes) {
    for (const FsNode& child : node.children) {
        if (child.is_folder) {
            ++folders;
            count_all(child, files, folders, bytes);
        } else {
            ++files;
            bytes += child.size;
        }
    }
}

void map_file_lbas(const FsNode& node, FileLbaMap& map) {
    for (const FsNode& child : node.children) {
        if (child.is_folder) {
            map_file_lbas(child, map);
            continue;
        }
        if (child.extents.empty()) continue;
        const int64_t offset = child.extents.front().offset;
        // Offset 40960 becomes sector 20. The map points into the tree's child vectors, so the
        // tree must outlive it unchanged.
        if (offset >= 0 && offset % 2048 == 0) map.try_emplace(offset / 2048, &child);
    }
}

}  // namespace qvx
