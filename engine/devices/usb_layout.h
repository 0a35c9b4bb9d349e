// The raw writes of the bootable USB maker on the whole disk: the wipe, the
// partition table and the boot code in sector 0. Every transfer is whole
// sectors from a page-aligned buffer through the disk-I/O seam, so the
// unbuffered handle of a locked disk takes it.
#pragma once

#include "partition_table.h"
#include "raw_disk_io.h"

#include <cstdint>

namespace qvx {

// Zeros over the first 2 MiB and the last MiB, so that no trace of an old
// table or file system is taken for part of the new ones.
void wipe_usb_disk(DiskHandle& disk);
void write_usb_table(DiskHandle& disk, const TableBytes& table);
// Reads sector 0 back and writes our boot program into bytes 0-439 only,
// after checking that the rest is still `table_sector` (our sector 0).
void install_usb_boot_code(DiskHandle& disk, const uint8_t* table_sector);
// fsync of the disk: a failure is an error, never success.
void flush_usb_disk(DiskHandle& disk);

}  // namespace qvx
