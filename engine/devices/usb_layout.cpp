#include "usb_layout.h"

#include "../core/error.h"
#include "../core/io_buffer.h"
#include "../core/text.h"
#include "../platform/os_file.h"
#include "boot_code.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qvx {

namespace {

constexpr int64_t kMiB = int64_t{1} << 20;

std::u16string with_device(const char16_t* english, const char16_t* vietnamese, const UsbDisk& disk) {
    return std::u16string(localized(english, vietnamese)) + u" (" + disk.device + u")";
}

// Writes `count` bytes of the buffer at a byte offset, all of it or an
// error: a write that moves nothing is a fault of the disk, not the end.
void write_exact(const UsbDisk& disk, int64_t offset, const uint8_t* data, size_t count,
                 const std::u16string& failure) {
    if (int e = os::seek_to(disk.fd, offset); e != 0) throw_win32(failure, e);
    size_t done = 0;
    while (done < count) {
        size_t put = 0;
        if (int e = os::write_some(disk.fd, data + done, count - done, &put); e != 0) throw_win32(failure, e);
        if (put == 0) throw_win32(failure, EIO);
        done += put;
    }
}

void write_zeros(const UsbDisk& disk, IoBuffer& zeros, int64_t offset, int64_t count, const std::u16string& failure) {
    while (count > 0) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(count, static_cast<int64_t>(zeros.size())));
        write_exact(disk, offset, zeros.data(), n, failure);
        offset += static_cast<int64_t>(n);
        count -= static_cast<int64_t>(n);
    }
}

void write_aligned(const UsbDisk& disk, int64_t offset, const std::vector<uint8_t>& bytes,
                   const std::u16string& failure) {
    IoBuffer buffer(bytes.size());
    std::memcpy(buffer.data(), bytes.data(), bytes.size());
    write_exact(disk, offset, buffer.data(), bytes.size(), failure);
}

}  // namespace

void wipe_usb_disk(const UsbDisk& disk) {
    const std::u16string failure = localized(u"Cannot write to the disk.", u"Không ghi được lên ổ đĩa.");
    IoBuffer zeros(kMiB);
    std::memset(zeros.data(), 0, zeros.size());
    write_zeros(disk, zeros, 0, 2 * kMiB, failure);
    const int64_t b = disk.sector_size;
    const int64_t end = disk.size / b * b;
    const int64_t last = (end - kMiB) / b * b;
    if (last > 2 * kMiB && last < end) write_zeros(disk, zeros, last, end - last, failure);
}

void write_usb_table(const UsbDisk& disk, const TableBytes& table) {
    const std::u16string failure = localized(u"Cannot write the partition table.", u"Không ghi được bảng phân vùng.");
    write_aligned(disk, 0, table.head, failure);
    if (!table.tail.empty()) write_aligned(disk, table.tail_offset, table.tail, failure);
}

void install_usb_boot_code(const UsbDisk& disk, const uint8_t* table_sector) {
    IoBuffer sector(disk.sector_size);
    size_t got = 0;
    const std::u16string read_failure = localized(u"Cannot read MBR.", u"Không đọc được MBR.");
    if (int e = os::read_some_at(disk.fd, sector.data(), sector.size(), 0, &got); e != 0)
        throw_win32(read_failure, e);
    if (got != sector.size()) throw_win32(read_failure, EIO);
    place_boot_program(sector.data(), sector.size(), table_sector);
    write_exact(disk, 0, sector.data(), sector.size(),
                localized(u"Cannot write MBR boot code.", u"Không ghi được mã khởi động MBR."));
    flush_usb_disk(disk);
}

void flush_usb_disk(const UsbDisk& disk) {
    if (int e = os::sync_fd(disk.fd); e != 0)
        throw_win32(with_device(u"Cannot flush the disk.", u"Không ghi hết bộ đệm ra ổ đĩa.", disk), e);
}

}  // namespace qvx
