// One file or folder of an image project.
#pragma once

#include "extent.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qvx {

// The value also crosses the engine interface in the node record.
enum class NodeOrigin : int32_t {
    FromImage = 0,  // content given by extents in the source image
    FromDisk = 1,   // content is the file or folder at disk_path
    Created = 2,    // made in the project: the root and new folders
};

struct ProjectNode {
    int32_t id = 0;      // its index in the project's node table
    int32_t parent = 0;  // id of its folder; 0 for the root
    bool alive = true;   // false once deleted
    bool is_folder = false;
    bool hidden = false;
    NodeOrigin origin = NodeOrigin::Created;
    int64_t size = 0;   // bytes; 0 for folders
    int64_t mtime = 0;  // FILETIME (UTC)
    std::u16string name;  // empty for the root
    std::vector<Extent> extents;     // origin FromImage
    std::u16string disk_path;        // origin FromDisk
    std::vector<int32_t> children;   // in insertion order
};

}  // namespace qvx
