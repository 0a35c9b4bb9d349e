/*
 * Turns small text files below the sysfs root into disk, partition and device records. Lookups by
 * name or number build a path from system_roots().sys, resolve its links to the device's own
 * folder and read the attributes there. A missing or malformed "dev" file makes a lookup return
 * none, while other attributes fall back to defaults such as 0 or a 512-byte sector. Nothing is
 * cached, so two calls can differ when a device comes or goes between them.
 */
#include "sysfs_disks.h"

#include "system_roots.h"

#include "../platform/os_dir.h"
#include "../platform/os_file.h"
#include "../platform/os_kernel_files.h"

#include <algorithm>
#include <limits>

namespace qvx {

namespace {

// Every file read here is a line of the kernel's; a larger one is not.
constexpr size_t kKernelTextLimit = 64 * 1024;

// Strict decimal: a sign, a space or a line break makes it none, so callers strip the text first.
// Twenty digits is the length of the largest 64-bit value.
std::optional<uint64_t> parse_unsigned(const std::string& text) {
    if (text.empty() || text.size() > 20) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tested before the multiplication, because unsigned overflow would wrap silently. With
        // value 1844674407370955161 a digit 5 still fits exactly, and a digit 6 is refused.
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// A path without a slash is its own last name; one ending in a slash gives an empty name.
std::string last_name(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "/a/b" gives "/a"; "/a" and a bare name both give "/", never an empty string.
std::string parent_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool exists(const std::string& path) {
    os::PathInfo info;
    return os::path_info(path.c_str(), false, &info) == 0;
}

std::optional<std::string> resolved(const std::string& path) {
    std::string out;
    if (os::real_path(path, &out) != 0) return std::nullopt;
    return out;
}

// Bytes from a count of the 512-byte units sysfs always counts in, whatever
// the device's own sector size.
int64_t bytes_of_units(const std::string& text) {
    const std::optional<uint64_t> units = parse_unsigned(text);
    // The bound keeps the product within int64_t. Unreadable or oversized text gives 0, so a size
    // of 0 can also mean unknown; "2048" gives 1048576.
    if (!units || *units > static_cast<uint64_t>(std::numeric_limits<int64_t>::max() / 512)) return 0;
    return static_cast<int64_t>(*units * 512);
}

// Sorting makes the order repeatable, but it goes by bytes: "sdb10" comes before "sdb2". A failed
// listing is not reported to the caller.
std::vector<std::string> entry_names(const std::string& folder) {
    std::vector<os::DirEntry> entries;
    os::list_dir(folder.c_str(), &entries);
    std::vector<std::string> names;
    names.reserve(entries.size());
    for (os::DirEntry& entry : entries) names.push_back(std::move(entry.name));
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<SysPartition> partitions_in(const std::string& folder) {
    std::vector<SysPartition> partitions;
    for (const std::string& name : entry_names(folder)) {
        const std::string inner = folder + "/" + name;
        // A disk's folder also holds entries such as "queue"; only a partition's folder has a
        // "partition" file.
        if (!exists(inner + "/partition")) continue;
        std::optional<DeviceNumber> number = parse_device_number(read_kernel_text(inner + "/dev"));
        // Without a number the partition cannot be identified, so it is left out and the others
        // are kept.
        if (!number) continue;
        SysPartition partition;
        partition.name = name;
        partition.device = *number;
        partition.offset = bytes_of_units(read_kernel_text(inner + "/start"));
        partition.length = bytes_of_units(read_kernel_text(inner + "/size"));
        partitions.push_back(std::move(partition));
    }
    return partitions;
}

std::optional<SysDevice> device_in(const std::string& folder) {
    std::optional<DeviceNumber> number = parse_device_number(read_kernel_text(folder + "/dev"));
    if (!number) return std::nullopt;
    SysDevice device;
    device.name = last_name(folder);
    device.folder = folder;
    device.device = *number;
    // A partition's folder lies directly inside its disk's: ".../sdb/sdb1" gives "sdb". A device
    // without a "partition" file is its own disk.
    device.disk = exists(folder + "/partition") ? last_name(parent_of(folder)) : device.name;
    return device;
}

}  // namespace

// A failed read and an empty file look the same here. The numeric parsers turn both into none, so
// callers need no separate error path.
std::string read_kernel_text(const std::string& path) {
    std::string text;
    if (os::read_text_file(path, kKernelTextLimit, &text) != 0) return {};
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

std::optional<DeviceNumber> parse_device_number(const std::string& text) {
    // Splits at the first colon: "8:17" gives major 8 and minor 17. A second colon stays in the
    // minor part, which parse_unsigned then refuses.
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return std::nullopt;
    std::optional<uint64_t> major = parse_unsigned(text.substr(0, colon));
    std::optional<uint64_t> minor = parse_unsigned(text.substr(colon + 1));
    if (!major || !minor || *major > UINT32_MAX || *minor > UINT32_MAX) return std::nullopt;
    return DeviceNumber{static_cast<uint32_t>(*major), static_cast<uint32_t>(*minor)};
}

bool is_disk_kind(const std::string& name) {
    // These are prefixes, so "sr" covers "sr0" and "md" covers "md127". "zram" needs its own entry
    // because "ram" does not match its start. Loop devices are not listed and so count as disks.
    static const char* const kNotDisks[] = {"zram", "ram", "dm-", "md", "sr"};
    if (name.empty() || name[0] == '.') return false;
    return std::none_of(std::begin(kNotDisks), std::end(kNotDisks),
                        [&](const char* prefix) { return name.starts_with(prefix); });
}

std::vector<std::string> disk_names() {
    std::vector<std::string> names = entry_names(system_roots().sys + "/block");
    std::erase_if(names, [](const std::string& name) { return !is_disk_kind(name); });
    return names;
}

std::optional<SysDisk> read_sys_disk(const std::string& name) {
    // A slash would let the name reach outside the block folder. The kind is not tested here: a
    // caller that wants only writable disks applies is_disk_kind or takes names from disk_names.
    if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
    // Resolved once, so that all attributes below are read from the same folder.
    std::optional<std::string> folder = resolved(system_roots().sys + "/block/" + name);
    if (!folder) return std::nullopt;
    std::optional<DeviceNumber> number = parse_device_number(read_kernel_text(*folder + "/dev"));
    if (!number) return std::nullopt;
    SysDisk disk;
    disk.name = name;
    disk.device = *number;
    disk.folder = *folder;
    disk.sequence = sequence_in(*folder);
    disk.size = bytes_of_units(read_kernel_text(*folder + "/size"));
    std::optional<uint64_t> sector = parse_unsigned(read_kernel_text(*folder + "/queue/logical_block_size"));
    // A missing or implausible sector size leaves the default of 512, so later divisions by it
    // cannot meet a zero.
    if (sector && *sector >= 512 && *sector <= 65536) disk.logical_sector_size = static_cast<int32_t>(*sector);
    disk.removable = read_kernel_text(*folder + "/removable") == "1";
    disk.partitions = partitions_in(*folder);
    return disk;
}

std::optional<SysDisk> find_disk_by_sequence(uint64_t sequence) {
    // Zero is what sequence_in returns for a disk without a diskseq, so searching for it would
    // match an unrelated disk.
    if (sequence == 0) return std::nullopt;
    for (const std::string& name : disk_names()) {
        std::optional<std::string> folder = resolved(system_roots().sys + "/block/" + name);
        // Only diskseq is read for each candidate; the full record with its partitions is built
        // for the match alone.
        if (folder && sequence_in(*folder) == sequence) return read_sys_disk(name);
    }
    return std::nullopt;
}

std::optional<SysDevice> sys_device(DeviceNumber number) {
    const std::string link =
        system_roots().sys + "/dev/block/" + std::to_string(number.major) + ":" + std::to_string(number.minor);
    std::optional<std::string> folder = resolved(link);
    if (!folder) return std::nullopt;
    return device_in(*folder);
}

std::optional<SysDevice> sys_device_named(const std::string& name) {
    // Here "." and ".." would resolve to the class folder or its parent instead of a device.
    // Unlike <sys>/block, this folder lists partitions beside whole disks, so "sdb1" is found
    // directly.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return std::nullopt;
    std::optional<std::string> folder = resolved(system_roots().sys + "/class/block/" + name);
    if (!folder) return std::nullopt;
    return device_in(*folder);
}

// One level only: to reach the disks under a stack of mapped devices, look each name up with
// sys_device_named and ask again.
std::vector<std::string> device_slaves(const SysDevice& device) { return entry_names(device.folder + "/slaves"); }

std::vector<std::string> device_holders(const SysDevice& device) { return entry_names(device.folder + "/holders"); }

std::string loop_backing_file(const std::string& disk_name) {
    if (!disk_name.starts_with("loop")) return {};
    return read_kernel_text(system_roots().sys + "/block/" + disk_name + "/loop/backing_file");
}

std::vector<std::string> btrfs_members(const std::string& device_name) {
    const std::string root = system_roots().sys + "/fs/btrfs";
    std::vector<std::string> members;
    for (const std::string& fs : entry_names(root)) {
        std::vector<std::string> devices = entry_names(root + "/" + fs + "/devices");
        // A file system that lacks the device adds nothing, so the result is empty for a device
        // outside btrfs and holds just its own name for a single-device file system.
        if (std::find(devices.begin(), devices.end(), device_name) == devices.end()) continue;
        members.insert(members.end(), devices.begin(), devices.end());
    }
    return members;
}

// Takes a whole disk's resolved folder.
uint64_t sequence_in(const std::string& folder) {
    return parse_unsigned(read_kernel_text(folder + "/diskseq")).value_or(0);
}

std::optional<DeviceNumber> device_of_node(const std::string& path) {
    // Only a path can name a device node: a FUSE mount's source is any text
    // its owner chose.
    if (path.empty() || path[0] != '/') return std::nullopt;
    // The name is first taken from the path as written and is kept if the link below cannot be
    // resolved. With stat_files off it is the only clue, and the path itself is never opened.
    std::string name = last_name(path);
    if (system_roots().stat_files) {
        DeviceNumber number;
        if (os::device_node_number(path.c_str(), &number) == 0) return number;
        // A link such as /dev/mapper/root names its device by its target.
        if (std::optional<std::string> target = resolved(path)) name = last_name(*target);
    }
    // Reached when the node gave no number. A link to "/dev/dm-0" is looked up as "dm-0", and the
    // number comes from sysfs.
    std::optional<SysDevice> device = sys_device_named(name);
    if (!device) return std::nullopt;
    return device->device;
}

}  // namespace qvx
