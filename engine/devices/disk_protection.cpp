/*
 * Finds the disks that a path, a mount or a device rests on, and refuses to overwrite those the
 * running system needs. A path leads to its mount, a mount to its device, and a device to its
 * disk, to the devices below it and, for a loop device, to the path of the backing file, where the
 * walk starts again. Each disk reached enters the set by its diskseq. Records of what was visited
 * and a depth limit end the walk. A lookup that fails adds nothing and raises no error.
 */
#include "disk_protection.h"

#include "disk_mounts.h"
#include "sysfs_disks.h"
#include "system_roots.h"

#include "../core/error.h"
#include "../core/paths.h"
#include "../core/text.h"
#include "../platform/os_file.h"
#include "../platform/os_kernel_files.h"

#include <limits>
#include <optional>
#include <string_view>

namespace qvx {

namespace {

// Links from one device to the next can only go so deep; a loop in a
// damaged or hostile tree ends here.
constexpr int kMaxDepth = 8;

// Each of these may be a mount of its own. One that does not exist is judged by its nearest
// existing parent, here usually the root.
const char* const kSystemFolders[] = {"/", "/usr", "/boot", "/boot/efi", "/efi"};

// Avoids a doubled slash, so "/" and "usr" give "/usr". The folder must not be empty, as its last
// character is read.
std::string join(const std::string& folder, const std::string& name) {
    if (name.empty()) return folder;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Where a path lies: its nearest existing folder (or itself), with every
// link resolved, and the full path under that.
struct PlacedPath {
    std::string existing;
    std::string full;
};

PlacedPath place(std::string path) {
    // The kernel and absolute_path give absolute paths; anything else can
    // only be judged by the root.
    if (path.empty() || path[0] != '/') return PlacedPath{"/", "/"};
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    std::string tail;
    // Strips one name per round until the rest resolves, at the latest at "/". For
    // "/data/new/a.img", where only "/data" exists and links to "/mnt/d", two rounds move
    // "new/a.img" into the tail; the result is "/mnt/d" as existing and "/mnt/d/new/a.img" as
    // full.
    for (;;) {
        std::string real;
        if (os::real_path(path, &real) == 0) return PlacedPath{real, join(real, tail)};
        if (path == "/") return PlacedPath{"/", join("/", tail)};
        const size_t slash = path.rfind('/');
        const std::string name = path.substr(slash + 1);
        tail = tail.empty() ? name : name + "/" + tail;
        path = slash == 0 ? std::string("/") : path.substr(0, slash);
    }
}

bool lies_under(const std::string& path, const std::string& mount_point) {
    if (mount_point == "/") return true;
    // The slash test keeps "/mnt/data2" from lying under "/mnt/data".
    return path == mount_point || (path.starts_with(mount_point) && path[mount_point.size()] == '/');
}

// The kernel appends this mark to the path of a file that was unlinked while in use. Left on, it
// would be taken for part of the file name.
std::string without_deleted_mark(std::string path) {
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
    return path;
}

// Walks from any number of starting points into one set, which belongs to the caller and must
// outlive the resolver. The mount table is read once at construction, and the visited records are
// shared by all starting points, so their order does not change which devices are known as mounts.
class Resolver {
public:
    explicit Resolver(DiskSet& found) : found_(found), table_(read_mount_table()) {}

    void device(DeviceNumber number, int depth) {
        // Depth is tested first, so a device turned away for depth is not marked as seen and can
        // still be reached by a shorter way.
        if (depth > kMaxDepth || !seen_devices_.insert(number).second) return;
        std::optional<SysDevice> device = sys_device(number);
        if (!device) return;
        // A partition has no sequence of its own to add: for sda2 the number comes from the folder
        // of sda. A whole disk names itself.
        std::optional<SysDevice> whole = device->disk == device->name ? device : sys_device_named(device->disk);
        if (!whole) return;
        add_sequence(sequence_in(whole->folder));
        slaves_of(*device, depth);
        // For a partition of a stacked device, such as md0p1, the devices below are listed at the
        // whole device md0, so both are asked.
        if (whole->name != device->name) slaves_of(*whole, depth);
        const std::string backing = loop_backing_file(whole->name);
        // The file behind a loop device lies on another file system, whose disks are needed just
        // as much.
        if (!backing.empty()) path(without_deleted_mark(backing), depth + 1);
    }

    void path(const std::string& native, int depth) {
        if (depth > kMaxDepth || native.empty()) return;
        const PlacedPath placed = place(native);
        // Compared by the resolved path, so two spellings or links to one place are followed once.
        if (!seen_paths_.insert(placed.full).second) return;
        if (const MountRecord* record = mount_of(placed.full)) mount(*record, depth);
        // A second way to the disk, by asking the file system for the device of the nearest
        // existing folder. An anonymous number with major 0 names no disk, but the table's records
        // with the same number lead on to their source.
        if (system_roots().stat_files) {
            DeviceNumber number;
            if (os::device_of_path(placed.existing.c_str(), &number) == 0) {
                if (number.major != 0) device(number, depth + 1);
                for (const MountRecord& record : table_)
                    if (record.major == number.major && record.minor == number.minor) mount(record, depth);
            }
        }
        // Looks the other way too: when this path is an image attached as a loop device, that loop
        // disk is added as well.
        loops_backed_by(placed);
    }

    void mount(const MountRecord& record, int depth) {
        // A nonzero major is a real block device; with major 0, as for btrfs, only the source
        // field can lead to one.
        if (record.major != 0) {
            device(DeviceNumber{record.major, record.minor}, depth + 1);
            return;
        }
        std::optional<DeviceNumber> source = device_of_node(record.source);
        if (source) {
            device(*source, depth + 1);
            // A btrfs file system can span several devices while its source names just one, so the
            // other members are followed as well.
            if (record.fs_type == "btrfs") btrfs_devices(*source, depth + 1);
        } else if (is_fuse_type(record.fs_type) && record.source.starts_with("/")) {
            // A FUSE file system read from an image file lives on the
            // image's disk.
            path(record.source, depth + 1);
        }
    }

private:
    // Goes down one level, from a mapped or RAID device to the devices it is built on; the
    // recursion covers the levels below.
    void slaves_of(const SysDevice& upper, int depth) {
        for (const std::string& slave : device_slaves(upper)) {
            if (std::optional<SysDevice> below = sys_device_named(slave)) device(below->device, depth + 1);
        }
    }

    void add_sequence(uint64_t sequence) {
        // 0 stands for no diskseq. The upper limit keeps the cast to a signed number from turning
        // negative.
        if (sequence != 0 && sequence <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            found_.insert(static_cast<int64_t>(sequence));
    }

    // The longest mount point over the path; of several at one point the
    // last mounted, which covers the others.
    const MountRecord* mount_of(const std::string& full) const {
        // Stays null when no mount point covers the path, as with an empty table.
        const MountRecord* best = nullptr;
        for (const MountRecord& record : table_) {
            if (!lies_under(full, record.mount_point)) continue;
            if (!best || record.mount_point.size() >= best->mount_point.size()) best = &record;
        }
        return best;
    }

    void btrfs_devices(DeviceNumber source, int depth) {
        std::optional<SysDevice> device = sys_device(source);
        if (!device) return;
        for (const std::string& member : btrfs_members(device->name)) {
            // The source itself may come up again among the members; device() drops it as already
            // seen.
            if (std::optional<SysDevice> other = sys_device_named(member)) this->device(other->device, depth);
        }
    }

    // A loop device and the file behind it, looked up once for all the
    // paths of one resolver.
    struct LoopBacking {
        std::string name;
        std::string backing;
        bool known = false;  // identity holds the backing file's
        os::FileIdentity identity{};
    };

    // The optional tells "not looked yet" from "looked and found none", so a system without loop
    // devices is not searched again for each path.
    const std::vector<LoopBacking>& loops() {
        if (loops_) return *loops_;
        loops_.emplace();
        for (const std::string& name : disk_names()) {
            LoopBacking loop{name, loop_backing_file(name)};
            if (loop.backing.empty()) continue;
            os::PathInfo info;
            if (system_roots().stat_files && os::path_info(loop.backing.c_str(), true, &info) == 0) {
                loop.known = true;
                loop.identity = info.identity;
            }
            loops_->push_back(std::move(loop));
        }
        return *loops_;
    }

    void loops_backed_by(const PlacedPath& placed) {
        // Equal paths mean that no name had to be stripped, so the path itself exists and its
        // identity can be read.
        const bool exists = placed.full == placed.existing;
        os::PathInfo target;
        const bool known = exists && system_roots().stat_files &&
                           os::path_info(placed.full.c_str(), true, &target) == 0 && target.is_regular;
        for (const LoopBacking& loop : loops()) {
            // The path comparison works without touching the file; the identity also catches a
            // hard link or another mount of the same file.
            const bool same =
                loop.backing == placed.full || (known && loop.known && loop.identity == target.identity);
            if (!same) continue;
            // Adds only the loop disk's own number, since the disks below the file are found by
            // path().
            if (std::optional<SysDisk> disk = read_sys_disk(loop.name)) add_sequence(disk->sequence);
        }
    }

    DiskSet& found_;
    std::vector<MountRecord> table_;
    std::set<DeviceNumber> seen_devices_;
    std::set<std::string> seen_paths_;
    std::optional<std::vector<LoopBacking>> loops_;
};

std::string native_absolute(const std::u16string& path) { return path_to_native(absolute_path(path)); }

void add_swap_areas(Resolver& resolver) {
    // "Filename Type Size Used Priority", the file name escaped as in the
    // mount table.
    const std::string text = read_kernel_text(system_roots().proc + "/swaps");
    // The first newline ends the heading, so the walk begins with the first real entry. In each
    // round start is the newline before the line.
    size_t start = text.find('\n');
    while (start != std::string::npos && start < text.size()) {
        const size_t end = std::min(text.find('\n', start + 1), text.size());
        const std::string line = text.substr(start + 1, end - start - 1);
        // The name is cut off before it is unescaped, because a space within it is still written
        // as an octal escape and would otherwise end it early.
        const size_t gap = line.find_first_of(" \t");
        const std::string name = unescape_mount_field(line.substr(0, gap));
        // A swap partition is followed as a device, a swap file through the folder it lies in.
        if (std::optional<DeviceNumber> device = device_of_node(name)) resolver.device(*device, 0);
        else if (name.starts_with("/")) resolver.path(without_deleted_mark(name), 0);
        start = end < text.size() ? end : std::string::npos;
    }
}

void add_resume_device(Resolver& resolver) {
    std::optional<DeviceNumber> device = parse_device_number(read_kernel_text(system_roots().sys + "/power/resume"));
    // 0:0 means that no resume device is set.
    if (device && (device->major != 0 || device->minor != 0)) resolver.device(*device, 0);
}

}  // namespace

// Gathers the system folders, the running program, the temp folder, swap and the resume device,
// plus the caller's path if there is one. One resolver serves them all, so what they share is
// walked once.
DiskSet protected_disks(const std::u16string& extra_path) {
    DiskSet set;
    Resolver resolver(set);
    for (const char* folder : kSystemFolders) resolver.path(folder, 0);
    std::string program;
    if (os::read_link(system_roots().proc + "/self/exe", &program) == 0)
        resolver.path(without_deleted_mark(program), 0);
    resolver.path(path_to_native(temp_dir()), 0);
    add_swap_areas(resolver);
    add_resume_device(resolver);
    if (!extra_path.empty()) resolver.path(native_absolute(extra_path), 0);
    return set;
}

void refuse_protected_disk(int32_t number, const std::u16string& extra_path) {
    // The number is the diskseq, the same one the listing reports, and the set is worked out anew
    // on each call.
    if (!protected_disks(extra_path).count(number)) return;
    throw_error(ErrorCode::AccessDenied,
                localized(u"This disk holds the system, the running program, the temp folder or the source image. "
                          u"It cannot be overwritten.",
                          u"Ổ này chứa hệ thống, chương trình đang chạy, thư mục tạm hoặc chính tệp ảnh nguồn. "
                          u"Không thể ghi đè."));
}

void disks_of_path(const std::u16string& path, DiskSet& set) { disks_of_paths({path}, set); }

// Adds to what the set already holds, and reads the mount table and the loop devices at most once
// for all the paths.
void disks_of_paths(const std::vector<std::u16string>& paths, DiskSet& set) {
    Resolver resolver(set);
    for (const std::u16string& path : paths)
        if (!path.empty()) resolver.path(native_absolute(path), 0);
}

void disks_of_volume(const std::u16string& device_path, DiskSet& set) {
    Resolver resolver(set);
    // Starts at the device and not at a path; when no device number is found, the set stays as it
    // was.
    if (std::optional<DeviceNumber> device = device_of_node(path_to_native(device_path))) resolver.device(*device, 0);
}

}  // namespace qvx
