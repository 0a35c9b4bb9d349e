// Which processes hold which block devices open, from procfs, on Linux.
#pragma once

#include "os_block.h"

#include <string>
#include <vector>

namespace qvx::os {

struct OpenBlockDevice {
    int process_id = 0;
    DeviceNumber device;
};

// Walks <proc_root>/<pid>/fd of every process. A process that ends during
// the walk, or whose descriptors cannot be looked at, is passed over.
// 0 or the errno of listing <proc_root> itself.
int list_open_block_devices(const std::string& proc_root, std::vector<OpenBlockDevice>* found);

// The short name of a process (its comm), empty when it is gone.
std::string process_name(const std::string& proc_root, int process_id);

}  // namespace qvx::os
