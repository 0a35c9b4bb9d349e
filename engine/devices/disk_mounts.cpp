/*
 * Ties entries of the mount table to a disk by device number. The numbers of the disk and its
 * partitions are collected, then those of the devices stacked on them, and each mount is looked up
 * in the first group before the second. The caller passes the table in, so several questions can
 * be answered from one reading, while the stacked devices are walked again on each call.
 */
#include "disk_mounts.h"

#include "system_roots.h"

#include "../platform/os_mounts.h"

#include <algorithm>
#include <map>

namespace qvx {

namespace {

// Guards against a loop in a damaged or hostile sysfs tree.
constexpr int kMaxHolderDepth = 8;

// Climbs depth first from a device to what is built on it: with a mapped dm-0 on sda2 and dm-1 on
// dm-0, starting at sda2 finds both.
void add_holders(const std::string& name, int depth, std::map<DeviceNumber, std::string>& found) {
    if (depth > kMaxHolderDepth) return;
    std::optional<SysDevice> device = sys_device_named(name);
    if (!device) return;
    for (const std::string& holder : device_holders(*device)) {
        std::optional<SysDevice> built = sys_device_named(holder);
        // A device already in the map is not climbed again, as when a RAID device uses two
        // partitions of the same disk.
        if (!built || !found.emplace(built->device, holder).second) continue;
        add_holders(holder, depth + 1, found);
    }
}

std::map<DeviceNumber, std::string> holders_of(const SysDisk& disk) {
    std::map<DeviceNumber, std::string> holders;
    add_holders(disk.name, 0, holders);
    for (const SysPartition& partition : disk.partitions) add_holders(partition.name, 0, holders);
    return holders;
}

}  // namespace

bool is_fuse_type(const std::string& fs_type) {
    // The dot matters: without it "fusectl", the kernel's control file system, would count as
    // FUSE.
    return fs_type == "fuse" || fs_type == "fuseblk" || fs_type.starts_with("fuse.");
}

std::vector<MountRecord> read_mount_table() {
    std::string text;
    if (os::read_mountinfo(system_roots().proc, &text) != 0) return {};
    return parse_mountinfo(text);
}

std::vector<std::string> disk_holders(const SysDisk& disk) {
    std::vector<std::string> names;
    for (const auto& [device, name] : holders_of(disk)) names.push_back(name);
    return names;
}

std::vector<DeviceNumber> disk_devices(const SysDisk& disk) {
    std::vector<DeviceNumber> devices{disk.device};
    for (const SysPartition& partition : disk.partitions) devices.push_back(partition.device);
    return devices;
}

std::vector<DiskMount> disk_mounts(const SysDisk& disk, const std::vector<MountRecord>& table) {
    const std::vector<DeviceNumber> own = disk_devices(disk);
    const std::map<DeviceNumber, std::string> holders = holders_of(disk);

    std::vector<DiskMount> mounts;
    for (const MountRecord& record : table) {
        // fuseblk names its device in the number, other FUSE mounts and
        // btrfs (an anonymous device) only in the source field.
        std::optional<DeviceNumber> device = DeviceNumber{record.major, record.minor};
        // A btrfs mount may show 0:35 with source "/dev/sda2"; the node then supplies the real
        // number, such as 8:2.
        if (device->major == 0) device = device_of_node(record.source);
        if (!device) continue;
        const DiskMountKind kind = is_fuse_type(record.fs_type) ? DiskMountKind::Fuse : DiskMountKind::Kernel;
        if (std::find(own.begin(), own.end(), *device) != own.end()) {
            mounts.push_back(DiskMount{record, kind});
        } else if (holders.count(*device)) {
            // Even a FUSE file system is marked Holder here, because the stacked device is what
            // keeps the disk.
            mounts.push_back(DiskMount{record, DiskMountKind::Holder});
        }
    }
    return mounts;
}

}  // namespace qvx
