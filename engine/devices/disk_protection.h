// Which disks must never be overwritten, and which disks hold a file.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace qvx {

// Disks by their number (the kernel's diskseq).
using DiskSet = std::set<int64_t>;

// The disks behind the system's own folders ("/", "/usr", "/boot",
// "/boot/efi", "/efi"), the running program, the temporary folder, active
// swap, the resume device and, when not empty, the extra path (the source
// image of a write, or any path the caller names).
DiskSet protected_disks(const std::u16string& extra_path);

// -7 when the disk is in protected_disks of the extra path.
void refuse_protected_disk(int32_t number, const std::u16string& extra_path);

// Adds the disks that hold the path: through its file system's device and
// partitions, mapped and RAID devices down to their disks, loop devices to
// the disks of their backing files, btrfs to all its devices, FUSE mounts
// to the device they were mounted from, and a loop device whose backing
// file is the path itself. A path that does not exist yet is judged by its
// nearest existing folder.
void disks_of_path(const std::u16string& path, DiskSet& set);

// disks_of_path of each path, with the mount table and the loop devices
// read once for all of them.
void disks_of_paths(const std::vector<std::u16string>& paths, DiskSet& set);

// Adds the disks under a device node ("/dev/sdb1", "/dev/mapper/root").
void disks_of_volume(const std::u16string& device_path, DiskSet& set);

}  // namespace qvx
