// One El Torito boot entry of an image project.
#pragma once

#include "extent.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qvx {

// The content is taken from the first of node_id, disk_path and extents that
// is set.
struct BootEntry {
    int32_t platform = 0;      // 0 BIOS x86, 1 PowerPC, 2 Mac, 0xEF UEFI
    int32_t emulation = 0;     // 0 none, 1-3 floppy 1.2/1.44/2.88 MB, 4 hard disk
    int32_t load_segment = 0;  // 0 means the default
    int32_t load_sectors = 0;  // 0 means automatic
    int32_t system_type = 0;
    bool patch_boot_info_table = false;
    int32_t node_id = 0;       // the boot image as a project file; 0 when none
    std::u16string disk_path;  // the boot image as a disk file
    std::vector<Extent> extents;  // the boot image as places in the source image
    int64_t size = 0;
};

}  // namespace qvx
