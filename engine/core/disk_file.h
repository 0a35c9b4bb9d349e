// The owner of one open file of the operating system.
#pragma once

#include "../platform/os_file.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace qvx {

using FileIdentity = os::FileIdentity;

class DiskFile {
public:
    DiskFile() = default;
    ~DiskFile();
    DiskFile(DiskFile&& other) noexcept;
    DiskFile& operator=(DiskFile&& other) noexcept;
    DiskFile(const DiskFile&) = delete;
    DiskFile& operator=(const DiskFile&) = delete;

    // Others may read and write the file while we read it.
    static DiskFile open_read(const std::u16string& path);
    // Creates or truncates. Never follows a symbolic link in the last
    // component; an existing name that is not a regular file is refused
    // with -3; a file another of our writers holds fails with -7.
    static DiskFile create(const std::u16string& path);
    // As create, but fails with -9 when the name exists.
    static DiskFile create_new(const std::u16string& path);

    // Takes over a descriptor opened elsewhere: an output create refuses by
    // design, such as a character device a caller chose on purpose.
    static DiskFile adopt(int fd, std::u16string path) { return DiskFile(fd, std::move(path)); }

    bool is_open() const { return fd_ >= 0; }
    const std::u16string& path() const { return path_; }
    int native_handle() const { return fd_; }

    void close();
    // As close, but a failure the system reports only now (a write it had
    // deferred) throws.
    void close_checked();
    void seek(int64_t offset);
    // Reads up to count bytes at offset; past the end the rest of the buffer
    // is zero-filled and the bytes really read are returned.
    size_t read_at(int64_t offset, void* buffer, size_t count);
    void write(const void* buffer, size_t count);
    // Appends count bytes of `in` from offset at this file's position, in
    // the kernel where the two files allow it. Returns the bytes copied:
    // fewer only when `in` ends first.
    size_t copy_from(DiskFile& in, int64_t offset, size_t count);
    void write_zeros(int64_t count);
    int64_t size();
    void set_size(int64_t size);
    // Flushes the data to the device.
    void flush();
    FileIdentity identity();

private:
    // Files made inside an open folder come from there.
    friend class DiskFolder;
    DiskFile(int fd, std::u16string path) : fd_(fd), path_(std::move(path)) {}
    static DiskFile create_with(const std::u16string& path, bool must_be_new);

    int fd_ = -1;
    std::u16string path_;
};

}  // namespace qvx
