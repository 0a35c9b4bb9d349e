// Listing the entries of a folder, on POSIX.
#include "os_dir.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace qvx::os {

namespace {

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
    if (!dir) {
        int e = errno;
        close(fd);
        return e;
    }
    int result = 0;
    for (;;) {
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

}  // namespace qvx::os
