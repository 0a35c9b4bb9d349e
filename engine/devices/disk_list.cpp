/*
 * Builds the disk listing from sysfs, the mount table and the first two sectors of each device.
 * The protected set and the mount table are taken once before the loop, so all records of one
 * listing are judged by the same snapshot. Each disk is first tested for a usable number and size,
 * then for its bus, and only a disk that passes is opened and described. Nothing is kept between
 * calls.
 */
#include "disk_list.h"

#include "disk_mounts.h"
#include "disk_protection.h"
#include "sysfs_disks.h"
#include "system_roots.h"

#include "../core/format.h"
#include "../core/text.h"
#include "../platform/os_block.h"
#include "../platform/os_file.h"
#include "../platform/os_kernel_files.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

namespace qvx {

namespace {

// Has no terminating zero, so its sizeof is exactly the 8 bytes to compare.
constexpr char kGptSignature[8] = {'E', 'F', 'I', ' ', 'P', 'A', 'R', 'T'};

// Splits what follows the root into its names and drops empty ones: "/sys/devices/pci0/usb1" below
// "/sys" gives "devices", "pci0" and "usb1". A folder outside the root is split whole.
std::vector<std::string> components_below(const std::string& folder, const std::string& root) {
    std::string rest = folder.starts_with(root) ? folder.substr(root.size()) : folder;
    std::vector<std::string> parts;
    size_t start = 0;
    while (start < rest.size()) {
        size_t end = rest.find('/', start);
        if (end == std::string::npos) end = rest.size();
        if (end > start) parts.push_back(rest.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The bus from the way sysfs reaches the disk: a USB card reader is a USB
// disk, an SD card in a built-in slot hangs below an mmc host.
DiskBus bus_of(const SysDisk& disk) {
    if (disk.name.starts_with("loop")) return DiskBus::FileBacked;
    std::string sys_root;
    if (os::real_path(system_roots().sys, &sys_root) != 0) sys_root = system_roots().sys;
    // The root's own names must not take part in the match: under a fake root such as
    // "/home/usbtest/sys", "usbtest" would turn every disk into a USB disk.
    const std::vector<std::string> parts = components_below(disk.folder, sys_root);
    auto passes = [&](const char* prefix) {
        return std::any_of(parts.begin(), parts.end(), [&](const std::string& p) { return p.starts_with(prefix); });
    };
    // The first match wins, so the order matters. USB and SATA disks are driven through the SCSI
    // layer and also have a "host" folder on their way, as in "usb2/.../host6", so "host" is tried
    // last.
    if (passes("usb")) return DiskBus::Usb;
    // Both card kinds hang below the same kind of host, and the type file tells them apart;
    // anything but "MMC" counts as SD.
    if (passes("mmc")) return read_kernel_text(disk.folder + "/device/type") == "MMC" ? DiskBus::Mmc : DiskBus::Sd;
    if (passes("nvme")) return DiskBus::Nvme;
    if (passes("ata")) return DiskBus::Sata;
    if (passes("host")) return DiskBus::Scsi;
    return DiskBus::Unknown;
}

std::u16string model_of(const SysDisk& disk) {
    const std::string device = disk.folder + "/device/";
    std::string product = read_kernel_text(device + "model");
    // SD and MMC cards name themselves in "name".
    if (product.empty()) product = read_kernel_text(device + "name");
    std::string vendor = read_kernel_text(device + "vendor");
    // Virtio disks give their bus's vendor number here, not a name.
    if (vendor.starts_with("0x")) vendor.clear();
    // Trimming removes the joining space when vendor or product is missing. With both missing the
    // text is empty, and the listing puts the disk's number in its place.
    return trim_spaces(utf8_to_wide(vendor + " " + product));
}

std::u16string mounts_text(const SysDisk& disk, const std::vector<MountRecord>& table) {
    std::vector<std::string> points;
    for (const DiskMount& mount : disk_mounts(disk, table)) {
        // Several mounts can be stacked on one point, which is shown once, at its first place in
        // the table.
        if (std::find(points.begin(), points.end(), mount.record.mount_point) == points.end())
            points.push_back(mount.record.mount_point);
    }
    std::u16string text;
    for (const std::string& point : points) {
        if (!text.empty()) text += u"; ";
        text += native_to_path(point);
    }
    return text;
}

bool qualifies(const DiskInfo& disk, bool all) {
    if (all) return true;
    // Tested before the removable flag, so a loop device that reports itself removable still stays
    // out.
    if (disk.bus == DiskBus::FileBacked) return false;
    return disk.removable || disk.bus == DiskBus::Usb || disk.bus == DiskBus::Sd || disk.bus == DiskBus::Mmc;
}

}  // namespace

PartitionStyle read_partition_style(const std::string& device_path, int32_t sector_size) {
    // The limits keep the buffer between 1 KiB and 128 KiB and make sure that bytes 510 and 511
    // exist.
    if (sector_size < 512 || sector_size > 65536) return PartitionStyle::Raw;
    int fd = -1;
    // Tests stand files in for the disks of a fake system.
    if (os::open_block_device(device_path.c_str(), os::kBlockRead | os::kBlockAllowFile, &fd) != 0)
        return PartitionStyle::Raw;
    // Two sectors cover LBA 0 and LBA 1. The second starts at byte 512 or 4096, depending on the
    // sector size, so a wrong size would miss the GPT header.
    const auto length = static_cast<size_t>(sector_size) * 2;
    auto bytes = std::make_unique<unsigned char[]>(length);
    size_t done = 0;
    // One read may return fewer bytes than asked for, so the rest is requested again; 0 bytes mean
    // the device ended.
    while (done < length) {
        size_t got = 0;
        if (os::read_some_at(fd, bytes.get() + done, length - done, static_cast<int64_t>(done), &got) != 0 || got == 0)
            break;
        done += got;
    }
    os::close_fd(fd);
    if (done < length) return PartitionStyle::Raw;
    // GPT is tested first, because a GPT disk normally carries a protective MBR that also ends in
    // 55 AA and would pass for a plain MBR.
    if (std::memcmp(bytes.get() + sector_size, kGptSignature, sizeof kGptSignature) == 0) return PartitionStyle::Gpt;
    if (bytes[510] == 0x55 && bytes[511] == 0xAA) return PartitionStyle::Mbr;
    return PartitionStyle::Raw;
}

std::vector<DiskInfo> list_disks(bool all) {
    const DiskSet protected_set = protected_disks(u"");
    const std::vector<MountRecord> table = read_mount_table();
    std::vector<DiskInfo> disks;
    for (const std::string& name : disk_names()) {
        std::optional<SysDisk> disk = read_sys_disk(name);
        // The upper limit has to be checked before the cast to 32 bits below.
        if (!disk || disk->size <= 0 || disk->sequence == 0 ||
            disk->sequence > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
            continue;
        DiskInfo info;
        info.number = static_cast<int32_t>(disk->sequence);
        info.removable = disk->removable;
        info.bus = bus_of(*disk);
        // Placed before the steps that open the device, so a disk that will not be listed is not
        // read here.
        if (!qualifies(info, all)) continue;
        info.is_protected = protected_set.count(info.number) != 0;
        info.size = disk->size;
        info.bytes_per_sector = disk->logical_sector_size;
        info.device = native_to_path(system_roots().dev + "/" + name);
        info.partition_style = read_partition_style(system_roots().dev + "/" + name, disk->logical_sector_size);
        info.mounts = mounts_text(*disk, table);
        info.model = model_of(*disk);
        if (info.model.empty()) info.model = format_text(u"Disk %d", info.number);
        disks.push_back(std::move(info));
    }
    std::sort(disks.begin(), disks.end(), [](const DiskInfo& a, const DiskInfo& b) { return a.number < b.number; });
    return disks;
}

}  // namespace qvx
