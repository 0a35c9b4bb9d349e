// The mount table and unmounting, on Linux.
#include "os_mounts.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace qvx::os {

// Reads the calling process's mount table as raw text, and mounts or unmounts file systems,
// repeating calls that a signal interrupts. After a read error or EFBIG, *text keeps what was read
// so far, so callers must check the result first.
int read_mountinfo(const std::string& proc_root, std::string* text) {
    text->clear();
    std::string path = proc_root + "/self/mountinfo";
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return errno;
    char buffer[16384];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            int error = errno;
            ::close(fd);
            return error;
        }
        if (got == 0) break;
        text->append(buffer, static_cast<size_t>(got));
        // A table this large is not a mount table.
        if (text->size() > (64u << 20)) {
            ::close(fd);
            return EFBIG;
        }
    }
    ::close(fd);
    return 0;
}

int unmount(const std::string& mount_point) {
    for (;;) {
        // UMOUNT_NOFOLLOW refuses a mount point whose last component is a symbolic link.
        if (::umount2(mount_point.c_str(), UMOUNT_NOFOLLOW) == 0) return 0;
        if (errno != EINTR) return errno;
    }
}

int mount_read_only(const std::string& device, const std::string& folder, const std::string& fs_type) {
    // Besides being read-only, the mount ignores set-user-ID bits, device nodes and program
    // execution from its contents.
    const unsigned long flags = MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC;
    for (;;) {
        if (::mount(device.c_str(), folder.c_str(), fs_type.c_str(), flags, nullptr) == 0) return 0;
        if (errno != EINTR) return errno;
    }
}

}  // namespace qvx::os
