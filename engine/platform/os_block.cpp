// Whole disks as block devices on Linux.
#include "os_block.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace qvx::os {

namespace {

DeviceNumber split(dev_t device) { return DeviceNumber{major(device), minor(device)}; }

}  // namespace

int open_block_device(const char* path, unsigned flags, int* fd) {
    *fd = -1;
    // Access mode and extra flags are built separately; without kBlockWrite the descriptor is
    // read-only.
    int mode = (flags & kBlockWrite) ? O_RDWR : O_RDONLY;
    if (flags & kBlockDirect) mode |= O_DIRECT;
    if (flags & kBlockExclusive) mode |= O_EXCL;
    int f = -1;
    for (;;) {
        // O_NOFOLLOW makes a link at the last path component fail, and O_NONBLOCK keeps a FIFO
        // from stalling the open before its type is known.
        f = open(path, mode | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (f >= 0 || errno != EINTR) break;
    }
    if (f < 0) return errno;
    struct stat st {};
    // Asks the open descriptor, not the path, so the type checked belongs to the very file that is
    // returned.
    if (fstat(f, &st) != 0) {
        // Saved first, since close may overwrite errno.
        int e = errno;
        close(f);
        return e;
    }
    const bool accepted = S_ISBLK(st.st_mode) || ((flags & kBlockAllowFile) && S_ISREG(st.st_mode));
    if (!accepted) {
        close(f);
        return ENOTBLK;
    }
    int status = fcntl(f, F_GETFL);
    // Non-blocking mode was needed for the open alone; later transfers use the descriptor without
    // it.
    if (status >= 0) fcntl(f, F_SETFL, status & ~O_NONBLOCK);
    *fd = f;
    return 0;
}

int block_device_number(int fd, DeviceNumber* number) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return errno;
    if (!S_ISBLK(st.st_mode)) return ENOTBLK;
    *number = split(st.st_rdev);
    return 0;
}

int device_node_number(const char* path, DeviceNumber* number) {
    struct stat st {};
    if (stat(path, &st) != 0) return errno;
    // st_rdev, read next, has meaning only for device nodes.
    if (!S_ISBLK(st.st_mode)) return ENOTBLK;
    *number = split(st.st_rdev);
    return 0;
}

// Reports st_dev, the device a file lives on, where device_node_number reports st_rdev, the device
// a node stands for.
int device_of_path(const char* path, DeviceNumber* number) {
    struct stat st {};
    if (stat(path, &st) != 0) return errno;
    *number = split(st.st_dev);
    return 0;
}

int block_size(int fd, int64_t* bytes) {
    uint64_t size = 0;
    // A block device request: a regular file admitted by kBlockAllowFile does not answer it, and
    // the errno is returned.
    if (ioctl(fd, BLKGETSIZE64, &size) != 0) return errno;
    *bytes = static_cast<int64_t>(size);
    return 0;
}

int block_logical_sector_size(int fd, int32_t* bytes) {
    int size = 0;
    if (ioctl(fd, BLKSSZGET, &size) != 0) return errno;
    *bytes = size;
    return 0;
}

int block_disk_sequence(int fd, uint64_t* sequence) {
    __u64 value = 0;
    if (ioctl(fd, BLKGETDISKSEQ, &value) != 0) return errno;
    *sequence = value;
    return 0;
}

// The lock belongs to the open file description, so it lasts until that is unlocked or its last
// descriptor closes.
int lock_exclusive(int fd) {
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
        if (errno == EINTR) continue;
        return errno == EWOULDBLOCK ? EBUSY : errno;
    }
}

// May write less than count and still return 0; the caller must go on from offset plus written.
int write_some_at(int fd, const void* buffer, size_t count, int64_t offset, size_t* written) {
    for (;;) {
        ssize_t n = pwrite(fd, buffer, count, static_cast<off_t>(offset));
        if (n >= 0) {
            *written = static_cast<size_t>(n);
            return 0;
        }
        if (errno != EINTR) {
            *written = 0;
            return errno;
        }
    }
}

int flush_device(int fd) {
    for (;;) {
        if (fsync(fd) == 0) return 0;
        if (errno != EINTR) return errno;
    }
}

int current_process_id() { return static_cast<int>(getpid()); }

}  // namespace qvx::os
