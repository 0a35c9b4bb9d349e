// Whole disks opened for raw input and output, and the seam every raw
// transfer goes through.
#pragma once

#include "sysfs_disks.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace qvx {

struct DiskGeometry {
    int64_t size = 0;              // bytes; 0 when unknown
    int32_t bytes_per_sector = 512;  // the logical sector size
};

// The three calls a raw transfer makes; tests plug in short writes, errors
// and disks that vanish. Each returns 0 or an errno value.
struct DiskIo {
    int (*read_at)(int fd, void* buffer, size_t count, int64_t offset, size_t* got);
    int (*write_at)(int fd, const void* buffer, size_t count, int64_t offset, size_t* written);
    int (*flush)(int fd);
};

// Null restores the system's calls. Meant for tests; not thread-safe
// against transfers running at that moment.
void set_disk_io(const DiskIo* io);
const DiskIo& disk_io();

// The owner of one open whole disk. A handle opened for writing holds the
// disk exclusively (O_EXCL, and the flock by which disk tools and udev keep
// off a disk that is being written) until it is closed.
class DiskHandle {
public:
    DiskHandle() = default;
    ~DiskHandle();
    DiskHandle(DiskHandle&& other) noexcept;
    DiskHandle& operator=(DiskHandle&& other) noexcept;
    DiskHandle(const DiskHandle&) = delete;
    DiskHandle& operator=(const DiskHandle&) = delete;

    // Takes over a descriptor opened elsewhere, such as a file standing in
    // for a disk.
    static DiskHandle adopt(int fd, int32_t number, std::u16string device, DiskGeometry geometry);

    bool is_open() const { return fd_ >= 0; }
    int32_t number() const { return number_; }
    const std::u16string& device() const { return device_; }  // "/dev/sdb"
    const DiskGeometry& geometry() const { return geometry_; }
    int native_handle() const { return fd_; }
    void close();

private:
    friend int try_open_disk(const SysDisk&, int32_t, bool, bool, DiskHandle*);

    int fd_ = -1;
    int32_t number_ = 0;
    std::u16string device_;
    DiskGeometry geometry_;
};

// Opens the disk whose diskseq is the number, checking after the open that
// the device is still that disk (-6 when it is gone or another took its
// place). Writing holds the disk exclusively and fails with -7 while any of
// it is mounted or held. Unbuffered transfers bypass the page cache; their
// offsets, counts and buffers must then be whole sectors (IoBuffer).
DiskHandle open_disk(int32_t number, bool write, bool unbuffered);

// open_disk of a disk already looked up; the errno of a failing open comes
// back (EBUSY while the disk is mounted or held) for the caller to judge.
// A device that is not the disk with this number throws -6.
int try_open_disk(const SysDisk& disk, int32_t number, bool write, bool unbuffered, DiskHandle* handle);

// Never throws.
DiskGeometry disk_geometry(const DiskHandle& disk);

// -4 for a disk whose size reads as 0 (a card reader without a card): no
// operation may take it for an empty disk.
void refuse_sizeless_disk(const DiskHandle& disk);

// Exactly count bytes at the offset, or an Error with the caller's text and
// the system's message; a transfer that moves nothing is an error too.
void read_disk_at(DiskHandle& disk, int64_t offset, void* buffer, size_t count, const std::u16string& failure);
void write_disk_at(DiskHandle& disk, int64_t offset, const void* buffer, size_t count,
                   const std::u16string& failure);
// Everything written reaches the device (fsync) or an Error says why not.
void flush_disk(DiskHandle& disk, const std::u16string& failure);

// -6: the disk with this number is not attached (any more).
[[noreturn]] void fail_disk_not_found(int32_t number);
// "Cannot open disk N" with the system's message for the errno.
[[noreturn]] void fail_open_disk(int32_t number, int os_error);

}  // namespace qvx
