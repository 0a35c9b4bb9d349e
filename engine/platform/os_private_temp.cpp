// Private temporary folders, on POSIX.
#include "os_private_temp.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <vector>

namespace qvx::os {
namespace {

// Where an entry lives: a mount is told apart by its mount id where the
// kernel gives one (a bind mount of the same file system has the same
// device), else by the device alone.
struct Place {
    dev_t device = 0;
    ino_t inode = 0;
    uint64_t mount = 0;
    bool has_mount = false;
    mode_t mode = 0;
    uid_t owner = 0;
};

int place_at(int dir_fd, const char* name, int flags, Place* place) {
    struct statx sx {};
    const unsigned mask = STATX_TYPE | STATX_MODE | STATX_UID | STATX_INO | STATX_MNT_ID;
    if (statx(dir_fd, name, flags | AT_SYMLINK_NOFOLLOW, mask, &sx) != 0) return errno;
    place->device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    place->inode = sx.stx_ino;
    place->has_mount = (sx.stx_mask & STATX_MNT_ID) != 0;
    place->mount = sx.stx_mnt_id;
    place->mode = sx.stx_mode;
    place->owner = sx.stx_uid;
    return 0;
}

bool same_mount(const Place& a, const Place& b) {
    if (a.device != b.device) return false;
    return !(a.has_mount && b.has_mount) || a.mount == b.mount;
}

void keep_first(int* first, int error) {
    if (*first == 0) *first = error;
}

int empty_dir(int fd, const Place& top);

// Empties and removes the folder entry `name` of dir_fd, which place describes.
int remove_dir_at(int dir_fd, const std::string& name, const Place& place, const Place& top) {
    if (!same_mount(place, top)) return EXDEV;
    // Ours but closed to us (extracted with its image's modes): open it up.
    if (place.owner == geteuid() && (place.mode & S_IRWXU) != S_IRWXU)
        fchmodat(dir_fd, name.c_str(), (place.mode & 07777) | S_IRWXU, 0);
    const int child = openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0) return errno;
    // What was opened is what was looked at, not something swapped in.
    Place opened;
    if (place_at(child, "", AT_EMPTY_PATH, &opened) != 0 || opened.inode != place.inode ||
        !same_mount(opened, top)) {
        close(child);
        return EXDEV;
    }
    const int first = empty_dir(child, top);
    if (unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) != 0) return first != 0 ? first : errno;
    return first;
}

// Empties the open folder; fd is closed here.
int empty_dir(int fd, const Place& top) {
    DIR* dir = fdopendir(fd);
    if (!dir) {
        const int error = errno;
        close(fd);
        return error;
    }
    // Names first, then removal: a folder changed while it is read may
    // return an entry twice or not at all.
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
        errno = 0;
    }
    int first = errno;
    for (const std::string& name : names) {
        Place place;
        int error = place_at(dirfd(dir), name.c_str(), 0, &place);
        if (error == 0) {
            if (S_ISDIR(place.mode)) {
                error = remove_dir_at(dirfd(dir), name, place, top);
            } else if (unlinkat(dirfd(dir), name.c_str(), 0) != 0) {
                error = errno;
            }
        }
        if (error != ENOENT) keep_first(&first, error);
    }
    closedir(dir);
    return first;
}

}  // namespace

std::string temp_root() {
    const char* env = getenv("TMPDIR");
    std::string root;
    struct stat st {};
    if (env && env[0] == '/' && stat(env, &st) == 0 && S_ISDIR(st.st_mode)) root = env;
    else root = "/tmp";
    if (root.back() != '/') root += '/';
    return root;
}

int make_private_dir(const std::string& prefix, std::string* made) {
    std::string templ = prefix + "XXXXXX";
    std::vector<char> buffer(templ.begin(), templ.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) return errno;
    *made = std::string(buffer.data());
    return 0;
}

int make_own_dir(const std::string& path) {
    if (mkdir(path.c_str(), 0700) != 0) return errno;
    return 0;
}

int remove_tree(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    Place top;
    if (const int error = place_at(fd, "", AT_EMPTY_PATH, &top); error != 0) {
        close(fd);
        return error;
    }
    const int first = empty_dir(fd, top);
    if (rmdir(path.c_str()) != 0) return first != 0 ? first : errno;
    return first;
}

}  // namespace qvx::os
