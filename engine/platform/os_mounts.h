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

}  // namespace qvx::os
