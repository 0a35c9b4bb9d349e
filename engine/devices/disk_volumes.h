// The volumes of a disk and where a volume lies on its disks: what the
// bootable USB maker looks for after it writes a partition table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvx {

// One piece of a volume on a disk.
struct DiskExtent {
    int32_t disk = 0;     // the disk's number (its diskseq)
    int64_t offset = 0;   // bytes from the start of the disk
    int64_t length = 0;   // bytes
};

// The extents of the volume at a device node ("/dev/sdb1": one extent;
// "/dev/md0": one for each partition it is built on; a whole disk: all of
// it). False when the node names no block device of a listed disk.
bool volume_disk_extents(const std::u16string& device_path, std::vector<DiskExtent>& extents);

// The device nodes of the partitions of the disk, in the kernel's order;
// empty when the disk is gone.
std::vector<std::u16string> volumes_of_disk(int32_t number);

}  // namespace qvx
