// The mounts that lie on a disk: its own and its partitions' file systems,
// file systems mounted by a FUSE helper from them, and those of the mapped
// or RAID devices built on them.
#pragma once

#include "sysfs_disks.h"

#include "../core/mount_table.h"

#include <vector>

namespace qvx {

enum class DiskMountKind {
    Kernel,  // a kernel file system: unmounting lets the disk go
    Fuse,    // a FUSE helper holds the device, where O_EXCL does not see it
    Holder,  // on a mapped or RAID device built on the disk
};

struct DiskMount {
    MountRecord record;
    DiskMountKind kind = DiskMountKind::Kernel;
};

// "fuse", "fuseblk" and "fuse.<helper>".
bool is_fuse_type(const std::string& fs_type);

// The running system's table (or the fake one of the roots); empty when it
// cannot be read.
std::vector<MountRecord> read_mount_table();

// In the order of the table.
std::vector<DiskMount> disk_mounts(const SysDisk& disk, const std::vector<MountRecord>& table);

// The mapped and RAID devices built on the disk or its partitions, and
// those built on them, by name.
std::vector<std::string> disk_holders(const SysDisk& disk);

// The disk and its partitions.
std::vector<DeviceNumber> disk_devices(const SysDisk& disk);

}  // namespace qvx
