// Files, folders and their identities, on POSIX.
#pragma once

#include "os_private_temp.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qvx::os {

// What tells two names of one file apart from two files: device and inode.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

struct PathInfo {
    bool is_dir = false;
    bool is_regular = false;
    bool is_symlink = false;
    bool is_block_device = false;
    int64_t size = 0;
    int64_t mtime_filetime = 0;  // 100-ns units since 1601
    FileIdentity identity;
    unsigned mode_bits = 0;  // permission bits (07777)
};

// Returned by open_create when the name exists and is not a regular file
// (a device node, a FIFO, a socket, a folder); never an errno value.
constexpr int kNotRegularFile = -1;

// Every call returns 0 or the errno of the failing system call.
int open_read(const char* path, int* fd);
// Opens for reading only a regular file, or also a block device when
// `block_devices` is set (links followed); anything else gives
// kNotRegularFile without being opened for reading. The name is looked at
// first, as opening a FIFO waits for a writer and opening some devices acts;
// the open itself never waits, for a FIFO put at the name in between.
int open_read_data(const char* path, bool block_devices, int* fd);
// Opens for reading and writing, creating the file when missing, never
// following a symbolic link in the last component. An existing file is
// locked against our other writers (flock) before it is truncated, so a
// second writer fails with EBUSY and leaves the first one's data.
int open_create(const char* path, int* fd);
// As open_create, but the file must not exist yet (O_EXCL).
int open_create_new(const char* path, int* fd);
// Where the system reports a failure of a deferred write only at the
// close, the errno says so; the descriptor is released either way.
int close_fd(int fd);
int seek_to(int fd, int64_t offset);
int read_some(int fd, void* buffer, size_t count, size_t* got);
// As read_some, at an offset, leaving the file position alone.
int read_some_at(int fd, void* buffer, size_t count, int64_t offset, size_t* got);
// Copies up to count bytes from in_fd at *in_offset to out_fd at its
// position inside the kernel, moving both on; *copied is 0 at the end of
// the input. Some pairs of files cannot be copied this way (ENOSYS, EXDEV,
// EINVAL, EOPNOTSUPP); their bytes must go through memory.
int copy_range(int in_fd, int64_t* in_offset, int out_fd, size_t count, size_t* copied);
int write_some(int fd, const void* buffer, size_t count, size_t* written);
int file_size(int fd, int64_t* size);
int truncate_to(int fd, int64_t size);
int sync_fd(int fd);
int fd_info(int fd, PathInfo* info);

// follow = false describes a symbolic link itself.
int path_info(const char* path, bool follow, PathInfo* info);
// Describes the entry `name` of an open folder itself (a link is not followed).
int entry_info_at(int dir_fd, const char* name, PathInfo* info);
int make_dir(const char* path);
int remove_file(const char* path);
int rename_over(const char* from, const char* to);
int set_mode_bits(int fd, unsigned mode);
// The last-write time (100-ns units since 1601); the access time is left.
int set_write_time(int fd, int64_t filetime);

std::string current_dir();

}  // namespace qvx::os
