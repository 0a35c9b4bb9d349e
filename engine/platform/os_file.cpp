// Files, folders and their identities, on POSIX.
#include "os_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace qvx::os {

namespace {

// Wraps POSIX file calls so that results come back through pointers and failures as return values.
// The open functions hand out a descriptor that the read, write, size and time calls take and
// close_fd releases. Both creating opens share open_writer, and the three info calls share
// fill_info. Reads, writes and copies may move fewer bytes than asked, so callers loop on the
// returned count.
constexpr int64_t kEpochDelta = 11644473600LL;

void fill_info(const struct stat& st, PathInfo* info) {
    info->is_dir = S_ISDIR(st.st_mode);
    info->is_regular = S_ISREG(st.st_mode);
    info->is_symlink = S_ISLNK(st.st_mode);
    info->is_block_device = S_ISBLK(st.st_mode);
    info->size = st.st_size;
    // Unix time 0 becomes 116444736000000000; nanoseconds are cut to whole 100-ns units.
    info->mtime_filetime =
        (static_cast<int64_t>(st.st_mtim.tv_sec) + kEpochDelta) * 10000000LL + st.st_mtim.tv_nsec / 100;
    info->identity.device = st.st_dev;
    info->identity.inode = st.st_ino;
    // The mask drops the file type bits, which the flags above already carry.
    info->mode_bits = st.st_mode & 07777;
}

// The order matters: look, open, check again, lock, and only then truncate. *fd stays -1 until
// every step has succeeded.
int open_writer(const char* path, int extra_flags, int* fd) {
    *fd = -1;
    // Look before opening: opening a device node or a FIFO can have effects
    // of its own (a FIFO blocks, a tape rewinds).
    struct stat st {};
    // A link gives ELOOP, the same error O_NOFOLLOW produces if the link appears only after this
    // look.
    if (lstat(path, &st) == 0 && !S_ISREG(st.st_mode)) return S_ISLNK(st.st_mode) ? ELOOP : kNotRegularFile;
    // O_TRUNC is left out on purpose, because it would empty the file before the lock is held.
    int f = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | extra_flags, 0666);
    if (f < 0) return errno;
    // The name may have changed between the look and the open.
    if (fstat(f, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(f);
        return kNotRegularFile;
    }
    // The lock belongs to the open file, so it lasts until the descriptor and any duplicates of it
    // are closed.
    if (flock(f, LOCK_EX | LOCK_NB) != 0) {
        // Another of our writers holds the file: report it as busy, as a
        // sharing violation would be.
        int e = errno == EWOULDBLOCK ? EBUSY : errno;
        close(f);
        return e;
    }
    // O_NONBLOCK was needed only to keep the open from waiting; later reads and writes get
    // ordinary blocking behaviour.
    int flags = fcntl(f, F_GETFL);
    if (flags >= 0) fcntl(f, F_SETFL, flags & ~O_NONBLOCK);
    if (st.st_size != 0 && ftruncate(f, 0) != 0) {
        int e = errno;
        close(f);
        return e;
    }
    *fd = f;
    return 0;
}

}  // namespace

int open_read(const char* path, int* fd) {
    int f = open(path, O_RDONLY | O_CLOEXEC);
    if (f < 0) {
        *fd = -1;
        return errno;
    }
    // Only a read-ahead hint, so its result is ignored.
    posix_fadvise(f, 0, 0, POSIX_FADV_SEQUENTIAL);
    *fd = f;
    return 0;
}

int open_read_data(const char* path, bool block_devices, int* fd) {
    *fd = -1;
    // One test serves both the look at the name and the check of the opened descriptor, so the two
    // cannot disagree on what is accepted.
    auto is_data = [block_devices](const struct stat& st) {
        return S_ISREG(st.st_mode) || (block_devices && S_ISBLK(st.st_mode));
    };
    struct stat st {};
    if (stat(path, &st) != 0) return errno;
    if (!is_data(st)) return kNotRegularFile;
    int f = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (f < 0) return errno;
    // fstat describes what was really opened, which catches a name replaced after the first stat.
    if (fstat(f, &st) != 0 || !is_data(st)) {
        close(f);
        return kNotRegularFile;
    }
    int flags = fcntl(f, F_GETFL);
    if (flags >= 0) fcntl(f, F_SETFL, flags & ~O_NONBLOCK);
    posix_fadvise(f, 0, 0, POSIX_FADV_SEQUENTIAL);
    *fd = f;
    return 0;
}

int open_create(const char* path, int* fd) { return open_writer(path, 0, fd); }

int open_create_new(const char* path, int* fd) { return open_writer(path, O_EXCL, fd); }

// A negative descriptor counts as already closed, so callers can pass one that was never opened.
int close_fd(int fd) {
    if (fd < 0) return 0;
    // Linux releases the descriptor even when close is interrupted, so it
    // is never closed a second time.
    if (close(fd) != 0 && errno != EINTR) return errno;
    return 0;
}

int seek_to(int fd, int64_t offset) {
    if (lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) return errno;
    return 0;
}

// Success with *got at 0 means the end of the file when count is above 0. Only a read interrupted
// by a signal is repeated.
int read_some(int fd, void* buffer, size_t count, size_t* got) {
    for (;;) {
        ssize_t n = read(fd, buffer, count);
        if (n >= 0) {
            *got = static_cast<size_t>(n);
            return 0;
        }
        if (errno != EINTR) {
            *got = 0;
            return errno;
        }
    }
}

int read_some_at(int fd, void* buffer, size_t count, int64_t offset, size_t* got) {
    for (;;) {
        ssize_t n = pread(fd, buffer, count, static_cast<off_t>(offset));
        if (n >= 0) {
            *got = static_cast<size_t>(n);
            return 0;
        }
        if (errno != EINTR) {
            *got = 0;
            return errno;
        }
    }
}

int copy_range(int in_fd, int64_t* in_offset, int out_fd, size_t count, size_t* copied) {
    for (;;) {
        // The kernel advances this local copy; *in_offset changes only on success, so after an
        // error the caller can resume from the same place by other means.
        off_t offset = static_cast<off_t>(*in_offset);
        ssize_t n = copy_file_range(in_fd, &offset, out_fd, nullptr, count, 0);
        if (n >= 0) {
            *in_offset = offset;
            *copied = static_cast<size_t>(n);
            return 0;
        }
        if (errno != EINTR) {
            *copied = 0;
            return errno;
        }
    }
}

// count must be above 0, since a write that moves nothing is reported as ENOSPC. That keeps a
// caller looping over the remaining bytes from spinning forever.
int write_some(int fd, const void* buffer, size_t count, size_t* written) {
    for (;;) {
        ssize_t n = write(fd, buffer, count);
        if (n > 0) {
            *written = static_cast<size_t>(n);
            return 0;
        }
        if (n == 0) {
            *written = 0;
            return ENOSPC;
        }
        if (errno != EINTR) {
            *written = 0;
            return errno;
        }
    }
}

int file_size(int fd, int64_t* size) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return errno;
    // st_size does not give the capacity of a block device, so the driver is asked for it in
    // bytes.
    if (S_ISBLK(st.st_mode)) {
        uint64_t bytes = 0;
        if (ioctl(fd, BLKGETSIZE64, &bytes) != 0) return errno;
        *size = static_cast<int64_t>(bytes);
        return 0;
    }
    *size = st.st_size;
    return 0;
}

int truncate_to(int fd, int64_t size) {
    for (;;) {
        if (ftruncate(fd, static_cast<off_t>(size)) == 0) return 0;
        if (errno != EINTR) return errno;
    }
}

int sync_fd(int fd) {
    if (fsync(fd) != 0) return errno;
    return 0;
}

int fd_info(int fd, PathInfo* info) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return errno;
    fill_info(st, info);
    return 0;
}

// On failure *info keeps its former contents, as in the other two info calls.
int path_info(const char* path, bool follow, PathInfo* info) {
    struct stat st {};
    int r = follow ? stat(path, &st) : lstat(path, &st);
    if (r != 0) return errno;
    fill_info(st, info);
    return 0;
}

int entry_info_at(int dir_fd, const char* name, PathInfo* info) {
    struct stat st {};
    if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    fill_info(st, info);
    return 0;
}

int make_dir(const char* path) {
    if (mkdir(path, 0777) != 0) return errno;
    return 0;
}

int remove_file(const char* path) {
    if (unlink(path) != 0) return errno;
    return 0;
}

// An existing target is replaced in one step, so other programs see either the old file or the new
// one. Both names must be on one file system, or EXDEV comes back.
int rename_over(const char* from, const char* to) {
    if (rename(from, to) != 0) return errno;
    return 0;
}

int set_mode_bits(int fd, unsigned mode) {
    if (fchmod(fd, static_cast<mode_t>(mode & 07777)) != 0) return errno;
    return 0;
}

int set_write_time(int fd, int64_t filetime) {
    int64_t units = filetime - kEpochDelta * 10000000LL;
    // Floor division, so that times before 1970 keep their sub-second part.
    int64_t seconds = units / 10000000LL;
    int64_t rest = units % 10000000LL;
    // One unit before 1970 gives units = -1, so seconds 0 and rest -1; this turns them into second
    // -1 and rest 9999999, that is 999999900 ns.
    if (rest < 0) {
        rest += 10000000LL;
        --seconds;
    }
    struct timespec times[2];
    times[0].tv_sec = 0;
    // Tells futimens to leave the access time as it is.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(seconds);
    times[1].tv_nsec = static_cast<long>(rest * 100);
    if (futimens(fd, times) != 0) return errno;
    return 0;
}

// Returns an empty string on failure. The buffer doubles from 4096 bytes while getcwd reports
// ERANGE, and the last size tried is 2 MiB.
std::string current_dir() {
    std::vector<char> buffer(4096);
    for (;;) {
        if (getcwd(buffer.data(), buffer.size())) return std::string(buffer.data());
        if (errno != ERANGE || buffer.size() > (1u << 20)) return std::string();
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace qvx::os
