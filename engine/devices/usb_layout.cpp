/*
 * Puts the start and end of a USB disk in order: clears old structures, writes the partition table
 * and adds boot code to sector 0. The order matters, since the wipe erases any table and the boot
 * code is merged into the sector already on disk. The wipe and the table write do not flush;
 * install_usb_boot_code does, and otherwise flush_usb_disk must follow.
 */
#include "usb_layout.h"

#include "../core/error.h"
#include "../core/io_buffer.h"
#include "boot_code.h"

#include <algorithm>
#include <cstring>

namespace qvx {

namespace {

constexpr int64_t kMiB = int64_t{1} << 20;

// The buffer must already hold zeros. Its size sets the largest write, and the last one may be
// shorter.
void write_zeros(DiskHandle& disk, IoBuffer& zeros, int64_t offset, int64_t count, const std::u16string& failure) {
    while (count > 0) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(count, static_cast<int64_t>(zeros.size())));
        write_disk_at(disk, offset, zeros.data(), n, failure);
        offset += static_cast<int64_t>(n);
        count -= static_cast<int64_t>(n);
    }
}

void write_aligned(DiskHandle& disk, int64_t offset, const std::vector<uint8_t>& bytes,
                   const std::u16string& failure) {
    IoBuffer buffer(bytes.size());
    std::memcpy(buffer.data(), bytes.data(), bytes.size());
    write_disk_at(disk, offset, buffer.data(), bytes.size(), failure);
}

}  // namespace

void wipe_usb_disk(DiskHandle& disk) {
    const std::u16string failure = localized(u"Cannot write to the disk.", u"Không ghi được lên ổ đĩa.");
    IoBuffer zeros(kMiB);
    std::memset(zeros.data(), 0, zeros.size());
    write_zeros(disk, zeros, 0, 2 * kMiB, failure);
    const int64_t b = disk.geometry().bytes_per_sector;
    const int64_t end = disk.geometry().size / b * b;
    // Covers the last MiB, where a GPT keeps its backup: with 512-byte sectors a 64 MiB disk is
    // cleared from 63 MiB on. Both ends are rounded down to whole sectors.
    const int64_t last = (end - kMiB) / b * b;
    // On a very small disk this stretch would run into the 2 MiB already cleared, so it is
    // skipped.
    if (last > 2 * kMiB && last < end) write_zeros(disk, zeros, last, end - last, failure);
}

void write_usb_table(DiskHandle& disk, const TableBytes& table) {
    const std::u16string failure = localized(u"Cannot write the partition table.", u"Không ghi được bảng phân vùng.");
    write_aligned(disk, 0, table.head, failure);
    // An empty tail means the table has no part at the end of the disk.
    if (!table.tail.empty()) write_aligned(disk, table.tail_offset, table.tail, failure);
}

void install_usb_boot_code(DiskHandle& disk, const uint8_t* table_sector) {
    IoBuffer sector(static_cast<size_t>(disk.geometry().bytes_per_sector));
    // Read first, so that bytes place_boot_program leaves alone are written back unchanged.
    read_disk_at(disk, 0, sector.data(), sector.size(), localized(u"Cannot read MBR.", u"Không đọc được MBR."));
    place_boot_program(sector.data(), sector.size(), table_sector);
    write_disk_at(disk, 0, sector.data(), sector.size(),
                  localized(u"Cannot write MBR boot code.", u"Không ghi được mã khởi động MBR."));
    flush_usb_disk(disk);
}

void flush_usb_disk(DiskHandle& disk) {
    flush_disk(disk, std::u16string(localized(u"Cannot flush the disk.", u"Không ghi hết bộ đệm ra ổ đĩa.")) + u" (" +
                         disk.device() + u")");
}

}  // namespace qvx
