// The physical disks a user may write an image onto, with what the window
// shows of each.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvx {

// The storage bus numbers the records carry, as the system that the disk
// records were first made for counts them.
enum class DiskBus : int32_t {
    Unknown = 0,
    Scsi = 1,
    Usb = 7,
    Sata = 11,
    Sd = 12,
    Mmc = 13,
    FileBacked = 15,  // a loop device
    Nvme = 17,
};

enum class PartitionStyle : int32_t { Mbr = 0, Gpt = 1, Raw = 2 };

// One disk of the listing; the interface copies it into its record.
struct DiskInfo {
    int32_t number = 0;  // the kernel's diskseq
    bool removable = false;
    DiskBus bus = DiskBus::Unknown;
    bool is_protected = false;
    int64_t size = 0;
    int32_t bytes_per_sector = 512;
    PartitionStyle partition_style = PartitionStyle::Raw;
    std::u16string mounts;  // mount points of its file systems, joined by "; "
    std::u16string model;   // vendor and product, or "Disk " and the number
    std::u16string device;  // "/dev/sdb"
};

// Every disk that qualifies, ordered by number: with `all` every disk,
// otherwise removable disks and disks on the USB, SD or MMC bus, never
// loop devices. A disk of size 0, without a diskseq or with one above
// 2^31-1 (which no record could carry) is left out. Never fails: a disk
// that cannot be looked at is left out.
std::vector<DiskInfo> list_disks(bool all);

// The table style at the disk's start: GPT when LBA 1 holds the "EFI PART"
// header, MBR when LBA 0 ends in 55 AA, else Raw, also when the disk cannot
// be read.
PartitionStyle read_partition_style(const std::string& device_path, int32_t sector_size);

}  // namespace qvx
