// The system's table of mounts, as the kernel lists it in mountinfo.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qvx {

// One mounted file system. Text fields are as the kernel knows them, with
// its octal escapes (\040 for a blank, \011, \012, \134) undone: raw bytes,
// not necessarily UTF-8.
struct MountRecord {
    int32_t mount_id = 0;
    int32_t parent_id = 0;
    uint32_t major = 0;  // of the device behind the mount (0 for FUSE and
    uint32_t minor = 0;  // other anonymous mounts, which get a minor only)
    std::string root;         // the folder of the file system that is mounted
    std::string mount_point;
    std::string fs_type;
    std::string source;       // "/dev/sdb1", "fuseiso", "none", ...
};

// Lines that do not have the mountinfo shape are skipped, so a table read
// while it changes gives the lines that were whole.
std::vector<MountRecord> parse_mountinfo(std::string_view text);
// Undoes the kernel's \ooo escapes; a backslash not followed by three octal
// digits stays as it is.
std::string unescape_mount_field(std::string_view field);

}  // namespace qvx
