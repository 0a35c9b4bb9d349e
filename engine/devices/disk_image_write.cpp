/*
 * Puts an image onto a disk in sector-aligned pieces and can then compare the two. The public
 * entry makes its refusals while the disk is still mounted, takes the lock, and passes the open
 * disk and image to the transfer. The transfer pads, writes, flushes and, if asked, reads back,
 * with one side of each step on a worker thread. Failures travel as exceptions, so the handles and
 * buffers are released by their destructors. The caller sets the progress total first, since the
 * transfer only advances it.
 */
#include "disk_image.h"

#include "disk_lock.h"
#include "disk_pieces.h"
#include "disk_protection.h"

#include "../core/error.h"
#include "../core/format.h"
#include "../core/io_buffer.h"
#include "../core/paths.h"
#include "../core/piece_workers.h"
#include "../core/text.h"
#include "../platform/os_partitions.h"

#include <algorithm>
#include <cstring>

namespace qvx {

namespace {

// Integer division drops the remainder: 1000 with unit 512 gives 1511 / 512 = 2, so 1024, while a
// value already a multiple stays as it is. Needs a value of at least 0 and a unit above 0.
int64_t round_up(int64_t value, int64_t unit) { return (value + unit - 1) / unit * unit; }

// Whole sectors only, as unbuffered transfers need.
size_t piece_size_for(int32_t sector) {
    // Sectors of 512 or 4096 bytes leave the piece at 4194304 bytes; a size that does not divide
    // it, such as 520, raises it to 4194320. The floor of 1 keeps a sector size of 0 from dividing
    // by zero.
    return static_cast<size_t>(round_up(static_cast<int64_t>(kDiskPieceSize), std::max(sector, 1)));
}

std::u16string write_failure() { return localized(u"Disk write error.", u"Lỗi ghi ổ đĩa."); }

std::u16string read_failure() { return localized(u"Disk read error.", u"Lỗi đọc ổ đĩa."); }

// Exactly `count` image bytes: the file reads a shortened end as zeros,
// which would pass for the image's own.
void read_image_exactly(PlainImage& image, int64_t offset, unsigned char* buffer, size_t count) {
    if (image.file.read_at(offset, buffer, count) == count) return;
    throw_error(ErrorCode::IoError, localized(u"The image file changed while it was being written: ",
                                              u"Tệp ảnh đã thay đổi trong lúc đang ghi: ") +
                                        image.file.path());
}

// An image of exactly the disk's size passes.
void check_fits(const DiskHandle& disk, int64_t image_size) {
    refuse_sizeless_disk(disk);
    const DiskGeometry geometry = disk_geometry(disk);
    if (geometry.size < image_size) {
        throw_error(ErrorCode::NoSpace,
                    format_text(localized(u"The image (%s) is larger than the disk (%s).",
                                          u"Ảnh (%s) lớn hơn dung lượng ổ (%s)."),
                                format_size(image_size).c_str(), format_size(geometry.size).c_str()));
    }
}

// Both buffers must be a whole number of sectors long, because the device read of the last piece
// is rounded up and still has to fit.
void verify_pieces(DiskHandle& disk, PlainImage& image, IoBuffer& image_bytes, IoBuffer& disk_bytes,
                   Progress& progress) {
    const int64_t n = image.size;
    const int64_t sector = disk.geometry().bytes_per_sector;
    const int64_t piece = static_cast<int64_t>(image_bytes.size());
    // Shared with the worker without a lock: it is changed only while the worker is idle, before
    // start and after wait.
    int64_t read_offset = 0;
    // The device is read on a worker while the image is read here; the
    // worker's piece is named by read_offset and its length.
    PieceWorkers reader({[&](const unsigned char*, size_t length) {
        read_disk_at(disk, read_offset, disk_bytes.data(), length, read_failure());
    }});
    for (int64_t offset = 0; offset < n; offset += piece) {
        const int64_t k = std::min(piece, n - offset);
        read_offset = offset;
        // With 512-byte sectors a last piece of 1000 bytes is read from the device as 1024, but
        // only 1000 are compared, so the padding plays no part.
        reader.start(nullptr, static_cast<size_t>(round_up(k, sector)));
        read_image_exactly(image, offset, image_bytes.data(), static_cast<size_t>(k));
        // The comparison must not begin before this, or it would look at a buffer still being
        // filled.
        reader.wait();
        if (std::memcmp(image_bytes.data(), disk_bytes.data(), static_cast<size_t>(k)) != 0) {
            throw_error(ErrorCode::IoError,
                        format_text(localized(u"Verification failed near offset %lld.",
                                              u"Kiểm tra thất bại gần vị trí %lld."),
                                    static_cast<long long>(offset)));
        }
        progress.advance(k);
    }
}

}  // namespace

void write_image_through(DiskHandle& disk, PlainImage& image, bool verify, Progress& progress) {
    const int64_t sector = disk.geometry().bytes_per_sector;
    const size_t piece_size = piece_size_for(disk.geometry().bytes_per_sector);
    move_pieces(
        image.size, piece_size,
        [&](int64_t offset, size_t length, unsigned char* buffer) {
            read_image_exactly(image, offset, buffer, length);
            // Only the last piece can need padding, as the piece size is a multiple of the sector.
            // 1000 bytes become 1024, the 24 added ones zeroed because the buffer still holds
            // older data. The rounded length never exceeds the buffer.
            const auto padded = static_cast<size_t>(round_up(static_cast<int64_t>(length), sector));
            std::memset(buffer + length, 0, padded - length);
            return padded;
        },
        [&](int64_t offset, const unsigned char* bytes, size_t length) {
            write_disk_at(disk, offset, bytes, length, write_failure());
        },
        progress);
    // Comes before the verification, so a failed flush is reported as a write error and not as a
    // mismatch.
    flush_disk(disk, write_failure());
    if (!verify) return;
    progress.status(localized(u"Verifying...", u"Đang kiểm tra..."));
    // The transfer's own two buffers are gone by now, so the two pairs never take memory together.
    IoBuffer image_bytes(piece_size);
    IoBuffer disk_bytes(piece_size);
    verify_pieces(disk, image, image_bytes, disk_bytes, progress);
}

void write_image_to_disk(int32_t number, const std::u16string& image_path, bool verify, Progress& progress) {
    PlainImage image = open_plain_image(image_path);
    refuse_protected_disk(number, image_path);
    // Measured before the lock, which unmounts: a refusal leaves every
    // file system of the disk as it was.
    check_fits(open_disk(number, false, true), image.size);
    DiskHandle disk = lock_disk_volumes(number);
    // The first measurement used a handle that is closed again, so the size is checked once more
    // on the handle that will be written.
    check_fits(disk, image.size);

    // Verifying passes over the same bytes a second time: a 3 GiB image counts as 6 GiB.
    progress.total = verify ? 2 * image.size : image.size;
    progress.status(format_text(localized(u"Writing %s to disk %d (raw)...", u"Đang ghi %s ra ổ %d (RAW)..."),
                                path_file_name(image_path).c_str(), number));
    write_image_through(disk, image, verify, progress);
    // The table may be new: the kernel reads it again (a loop device
    // without partition scanning declines, which changes nothing).
    os::reread_partition_table(disk.native_handle());
    progress.report(true);
}

}  // namespace qvx
