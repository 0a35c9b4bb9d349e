// The kernel's block devices as sysfs describes them: whole disks with
// their partitions, and the links from one device to the devices under it.
#pragma once

#include "../platform/os_block.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qvx {

using DeviceNumber = os::DeviceNumber;

struct SysPartition {
    std::string name;  // "sdb1"
    DeviceNumber device;
    int64_t offset = 0;  // bytes from the start of the disk
    int64_t length = 0;  // bytes
};

struct SysDisk {
    std::string name;  // "sdb", its entry in <sys>/block
    DeviceNumber device;
    uint64_t sequence = 0;  // diskseq; 0 when the kernel gives none
    int64_t size = 0;       // bytes
    int32_t logical_sector_size = 512;
    bool removable = false;
    std::string folder;  // the disk's own folder below <sys>/devices, resolved
    std::vector<SysPartition> partitions;
};

// One block device of any kind: a disk, a partition, a mapped or RAID
// device, a loop device.
struct SysDevice {
    std::string name;    // "sdb1", "dm-0"
    std::string folder;  // resolved
    DeviceNumber device;
    std::string disk;    // the whole disk of a partition, else the name itself
};

// The whole disks a user may write: every entry of <sys>/block but RAM
// disks, compressed swap, mapped, RAID and optical devices, whose data a
// raw write cannot rightly replace.
bool is_disk_kind(const std::string& name);
std::vector<std::string> disk_names();
std::optional<SysDisk> read_sys_disk(const std::string& name);
// The disk of those kinds whose diskseq is the number; none when no disk
// has it (removed, replaced, or a loop device attached again).
std::optional<SysDisk> find_disk_by_sequence(uint64_t sequence);

std::optional<SysDevice> sys_device(DeviceNumber number);
std::optional<SysDevice> sys_device_named(const std::string& name);
// The devices a mapped or RAID device is built on (its slaves), and those
// built on this one (its holders), by name.
std::vector<std::string> device_slaves(const SysDevice& device);
std::vector<std::string> device_holders(const SysDevice& device);
// The backing file of a loop device as the kernel names it; empty for
// anything else.
std::string loop_backing_file(const std::string& disk_name);
// Every device of the btrfs file systems that the named device belongs to
// (one file system may span several), the named one among them.
std::vector<std::string> btrfs_members(const std::string& device_name);
// The diskseq of a whole disk's folder; 0 when the kernel gives none.
uint64_t sequence_in(const std::string& folder);

// The number of the device a node path names ("/dev/sdb1"), looked up in
// the file system when real files may be asked, else by its last name in
// sysfs; none when it names no block device.
std::optional<DeviceNumber> device_of_node(const std::string& path);

// "8:17" as the kernel writes device numbers.
std::optional<DeviceNumber> parse_device_number(const std::string& text);
// A small sysfs or procfs file without its trailing line break; empty when
// it cannot be read.
std::string read_kernel_text(const std::string& path);

}  // namespace qvx
