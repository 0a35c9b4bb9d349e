/*
 * Tests an image's project tree against the limits of a USB file system and works out the space it
 * needs, throwing at the first refusal. The tree walks start at kRoot and keep pending folders on
 * an explicit stack, so deep trees do not use up the call stack. usb_tree_bytes needs a cluster
 * size, which estimate_volume_space supplies for NTFS and exFAT together with the capacity;
 * check_usb_space compares the two results.
 */
#include "usb_checks.h"

#include "../core/error.h"
#include "../core/format.h"
#include "../core/image_project.h"
#include "../core/text.h"

#include <unordered_set>
#include <vector>

namespace qvx {

namespace {

constexpr int32_t kRoot = 1;
constexpr int64_t kMiB = int64_t{1} << 20;

// For non-negative values and a positive unit: 4097 with unit 4096 gives 8192, and 0 stays 0.
int64_t round_up(int64_t value, int64_t unit) { return (value + unit - 1) / unit * unit; }

// Bytes of one folder entry: FAT32 writes a long name beside every short
// one (13 units per slot), exFAT a file, a stream and 15-unit name entries.
int64_t entry_bytes(UsbFileSystem fs, size_t name_units) {
    // The additions round the division up. A 14-unit name takes two long-name slots on FAT32, 32 *
    // 3 = 96 bytes; a 16-unit name takes two name entries on exFAT, 32 * 4 = 128 bytes.
    const int64_t units = static_cast<int64_t>(name_units);
    switch (fs) {
        case UsbFileSystem::Fat32: return 32 * (1 + (units + 12) / 13);
        case UsbFileSystem::Exfat: return 32 * (2 + (units + 14) / 15);
        default: return 1024;  // NTFS: a file record each, kept in $MFT
    }
}

struct TreeWalk {
    int32_t folder;
    size_t path_units;  // of the folder's own path, "\a\b"; 0 for the root
};

}  // namespace

UsbOptions usb_options(int32_t partition_scheme, int32_t file_system, int32_t bios_boot_code, const char16_t* label) {
    UsbOptions o;
    o.scheme = partition_scheme == 1 ? PartitionScheme::Gpt : PartitionScheme::Mbr;
    o.file_system = usb_file_system(file_system);
    o.bios_boot_code = bios_boot_code != 0;
    // Copied into the options, so the caller's buffer need not outlive the call.
    if (label) o.label = label;
    return o;
}

std::u16string effective_label(const UsbOptions& options, const ImageProject& project) {
    std::u16string label = trim_spaces(options.label);
    // Only the options' label is trimmed; the project's is returned as it stands. A label of
    // spaces alone counts as empty.
    return label.empty() ? project.label : label;
}

void check_usb_tree(const ImageProject& project) {
    std::vector<TreeWalk> pending{{kRoot, 0}};
    std::unordered_set<std::u16string> names;
    while (!pending.empty()) {
        TreeWalk at = pending.back();
        pending.pop_back();
        const ProjectNode* folder = project.find_node(at.folder);
        if (!folder) continue;
        // Names must differ only within one folder, so the set starts afresh for each; the same
        // name in two folders is fine.
        names.clear();
        for (int32_t id : folder->children) {
            const ProjectNode* item = project.find_node(id);
            if (!item) continue;
            if (!is_valid_name(item->name)) {
                throw_error(ErrorCode::InvalidData, localized(u"The image contains an unsafe file name: ",
                                                              u"Ảnh chứa tên tệp không an toàn: ") +
                                                        item->name);
            }
            // Counts the separator before each name: "boot" below the root makes 5 units, and
            // "bcd" inside it 5 + 1 + 3 = 9, the length of "\boot\bcd". Folders are held to the
            // same limit as files.
            const size_t path_units = at.path_units + 1 + item->name.size();
            if (path_units > kMaxUsbPathUnits) {
                throw_error(ErrorCode::InvalidData,
                            format_text(localized(u"A path of the image is too long for the USB drive (at most %u "
                                                  u"characters): ",
                                                  u"Đường dẫn trong ảnh quá dài cho ổ USB (tối đa %u ký tự): "),
                                        static_cast<unsigned>(kMaxUsbPathUnits)) +
                                project.path_of(id));
            }
            // The upper-case form is the key, so "Boot" and "BOOT" collide and the second
            // insertion fails.
            if (!names.insert(to_upper(item->name)).second) {
                throw_error(ErrorCode::AlreadyExists,
                            localized(u"Two items of one folder have names that differ only in case, which the USB "
                                      u"drive cannot keep apart: ",
                                      u"Hai mục trong cùng thư mục có tên chỉ khác nhau chữ hoa/thường, ổ USB không "
                                      u"phân biệt được: ") +
                                project.path_of(id));
            }
            if (item->is_folder) pending.push_back({id, path_units});
        }
    }
}

void check_fat32_file_sizes(const ImageProject& project) {
    std::u16string path;
    // The largest value of FAT32's 32-bit size field, 4 GiB less one byte. A file of exactly that
    // size passes. Testing the largest file covers all the others.
    if (project.largest_file(kRoot, path) > 4294967295LL) {
        throw_error(ErrorCode::NoSpace,
                    localized(u"FAT32 cannot store files of 4 GB or more: ", u"FAT32 không chứa được tệp từ 4 GB trở lên: ") +
                        path + localized(u"\r\nChoose NTFS (or exFAT) instead.", u"\r\nHãy chọn NTFS (hoặc exFAT)."));
    }
}

int64_t usb_tree_bytes(const ImageProject& project, UsbFileSystem fs, int64_t cluster_size) {
    int64_t total = 0;
    std::vector<int32_t> pending{kRoot};
    while (!pending.empty()) {
        // The top id is needed twice, so both reads come before pop_back removes it.
        const ProjectNode* folder = project.find_node(pending.back());
        const bool is_root = pending.back() == kRoot;
        pending.pop_back();
        if (!folder) continue;
        // "." and ".." below the root; the label (and exFAT's bitmap and
        // case table) entries in it.
        int64_t entries = fs == UsbFileSystem::Exfat ? 96 : 64;
        for (int32_t id : folder->children) {
            const ProjectNode* item = project.find_node(id);
            if (!item) continue;
            entries += entry_bytes(fs, item->name.size());
            if (item->is_folder) {
                pending.push_back(id);
            } else {
                // Each file is rounded by itself: 10000 bytes at 4096-byte clusters take 12288. An
                // empty file takes no cluster but still has its folder entry.
                total += round_up(item->size, cluster_size);
            }
        }
        if (fs == UsbFileSystem::Ntfs) {
            // Records of the items sit in $MFT; a folder's index takes a cluster.
            total += entries + (is_root ? 0 : cluster_size);
        } else {
            // An entry list is rounded as a whole, so even an empty folder costs one cluster.
            total += round_up(entries, cluster_size);
        }
    }
    return total;
}

// The capacity is the partition less a fixed 4 MiB and a share that grows with its length. For
// 1024 MiB, exFAT leaves 1024 - 4 - 4 = 1016 MiB and NTFS 1024 - 4 - 8 = 1012 MiB. FAT32 would
// fall into the NTFS branch, so these figures do not describe it.
UsbVolumeSpace estimate_volume_space(UsbFileSystem fs, int64_t partition_length) {
    UsbVolumeSpace space;
    if (fs == UsbFileSystem::Exfat) {
        // mkfs.exfat's own choice; its tables took 2.1 to 3.5 MB from 63 MiB
        // to 40 GB partitions.
        space.cluster_size = partition_length <= 256 * kMiB ? 4096 : partition_length <= 32768 * kMiB ? 32768 : 131072;
        space.capacity = partition_length - 4 * kMiB - partition_length / 256;
    } else {
        // mkfs.ntfs keeps 4 KiB clusters; its log and tables took 2.5 MB of
        // 63 MiB and 43 MB of 8 GiB.
        space.cluster_size = 4096;
        space.capacity = partition_length - 4 * kMiB - partition_length / 128;
    }
    // A partition of about 4 MiB or less would come out negative; it has no room at all.
    if (space.capacity < 0) space.capacity = 0;
    return space;
}

namespace {

[[noreturn]] void fail_no_room(int64_t disk_size, int64_t file_bytes) {
    throw_error(ErrorCode::NoSpace, format_text(localized(u"The files (%s) do not fit on the disk (%s).",
                                                          u"Dữ liệu (%s) không vừa ổ đĩa (%s)."),
                                                format_size(file_bytes), format_size(disk_size)));
}

}  // namespace

void check_usb_room(int64_t disk_size, int64_t file_bytes) {
    // The margin is inclusive: a disk of exactly the files' bytes plus 64 MiB passes.
    if (disk_size < file_bytes + 64 * kMiB) fail_no_room(disk_size, file_bytes);
}

void check_usb_space(int64_t disk_size, int64_t file_bytes, int64_t needed, int64_t capacity) {
    check_usb_room(disk_size, file_bytes);
    // An exact fit passes. The message quotes the plain file bytes and the disk size, not the two
    // figures compared here, so the files can look smaller than the disk that refuses them.
    if (needed > capacity) fail_no_room(disk_size, file_bytes);
}

}  // namespace qvx
