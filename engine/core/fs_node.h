// One file or folder read from an image's file system, and the places of its content.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvx {

// Bytes of the source image's 2048-byte user data; a negative offset stands
// for a run of zero bytes of that length.
struct Extent {
    int64_t offset = 0;
    int64_t length = 0;
};

struct FsNode {
    std::u16string name;
    bool is_folder = false;
    bool hidden = false;
    int64_t size = 0;   // 0 for folders
    int64_t mtime = 0;  // FILETIME, UTC; 0 when unknown
    std::vector<Extent> extents;
    std::vector<FsNode> children;  // in the order read
};

}  // namespace qvx
