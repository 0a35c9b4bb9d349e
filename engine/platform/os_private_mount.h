// Mounting a new partition on a folder of our own for a moment, on Linux,
// in place of the drive letter the system would give it.
#pragma once

#include <string>

namespace qvx::os {

// mount(2) of the block device with the kernel's driver for fs_type, with
// nosuid, nodev and noexec. ENODEV when the kernel has no such driver.
// 0 or the errno.
int mount_device(const std::string& device, const std::string& folder, const std::string& fs_type);
// The last resort for a mount of our own that cannot be unmounted: takes
// it out of the tree now and lets the kernel finish when it can. 0 or the errno.
int detach_mount(const std::string& folder);
// realpath(3): the mount table lists mount points with links resolved.
int resolve_path(const std::string& path, std::string* resolved);
// rmdir(2) of an empty folder. 0 or the errno.
int remove_dir(const std::string& path);

}  // namespace qvx::os
