// One file or folder as read from an image's file system, before it becomes
// part of a project.
#pragma once

#include "extent.h"

#include <cstdint>
#include <string>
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
};

}  // namespace qvx
