/*
 * Maps block device nodes to byte ranges on disks, and disks back to their partition nodes. For a
 * node, the device number leads to a device, and a recursive walk goes down through whatever it is
 * built on, adding extents to the caller's vector. The opposite lookup finds a disk by sequence
 * number and names its partitions under the configured dev folder. No state is kept here between
 * calls.
 */
#include "disk_volumes.h"

#include "sysfs_disks.h"
#include "system_roots.h"

#include "../core/text.h"

#include <limits>

namespace qvx {

namespace {

constexpr int kMaxDepth = 8;

// The kernel's sequence has 64 bits but extents carry 32, so a larger value is refused rather than
// cut down to some other disk's number.
bool number_fits(uint64_t sequence) {
    return sequence != 0 && sequence <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
}

// A disk or partition ends the walk; other devices are followed through their slaves, so an array
// over sda1 and sdb1 gives two extents.
void extents_of(const SysDevice& device, int depth, std::vector<DiskExtent>& extents) {
    if (depth > kMaxDepth) return;
    if (is_disk_kind(device.disk)) {
        std::optional<SysDisk> disk = read_sys_disk(device.disk);
        if (!disk || !number_fits(disk->sequence)) return;
        const auto number = static_cast<int32_t>(disk->sequence);
        if (device.name == disk->name) {
            extents.push_back(DiskExtent{number, 0, disk->size});
            return;
        }
        for (const SysPartition& partition : disk->partitions) {
            if (partition.name == device.name)
                extents.push_back(DiskExtent{number, partition.offset, partition.length});
        }
        return;
    }
    for (const std::string& slave : device_slaves(device)) {
        if (std::optional<SysDevice> below = sys_device_named(slave)) extents_of(*below, depth + 1, extents);
    }
}

}  // namespace

bool volume_disk_extents(const std::u16string& device_path, std::vector<DiskExtent>& extents) {
    extents.clear();
    std::optional<DeviceNumber> number = device_of_node(path_to_native(device_path));
    if (!number) return false;
    std::optional<SysDevice> device = sys_device(*number);
    if (!device) return false;
    extents_of(*device, 0, extents);
    return !extents.empty();
}

std::vector<std::u16string> volumes_of_disk(int32_t number) {
    std::vector<std::u16string> volumes;
    if (number <= 0) return volumes;
    std::optional<SysDisk> disk = find_disk_by_sequence(static_cast<uint64_t>(number));
    if (!disk) return volumes;
    for (const SysPartition& partition : disk->partitions)
        volumes.push_back(native_to_path(system_roots().dev + "/" + partition.name));
    return volumes;
}

}  // namespace qvx
