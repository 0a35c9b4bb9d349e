// The kernel's view of a disk's partitions, on Linux, in place of the
// system's drive-layout requests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvx::os {

struct KernelPartition {
    int32_t number = 0;
    int64_t start = 0;   // bytes from the start of the disk
    int64_t length = 0;  // bytes
    std::string name;    // "sdb1", "loop0p1"
    uint32_t major = 0, minor = 0;
};

// BLKRRPART on the whole disk open at disk_fd. 0 or the errno.
int reread_partition_table(int disk_fd);
// The partitions the kernel has for the disk open at disk_fd, from sysfs.
// 0 or the errno.
int kernel_partitions(int disk_fd, std::vector<KernelPartition>* partitions);
// BLKPG: forget one partition, or add one at a byte offset. 0 or the errno.
int delete_kernel_partition(int disk_fd, int32_t number);
int add_kernel_partition(int disk_fd, int32_t number, int64_t start, int64_t length);
// "/dev/<name>" once that node exists and is the partition's block device;
// ENOENT while it does not.
int partition_node(const KernelPartition& partition, std::string* path);

}  // namespace qvx::os
