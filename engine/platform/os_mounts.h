// The mount table and unmounting, on Linux.
#pragma once

#include <string>

namespace qvx::os {

// The text of <proc_root>/self/mountinfo ("/proc" on a running system;
// tests pass a folder of their own). 0 or the errno.
int read_mountinfo(const std::string& proc_root, std::string* text);
// Unmounts one mount point: never lazily and never by force, so a busy
// mount stays and gives EBUSY. 0 or the errno.
int unmount(const std::string& mount_point);
// mount(2) of a block device read-only, with nosuid, nodev and noexec, by
// the kernel's driver for fs_type: ENODEV when the kernel has none, EINVAL
// when the device holds no such file system. 0 or the errno.
int mount_read_only(const std::string& device, const std::string& folder, const std::string& fs_type);

}  // namespace qvx::os
