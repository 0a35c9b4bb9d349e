// Having the kernel take the table we wrote, so the new partition gets its
// device node.
#pragma once

#include "partition_table.h"

#include <string>

namespace qvx {

// Asks the kernel to read the table again; where it cannot (a kernel
// without table parsers, a loop device without partition scanning) or its
// partitions are not ours in start and size, each of its partitions is
// deleted and ours added by hand. Waits up to 30 seconds for the node and
// returns its path ("/dev/sdb1"); -4 when it does not come.
std::u16string sync_kernel_partition(int disk_fd, const PartitionPlan& plan);

}  // namespace qvx
