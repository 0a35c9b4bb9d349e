// Folders of the system that only root may change, on Linux: where the
// engine keeps what outlives one run of the program.
#include "os_root_folder.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qvx::os {

int check_root_folder(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno;
    if (S_ISLNK(st.st_mode)) return ELOOP;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    if (st.st_uid != 0 && st.st_uid != ::geteuid()) return EPERM;
    return 0;
}

int make_folder(const std::string& path, unsigned mode) {
    if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0) return errno;
    // The umask may have taken bits away; the folder is ours, by its name
    // only, until it is checked.
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    int result = ::fchmod(fd, static_cast<mode_t>(mode)) == 0 ? 0 : errno;
    ::close(fd);
    return result;
}

int prepare_root_folder(const std::string& path) {
    int made = make_folder(path, 0755);
    if (made != 0 && made != EEXIST) return made;
    return check_root_folder(path);
}

}  // namespace qvx::os
