/*
 * Wraps an open directory descriptor and makes, opens, describes and removes entries relative to
 * it. Each operation hands the descriptor and a bare name to the platform layer, so the stored
 * path serves messages, the path given to new files and child folders, and nothing else. A
 * DiskFolder owns its descriptor alone, with -1 meaning none, and open or open_child must supply
 * one before entries can be used. Failures arrive as errno values and leave as thrown errors,
 * except in remove_file, which returns them.
 */
#include "disk_folder.h"

#include "error.h"
#include "paths.h"
#include "text.h"

#include "../platform/os_dir.h"

#include <cerrno>

namespace qvx {

namespace {

[[noreturn]] void fail_not_folder(const std::u16string& path) {
    throw_error(ErrorCode::InvalidArgument,
                localized(u"Cannot create folder: ", u"Không tạo được thư mục: ") + path + u"\r\n" +
                    localized(u"The name exists and is not a folder.", u"Tên này đã có và không phải là thư mục."));
}

}  // namespace

DiskFolder::~DiskFolder() { close(); }

// The source must drop to -1, or both destructors would close the same number, which may by then
// belong to another file.
DiskFolder::DiskFolder(DiskFolder&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) {
    other.fd_ = -1;
}

DiskFolder& DiskFolder::operator=(DiskFolder&& other) noexcept {
    // Without this test a self-assignment would close the descriptor it is about to keep.
    if (this != &other) {
        close();
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
    }
    return *this;
}

void DiskFolder::close() {
    if (fd_ >= 0) os::close_fd(fd_);
    fd_ = -1;
}

DiskFolder DiskFolder::open(const std::u16string& path) {
    int fd = -1;
    int e = os::open_dir(path_to_native(path).c_str(), &fd);
    if (e != 0) throw_win32(localized(u"Cannot open folder: ", u"Không mở được thư mục: ") + path, e);
    return DiskFolder(fd, path);
}

std::u16string DiskFolder::path_of(const std::u16string& name) const { return path_join(path_, name); }

std::optional<os::PathInfo> DiskFolder::entry(const std::u16string& name) const {
    os::PathInfo info;
    int e = os::entry_info_at(fd_, path_to_native(name).c_str(), &info);
    // A free name is an ordinary answer here; other failures throw.
    if (e == ENOENT) return std::nullopt;
    if (e != 0) throw_win32(localized(u"Cannot read: ", u"Không đọc được: ") + path_of(name), e);
    return info;
}

DiskFolder DiskFolder::open_child(const std::u16string& name) {
    std::string native = path_to_native(name);
    int e = os::make_dir_at(fd_, native.c_str());
    // EEXIST is let through because the open below decides whether what stands at the name is a
    // folder. Making first and asking afterwards leaves no gap between a check and the creation.
    if (e != 0 && e != EEXIST) throw_win32(localized(u"Cannot create folder: ", u"Không tạo được thư mục: ") + path_of(name), e);
    int fd = -1;
    e = os::open_dir_at(fd_, native.c_str(), &fd);
    if (e == ELOOP || e == ENOTDIR) fail_not_folder(path_of(name));
    if (e != 0) throw_win32(localized(u"Cannot open folder: ", u"Không mở được thư mục: ") + path_of(name), e);
    return DiskFolder(fd, path_of(name));
}

std::optional<DiskFile> DiskFolder::create_file_if_free(const std::u16string& name) {
    int fd = -1;
    int e = os::create_new_at(fd_, path_to_native(name).c_str(), &fd);
    // The creation itself reports a taken name, so no separate look-up can go stale.
    if (e == EEXIST) return std::nullopt;
    if (e != 0) throw_win32(localized(u"Cannot create file: ", u"Không tạo được tệp: ") + path_of(name), e);
    return DiskFile(fd, path_of(name));
}

DiskFile DiskFolder::create_file(const std::u16string& name) {
    std::optional<DiskFile> file = create_file_if_free(name);
    if (!file) throw_win32(localized(u"Cannot create file: ", u"Không tạo được tệp: ") + path_of(name), EEXIST);
    return std::move(*file);
}

int DiskFolder::remove_file(const std::u16string& name) noexcept {
    int e = os::remove_file_at(fd_, path_to_native(name).c_str());
    // A name that is already gone counts as removed, so repeating the call does no harm.
    return e == ENOENT ? 0 : e;
}

FileIdentity DiskFolder::identity() const {
    os::PathInfo info;
    int e = os::fd_info(fd_, &info);
    if (e != 0) throw_win32(localized(u"Cannot read: ", u"Không đọc được: ") + path_, e);
    return info.identity;
}

}  // namespace qvx
