// Mounting a new partition on a folder of our own for a moment, on Linux,
// in place of the drive letter the system would give it.
#include "os_private_mount.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/mount.h>
#include <unistd.h>

namespace qvx::os {

int mount_device(const std::string& device, const std::string& folder, const std::string& fs_type) {
    if (::mount(device.c_str(), folder.c_str(), fs_type.c_str(), MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) == 0)
        return 0;
    return errno;
}

int detach_mount(const std::string& folder) {
    for (;;) {
        if (::umount2(folder.c_str(), MNT_DETACH | UMOUNT_NOFOLLOW) == 0) return 0;
        if (errno != EINTR) return errno;
    }
}

int resolve_path(const std::string& path, std::string* resolved) {
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer)) return errno;
    *resolved = buffer;
    return 0;
}

int remove_dir(const std::string& path) { return ::rmdir(path.c_str()) == 0 ? 0 : errno; }

}  // namespace qvx::os
