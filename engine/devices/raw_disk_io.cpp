/*
 * Opens whole disks as owned descriptors and moves exact byte counts to and from them. open_disk
 * finds the disk by number and leaves the opening to try_open_disk, which proves the descriptor's
 * identity before it locks or measures the disk. Reads, writes and flushes go through the table
 * from disk_io, fetched anew for each piece, so a replacement takes effect even in mid-transfer.
 */
#include "raw_disk_io.h"

#include "system_roots.h"

#include "../core/error.h"
#include "../core/format.h"
#include "../core/text.h"
#include "../platform/os_block.h"
#include "../platform/os_file.h"

#include <algorithm>
#include <cerrno>
#include <string>

namespace qvx {

namespace {

// Large enough to keep a disk busy, small enough that a cancel or an error
// answers quickly.
constexpr size_t kMaxTransfer = size_t{1} << 30;

// While g_io is null, disk_io returns this table. set_disk_io keeps only the pointer, so a
// plugged-in table must outlive its use.
const DiskIo kSystemIo = {os::read_some_at, os::write_some_at, os::flush_device};
const DiskIo* g_io = nullptr;

std::u16string number_text(int64_t number) { return utf8_to_wide(std::to_string(number)); }

}  // namespace

void set_disk_io(const DiskIo* io) { g_io = io; }

const DiskIo& disk_io() { return g_io ? *g_io : kSystemIo; }

DiskHandle::~DiskHandle() { close(); }

DiskHandle::DiskHandle(DiskHandle&& other) noexcept
    : fd_(other.fd_), number_(other.number_), device_(std::move(other.device_)), geometry_(other.geometry_) {
    // The source gives up the descriptor, or its destructor would close the one now owned here.
    other.fd_ = -1;
}

DiskHandle& DiskHandle::operator=(DiskHandle&& other) noexcept {
    // A self-move would otherwise close the very descriptor it is meant to keep.
    if (this != &other) {
        close();
        fd_ = other.fd_;
        number_ = other.number_;
        device_ = std::move(other.device_);
        geometry_ = other.geometry_;
        other.fd_ = -1;
    }
    return *this;
}

DiskHandle DiskHandle::adopt(int fd, int32_t number, std::u16string device, DiskGeometry geometry) {
    DiskHandle handle;
    handle.fd_ = fd;
    handle.number_ = number;
    handle.device_ = std::move(device);
    handle.geometry_ = geometry;
    return handle;
}

// Clearing fd_ makes a second close, or the destructor after it, do nothing; the number, device
// and geometry stay readable.
void DiskHandle::close() {
    if (fd_ >= 0) os::close_fd(fd_);
    fd_ = -1;
}

void fail_open_disk(int32_t number, int os_error) {
    throw_win32(localized(u"Cannot open disk ", u"Không mở được ổ đĩa ") + number_text(number), os_error);
}

void fail_disk_not_found(int32_t number) {
    throw_error(ErrorCode::NotFound,
                localized(u"Cannot open disk ", u"Không mở được ổ đĩa ") + number_text(number) + u"\r\n" +
                    localized(u"The disk is no longer attached, or another disk took its place. List the disks "
                              u"again.",
                              u"Ổ đĩa không còn gắn vào máy, hoặc một ổ khác đã thế chỗ. Hãy liệt kê lại các ổ "
                              u"đĩa."));
}

// The caller's handle is assigned only on success. The local one owns the descriptor right after
// the open, so each later return or throw closes it.
int try_open_disk(const SysDisk& disk, int32_t number, bool write, bool unbuffered, DiskHandle* handle) {
    const std::string path = system_roots().dev + "/" + disk.name;
    unsigned flags = os::kBlockRead;
    if (write) flags |= os::kBlockWrite | os::kBlockExclusive;
    if (unbuffered) flags |= os::kBlockDirect;
    int fd = -1;
    if (int e = os::open_block_device(path.c_str(), flags, &fd); e != 0) {
        // A node that went away with its disk.
        if (e == ENOENT || e == ENXIO || e == ENODEV) fail_disk_not_found(number);
        return e;
    }
    DiskHandle opened = DiskHandle::adopt(fd, number, native_to_path(path), DiskGeometry{});
    // The name may have been given to another disk between the look-up and
    // the open; the number on the open device settles it.
    os::DeviceNumber device;
    uint64_t sequence = 0;
    // A query that fails counts as a mismatch. The number is the disk's sequence, which tells two
    // disks apart even if they held the same device number in turn.
    if (os::block_device_number(fd, &device) != 0 || device != disk.device ||
        os::block_disk_sequence(fd, &sequence) != 0 || sequence != static_cast<uint64_t>(number)) {
        fail_disk_not_found(number);
    }
    if (write) {
        // Locking waits until the identity is settled, so another disk is not locked by mistake.
        if (int e = os::lock_exclusive(fd); e != 0) return e;
    }
    int64_t size = 0;
    // Neither query is fatal: a failed size stays 0, which refuse_sizeless_disk catches, and a
    // failed sector size stays 512.
    if (os::block_size(fd, &size) == 0) opened.geometry_.size = size;
    int32_t sector = 0;
    if (os::block_logical_sector_size(fd, &sector) == 0 && sector > 0) opened.geometry_.bytes_per_sector = sector;
    *handle = std::move(opened);
    return 0;
}

DiskHandle open_disk(int32_t number, bool write, bool unbuffered) {
    // Zero and negative numbers are not looked up; the cast would turn -1 into a huge sequence.
    std::optional<SysDisk> disk = number > 0 ? find_disk_by_sequence(static_cast<uint64_t>(number)) : std::nullopt;
    if (!disk) fail_disk_not_found(number);
    DiskHandle handle;
    if (int e = try_open_disk(*disk, number, write, unbuffered, &handle); e != 0) fail_open_disk(number, e);
    return handle;
}

DiskGeometry disk_geometry(const DiskHandle& disk) { return disk.geometry(); }

void refuse_sizeless_disk(const DiskHandle& disk) {
    if (disk.geometry().size > 0) return;
    throw_error(ErrorCode::IoError,
                format_text(localized(u"Disk %d reports a size of 0 bytes. Is a medium in it?",
                                      u"Ổ %d báo dung lượng 0 byte. Trong ổ có thẻ / đĩa không?"),
                            disk.number()));
}

// Short reads continue where they stopped. A count of 2.5 GiB takes three calls if each is filled,
// of 1, 1 and 0.5 GiB; a count of 0 makes no call.
void read_disk_at(DiskHandle& disk, int64_t offset, void* buffer, size_t count, const std::u16string& failure) {
    auto* out = static_cast<unsigned char*>(buffer);
    size_t done = 0;
    while (done < count) {
        size_t got = 0;
        const size_t piece = std::min(count - done, kMaxTransfer);
        const int e =
            disk_io().read_at(disk.native_handle(), out + done, piece, offset + static_cast<int64_t>(done), &got);
        if (e != 0) throw_win32(failure, e);
        // Nothing read before the count: the disk ended or went away.
        if (got == 0) throw_win32(failure, EIO);
        done += got;
    }
}

// Loops as read_disk_at does. On an error the pieces before it are already written and are not
// rolled back; flushing is left to flush_disk.
void write_disk_at(DiskHandle& disk, int64_t offset, const void* buffer, size_t count,
                   const std::u16string& failure) {
    const auto* in = static_cast<const unsigned char*>(buffer);
    size_t done = 0;
    while (done < count) {
        size_t put = 0;
        const size_t piece = std::min(count - done, kMaxTransfer);
        const int e =
            disk_io().write_at(disk.native_handle(), in + done, piece, offset + static_cast<int64_t>(done), &put);
        if (e != 0) throw_win32(failure, e);
        // A device that takes nothing has no room left.
        if (put == 0) throw_win32(failure, ENOSPC);
        done += put;
    }
}

void flush_disk(DiskHandle& disk, const std::u16string& failure) {
    if (int e = disk_io().flush(disk.native_handle()); e != 0) throw_win32(failure, e);
}

}  // namespace qvx
