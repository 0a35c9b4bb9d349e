// The bootable USB maker: a stick holding the files of an image project,
// with one partition under MBR or GPT, FAT32, NTFS or exFAT, and BIOS boot
// code for MBR.
#pragma once

#include "../core/progress.h"
#include "usb_checks.h"
#include "usb_layout.h"

#include <cstdint>
#include <string>

namespace qvx {

class ImageProject;

// Everything decided before the disk is touched.
struct UsbPlan {
    UsbOptions options;
    PartitionPlan partition;
    std::u16string label;         // the effective label
    std::u16string format_label;  // what mkfs.ntfs or mkfs.exfat gets
    int64_t files = 0, folders = 0, bytes = 0;
};

// Every refusal that needs no write: the tree's names, FAT32's file size
// limit, the label, the tools, the partition and the space the tree takes.
// Runs before anything of the disk is unmounted.
UsbPlan plan_usb(const ImageProject& project, const UsbOptions& options, int64_t disk_size, uint32_t sector_size);

// The exclusive hold on the disk, let go around the formatters (mkfs.exfat
// refuses a device someone holds) and taken again after: `take` opens the
// disk anew, checks its mounts again and returns the new descriptor.
struct UsbHold {
    void* user = nullptr;
    void (*release)(void* user) = nullptr;
    int (*take)(void* user) = nullptr;
};

// From the wipe on: table, kernel partition, format, files, boot code,
// flush. The disk is the caller's, opened for writing and held.
void write_bootable_usb(UsbDisk& disk, const UsbHold& hold, ImageProject& project, const UsbPlan& plan,
                        Progress& progress);

}  // namespace qvx
