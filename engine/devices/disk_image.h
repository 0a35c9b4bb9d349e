// The two whole-disk operations: an image file written raw onto a disk,
// read back and compared, and a disk backed up into an image file.
#pragma once

#include "plain_image.h"
#include "raw_disk_io.h"

#include "../core/disk_file.h"
#include "../core/progress.h"

#include <cstdint>
#include <string>

namespace qvx {

// Refuses a protected disk (the image's own disk included), an image that
// is not plain and an image larger than the disk, all before anything is
// unmounted; then locks the disk, writes the image from byte 0, flushes,
// verifies when asked and has the kernel read the partition table again.
// A failed or cancelled write leaves the disk as far as it was written.
void write_image_to_disk(int32_t number, const std::u16string& image_path, bool verify, Progress& progress);

// Refuses (-3) an image path on the disk being read; creates the image,
// fills it with the whole disk and flushes it. A failed or cancelled backup
// deletes the image.
void read_disk_to_image(int32_t number, const std::u16string& image_path, Progress& progress);

// The transfers behind them, on disks already opened. Progress advances
// once a piece is done; its total is the caller's.

// The image's bytes from byte 0, the last piece padded with zeros to a
// whole sector, the next piece read while this one is written; then the
// flush and, when verifying, every piece read back from the device and
// compared with the image read again. An image that shrinks or changes
// meanwhile fails.
void write_image_through(DiskHandle& disk, PlainImage& image, bool verify, Progress& progress);
// The whole disk into the output, the next piece read while this one is
// written; then the output is flushed.
void copy_disk_into(DiskHandle& disk, DiskFile& output, Progress& progress);

// Bytes moved in one step: one buffer of each kind per operation.
constexpr size_t kDiskPieceSize = size_t{4} << 20;

}  // namespace qvx
