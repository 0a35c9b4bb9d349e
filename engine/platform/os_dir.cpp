// Listing the entries of a folder, on POSIX.
#include "os_dir.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qvx::os {

namespace {

// Lists folders and works on entries relative to an open folder. list_dir turns readdir's type
// byte into an EntryType through type_of, so it makes no stat call per entry. open_dir supplies
// the descriptor that the calls ending in _at take as their base, and open_dir_at goes one level
// deeper from there. Descriptors handed out belong to the caller.
EntryType type_of(unsigned char d_type) {
    switch (d_type) {
        case DT_REG: return EntryType::File;
        case DT_DIR: return EntryType::Folder;
        case DT_LNK: return EntryType::Link;
        case DT_UNKNOWN: return EntryType::Unknown;
        default: return EntryType::Other;
    }
}

}  // namespace

int list_dir(const char* path, std::vector<DirEntry>* entries) {
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    DIR* dir = fdopendir(fd);
    // On success the stream owns fd and closedir releases both, so only this failure path closes
    // fd itself.
    if (!dir) {
        int e = errno;
        close(fd);
        return e;
    }
    int result = 0;
    for (;;) {
        // readdir returns null both at the end and on an error; clearing errno first tells them
        // apart.
        errno = 0;
        struct dirent* entry = readdir(dir);
        if (!entry) {
            result = errno;
            break;
        }
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        entries->push_back(DirEntry{std::string(name), type_of(entry->d_type)});
    }
    closedir(dir);
    return result;
}

int open_dir(const char* path, int* fd) {
    *fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return *fd < 0 ? errno : 0;
}

int open_dir_at(int dir_fd, const char* name, int* fd) {
    *fd = openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return *fd < 0 ? errno : 0;
}

int make_dir_at(int dir_fd, const char* name) {
    if (mkdirat(dir_fd, name, 0777) != 0) return errno;
    return 0;
}

int remove_file_at(int dir_fd, const char* name) {
    if (unlinkat(dir_fd, name, 0) != 0) return errno;
    return 0;
}

int create_new_at(int dir_fd, const char* name, int* fd) {
    *fd = openat(dir_fd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    return *fd < 0 ? errno : 0;
}

}  // namespace qvx::os
