// What the bootable USB maker checks before the first byte of the disk
// changes: the options, the names of the whole tree, file sizes, labels
// and the space the tree takes on the chosen file system.
#pragma once

#include "partition_table.h"
#include "usb_tools.h"

#include <cstdint>
#include <string>

namespace qvx {

class ImageProject;

// The interface's options as the maker reads them.
struct UsbOptions {
    PartitionScheme scheme = PartitionScheme::Mbr;
    UsbFileSystem file_system = UsbFileSystem::Fat32;
    bool bios_boot_code = false;
    std::u16string label;
};

// partitionScheme 1 is GPT and anything else MBR; fileSystem 0 FAT32, 1
// NTFS, anything else exFAT; a null label is empty.
UsbOptions usb_options(int32_t partition_scheme, int32_t file_system, int32_t bios_boot_code, const char16_t* label);

// The options' label trimmed, or the project's label when that is empty.
std::u16string effective_label(const UsbOptions& options, const ImageProject& project);

// The longest path a file may have on the stick, "\" and all: Windows
// reads at most 260 units with the drive, its colon and the final NUL.
constexpr size_t kMaxUsbPathUnits = 257;

// Every name below the root must pass is_valid_name (-5), every path must
// fit kMaxUsbPathUnits (-5), and no two names of one folder may be equal
// ignoring case (-9), as all three file systems are read on the systems
// that matter to a boot stick.
void check_usb_tree(const ImageProject& project);

// FAT32 keeps files below 4 GiB: -10 naming the first largest file.
void check_fat32_file_sizes(const ImageProject& project);

// The bytes the tree takes on the file system at the cluster size: files
// rounded up to clusters, each folder's entries in whole clusters (the
// root's included).
int64_t usb_tree_bytes(const ImageProject& project, UsbFileSystem fs, int64_t cluster_size);

// NTFS and exFAT as their formatters lay out a partition of that length:
// the cluster size they choose and a floor under the room left for files.
struct UsbVolumeSpace {
    int64_t cluster_size = 0;
    int64_t capacity = 0;
};
UsbVolumeSpace estimate_volume_space(UsbFileSystem fs, int64_t partition_length);

// -10 "The files (%s) do not fit on the disk (%s).": the disk has less than
// the tree's bytes and 64 MiB of room.
void check_usb_room(int64_t disk_size, int64_t file_bytes);
// The same refusal also when the file system holds less than the tree
// takes on it.
void check_usb_space(int64_t disk_size, int64_t file_bytes, int64_t needed, int64_t capacity);

}  // namespace qvx
