/*
 * Copies a whole disk into a new image file, piece by piece, after making sure that the file would
 * not lie on that same disk.
 */
#include "disk_image.h"

#include "disk_pieces.h"
#include "disk_protection.h"

#include "../core/error.h"
#include "../core/format.h"
#include "../core/image_output.h"

namespace qvx {

void copy_disk_into(DiskHandle& disk, DiskFile& output, Progress& progress) {
    const std::u16string failure = localized(u"Disk read error.", u"Lỗi đọc ổ đĩa.");
    // A disk's size is a whole number of its sectors, so every piece is.
    move_pieces(
        disk.geometry().size, kDiskPieceSize,
        [&](int64_t offset, size_t length, unsigned char* buffer) {
            // The full length is reported as read, so a failure has to leave read_disk_at as an
            // exception.
            read_disk_at(disk, offset, buffer, length, failure);
            return length;
        },
        [&](int64_t, const unsigned char* bytes, size_t length) { output.write(bytes, length); }, progress);
    output.flush();
}

void read_disk_to_image(int32_t number, const std::u16string& image_path, Progress& progress) {
    DiskSet holding;
    // Checked before the disk is opened or the image created, since the image would otherwise
    // change the disk while it is read.
    disks_of_path(image_path, holding);
    if (holding.count(number)) {
        throw_error(ErrorCode::InvalidArgument,
                    localized(u"The image file cannot be saved on the disk that is being read.",
                              u"Không thể lưu tệp ảnh lên chính ổ đang được đọc."));
    }
    DiskHandle disk = open_disk(number, false, true);
    // The size serves as the progress total and as the length of the copy, so a disk without one
    // is refused first.
    refuse_sizeless_disk(disk);
    progress.total = disk_geometry(disk).size;
    progress.status(format_text(localized(u"Reading disk %d to image...", u"Đang đọc ổ %d ra tệp ảnh..."), number));
    write_new_image(image_path, [&](DiskFile& output) { copy_disk_into(disk, output, progress); });
    progress.report(true);
}

}  // namespace qvx
