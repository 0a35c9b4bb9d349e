// An open disk folder that items are written into one entry at a time, so
// that nothing written through it can land outside it: a name is a single
// entry of the folder, and no symbolic link standing at a name is followed.
#pragma once

#include "disk_file.h"

#include <optional>
#include <string>

namespace qvx {

class DiskFolder {
public:
    DiskFolder() = default;
    ~DiskFolder();
    DiskFolder(DiskFolder&& other) noexcept;
    DiskFolder& operator=(DiskFolder&& other) noexcept;
    DiskFolder(const DiskFolder&) = delete;
    DiskFolder& operator=(const DiskFolder&) = delete;

    // A folder the user chose; links on the way to it are the user's own.
    static DiskFolder open(const std::u16string& path);

    const std::u16string& path() const { return path_; }
    // path_join of the folder and the name, for messages.
    std::u16string path_of(const std::u16string& name) const;

    // The entry itself (a link is described, not followed); none when the
    // name is free.
    std::optional<os::PathInfo> entry(const std::u16string& name) const;
    // The child folder, made when the name is free; a name that holds a
    // link or anything but a folder is refused with -3.
    DiskFolder open_child(const std::u16string& name);
    // A new regular file; fails with -9 when the name exists in any form.
    DiskFile create_file(const std::u16string& name);
    // The same, giving none when the name exists in any form.
    std::optional<DiskFile> create_file_if_free(const std::u16string& name);
    // 0, also when the name is already free, or the errno of the failure.
    int remove_file(const std::u16string& name) noexcept;
    FileIdentity identity() const;

private:
    DiskFolder(int fd, std::u16string path) : fd_(fd), path_(std::move(path)) {}
    void close();

    int fd_ = -1;
    std::u16string path_;
};

}  // namespace qvx
