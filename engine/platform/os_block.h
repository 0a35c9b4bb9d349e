// Whole disks as block devices on Linux: raw opening, size, sector size,
// sequence number, exclusive holding and positioned transfers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qvx::os {

// A device number as the kernel splits it (major:minor). Anonymous file
// systems (btrfs, FUSE, tmpfs) have major 0.
struct DeviceNumber {
    uint32_t major = 0;
    uint32_t minor = 0;
    bool operator==(const DeviceNumber&) const = default;
    auto operator<=>(const DeviceNumber&) const = default;
};

enum BlockOpenFlags : unsigned {
    kBlockRead = 0,
    kBlockWrite = 1,      // read and write
    kBlockDirect = 2,     // O_DIRECT: transfers bypass the page cache
    kBlockExclusive = 4,  // O_EXCL: fails with EBUSY while mounted or claimed
    kBlockAllowFile = 8,  // a regular file is taken too (tests name files as disks)
};

// Opens without following a link at the name and without waiting (a FIFO
// would block); anything but a block device (or, when allowed, a regular
// file) is refused with ENOTBLK. 0 or the errno.
int open_block_device(const char* path, unsigned flags, int* fd);

// The device number of an open block device; ENOTBLK for any other file.
int block_device_number(int fd, DeviceNumber* number);
// The device number of a block device node at a path (links followed);
// ENOTBLK when the path names something else.
int device_node_number(const char* path, DeviceNumber* number);
// The device that holds the file system of a path (links followed).
int device_of_path(const char* path, DeviceNumber* number);

int block_size(int fd, int64_t* bytes);                // BLKGETSIZE64
int block_logical_sector_size(int fd, int32_t* bytes);  // BLKSSZGET
// The kernel's sequence number of the disk: unique until the next boot, so
// a different medium or a re-attached loop device gets a new one.
int block_disk_sequence(int fd, uint64_t* sequence);
// flock(LOCK_EX | LOCK_NB): the convention by which disk tools tell each
// other and udev that a disk is theirs; EBUSY while another holds it.
int lock_exclusive(int fd);

// One pwrite; EINTR retried. A count of 0 written comes back as written 0.
int write_some_at(int fd, const void* buffer, size_t count, int64_t offset, size_t* written);
// fsync.
int flush_device(int fd);

// The running process's own number.
int current_process_id();

}  // namespace qvx::os
