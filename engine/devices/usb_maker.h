// The bootable USB maker: a stick holding the files of an image project,
// with one partition under MBR or GPT, FAT32, NTFS or exFAT, and BIOS boot
// code for MBR.
#pragma once

#include "../core/progress.h"
#include "fat32_plan.h"
#include "fat32_tree.h"
#include "usb_checks.h"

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
    // FAT32 only: the volume and where each item of the tree goes on it.
    Fat32Plan fat32;
    Fat32Tree fat32_tree;
};

// Every refusal that needs no write: the tree's names, FAT32's file size
// limit, the label, the tools, the partition, the FAT32 volume and the
// space the tree takes. Runs before anything of the disk is unmounted.
UsbPlan plan_usb(const ImageProject& project, const UsbOptions& options, int64_t disk_size, uint32_t sector_size);

// The disk with this number (its diskseq) made into a bootable stick of
// the project's files. Refuses, before anything of the disk is unmounted,
// a protected disk (the project's source image and its data file count),
// a disk that holds files the project takes its content from, and all
// that plan_usb refuses for the disk's geometry; then locks the disk and
// writes it. A failure or a cancel after the wipe leaves a disk that has
// lost its old contents and, for FAT32, no volume that looks whole.
void make_bootable_usb(int32_t number, ImageProject& project, const UsbOptions& options, Progress& progress);

}  // namespace qvx
