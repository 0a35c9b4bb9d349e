/*
 * Wraps one system file descriptor and the path it was opened with, which is kept for error
 * messages. An object owns its descriptor alone: moving hands it over, and the destructor closes
 * what is still held. Failed system calls become exceptions with a localized text, and short
 * transfers are continued in loops. Sequential writes, positioned reads and resizing share the
 * descriptor's single file position, so their order matters and one object must not be used by two
 * threads at once.
 */
#include "disk_file.h"

#include "error.h"
#include "text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace qvx {

namespace {

// Larger transfers are split, as one Linux read or write call moves just under 2 GiB at most.
constexpr size_t kMaxPiece = size_t{1} << 30;
constexpr size_t kZeroBlockSize = 65536;
constexpr int64_t kPageSize = 4096;
constexpr size_t kBounceSize = 131072;

// Allocated and zeroed on first use, then shared by all files. It is never freed, so it stays
// valid even for objects that write during program exit.
const unsigned char* zero_block() {
    static const unsigned char* block = new unsigned char[kZeroBlockSize]();
    return block;
}

[[noreturn]] void fail(const char16_t* english, const char16_t* vietnamese, const std::u16string& path, int e) {
    throw_win32(localized(english, vietnamese) + path, e);
}

}  // namespace

DiskFile::~DiskFile() { close(); }

DiskFile::DiskFile(DiskFile&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) {
    // Without this, both destructors would close the same descriptor number, which may by then
    // belong to another file.
    other.fd_ = -1;
    other.path_.clear();
}

DiskFile& DiskFile::operator=(DiskFile&& other) noexcept {
    // Assigning an object to itself must not close the descriptor it is about to keep.
    if (this != &other) {
        close();
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
        other.path_.clear();
    }
    return *this;
}

DiskFile DiskFile::open_read(const std::u16string& path) {
    int fd = -1;
    int e = os::open_read(path_to_native(path).c_str(), &fd);
    if (e != 0) fail(u"Cannot open file: ", u"Không mở được tệp: ", path, e);
    return DiskFile(fd, path);
}

DiskFile DiskFile::create_with(const std::u16string& path, bool must_be_new) {
    int fd = -1;
    std::string native = path_to_native(path);
    int e = must_be_new ? os::open_create_new(native.c_str(), &fd) : os::open_create(native.c_str(), &fd);
    // Tested before the general failure, so that a folder or device under this name gets its own
    // message.
    if (e == os::kNotRegularFile) {
        throw_error(ErrorCode::InvalidArgument,
                    localized(u"Cannot create file: ", u"Không tạo được tệp: ") + path + u"\r\n" +
                        localized(u"The name exists and is not a regular file.",
                                  u"Tên này đã có và không phải là tệp thông thường."));
    }
    if (e != 0) fail(u"Cannot create file: ", u"Không tạo được tệp: ", path, e);
    return DiskFile(fd, path);
}

DiskFile DiskFile::create(const std::u16string& path) { return create_with(path, false); }

DiskFile DiskFile::create_new(const std::u16string& path) { return create_with(path, true); }

// Drops any error, as the destructor must not throw, and may be called repeatedly. Use
// close_checked where a late write error has to be seen.
void DiskFile::close() {
    if (fd_ >= 0) os::close_fd(fd_);
    fd_ = -1;
}

void DiskFile::close_checked() {
    const int fd = fd_;
    // Cleared before the close, so that when this throws, the destructor does not close the number
    // a second time.
    fd_ = -1;
    int e = os::close_fd(fd);
    if (e != 0) fail(u"Write error: ", u"Lỗi ghi: ", path_, e);
}

void DiskFile::seek(int64_t offset) {
    int e = os::seek_to(fd_, offset);
    if (e != 0) fail(u"Seek failed: ", u"Lỗi định vị trong tệp: ", path_, e);
}

// Fills the whole buffer whatever happens: asking for 10 bytes where 4 remain returns 4 and zeroes
// the other 6. Callers must check the count to notice the end of the file. The file position is
// left after the bytes read.
size_t DiskFile::read_at(int64_t offset, void* buffer, size_t count) {
    seek(offset);
    auto* out = static_cast<unsigned char*>(buffer);
    size_t total = 0;
    while (total < count) {
        size_t got = 0;
        int e = os::read_some(fd_, out + total, std::min(count - total, kMaxPiece), &got);
        if (e != 0) fail(u"Read error: ", u"Lỗi đọc: ", path_, e);
        if (got == 0) {
            std::memset(out + total, 0, count - total);
            break;
        }
        total += got;
    }
    return total;
}

void DiskFile::write(const void* buffer, size_t count) {
    const auto* in = static_cast<const unsigned char*>(buffer);
    size_t total = 0;
    while (total < count) {
        size_t put = 0;
        int e = os::write_some(fd_, in + total, std::min(count - total, kMaxPiece), &put);
        if (e != 0) fail(u"Write error: ", u"Lỗi ghi: ", path_, e);
        total += put;
    }
}

// Reads from the given offset of the input but writes at this file's current position. The result
// is below count only when the input ends early.
size_t DiskFile::copy_from(DiskFile& in, int64_t offset, size_t count) {
    size_t total = 0;
    // The kernel copies page-aligned input fastest; input off the page
    // boundary (a file of a disc image starts on any 2048-byte sector) is
    // faster through a buffer small enough to stay in the processor's cache.
    if (offset % kPageSize == 0) {
        // Advanced by copy_range itself, which is why the loop only updates total.
        int64_t at = offset;
        while (total < count) {
            size_t copied = 0;
            // Any refusal, also a failing read or write, goes on through
            // memory, where a lasting fault is reported on the side it is on.
            if (os::copy_range(in.fd_, &at, fd_, std::min(count - total, kMaxPiece), &copied) != 0) break;
            if (copied == 0) return total;
            total += copied;
        }
    }
    if (total == count) return total;
    auto buffer = std::make_unique_for_overwrite<unsigned char[]>(std::min(count - total, kBounceSize));
    while (total < count) {
        size_t got = 0;
        // Starts after what the kernel already copied: if it refuses after 8192 bytes, reading
        // resumes at offset + 8192.
        int e = os::read_some_at(in.fd_, buffer.get(), std::min(count - total, kBounceSize),
                                 offset + static_cast<int64_t>(total), &got);
        if (e != 0) fail(u"Read error: ", u"Lỗi đọc: ", in.path_, e);
        if (got == 0) break;
        write(buffer.get(), got);
        total += got;
    }
    return total;
}

// Writes whole blocks and then the rest: 150000 bytes go out as 65536, 65536 and 18928. A count of
// zero or less writes nothing.
void DiskFile::write_zeros(int64_t count) {
    while (count > 0) {
        size_t piece = static_cast<size_t>(std::min<int64_t>(count, kZeroBlockSize));
        write(zero_block(), piece);
        count -= static_cast<int64_t>(piece);
    }
}

int64_t DiskFile::size() {
    int64_t bytes = 0;
    int e = os::file_size(fd_, &bytes);
    if (e != 0) fail(u"Cannot get file size: ", u"Không lấy được kích thước tệp: ", path_, e);
    return bytes;
}

void DiskFile::set_size(int64_t size) {
    // Leaves the position at the new end, so the next write continues there.
    seek(size);
    int e = os::truncate_to(fd_, size);
    if (e != 0) fail(u"Cannot set file size: ", u"Không đặt được kích thước tệp: ", path_, e);
}

void DiskFile::flush() {
    int e = os::sync_fd(fd_);
    if (e != 0) fail(u"Write error: ", u"Lỗi ghi: ", path_, e);
}

// Asks the open descriptor rather than the path, so the answer holds even if the file has been
// renamed since.
FileIdentity DiskFile::identity() {
    os::PathInfo info;
    int e = os::fd_info(fd_, &info);
    if (e != 0) fail(u"Cannot get file size: ", u"Không lấy được kích thước tệp: ", path_, e);
    return info.identity;
}

}  // namespace qvx
