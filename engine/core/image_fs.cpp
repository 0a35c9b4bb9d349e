/*
 * Turns an opened disc image into one file tree with a label, a description of its file systems
 * and its boot entries. The descriptor scan runs first, because it supplies the root positions for
 * the ISO 9660 side and the sector of the boot catalog; the UDF side is read without its help. The
 * two sides then meet in combine_trees, which moves one tree into the result. Boot entries are
 * sized last, since they are matched against the files of that chosen tree.
 */
#include "image_fs.h"

#include "byte_order.h"
#include "error.h"
#include "iso_text.h"
#include "iso_tree_reader.h"
#include "text.h"
#include "udf_step.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace qvx {

namespace {

constexpr int64_t kSector = 2048;
constexpr int64_t kFirstDescriptor = 16;
// Bounds the scan to 64 sectors, 16 to 79, so a descriptor sequence without a terminator still
// ends.
constexpr int64_t kLastDescriptor = 79;

struct RootRecord {
    int64_t lba = 0;
    int64_t length = 0;
};

struct VolumeDescriptors {
    bool has_primary = false;
    RootRecord primary_root;
    std::u16string primary_label;
    bool has_joliet = false;
    RootRecord joliet_root;
    std::u16string joliet_label;
    int64_t catalog_lba = 0;
};

// The root directory record starts at byte 156 of a descriptor. Its extent is at offset 2 and its
// length at offset 10, hence 158 and 166. ISO 9660 stores both numbers in both byte orders,
// little-endian first, so the first half is enough.
RootRecord root_record(const uint8_t* descriptor) {
    return {load_le32(descriptor + 158), load_le32(descriptor + 166)};
}

// The escape sequences of UCS-2 levels 1, 2 and 3.
bool is_joliet(const uint8_t* descriptor) {
    // A type 2 descriptor without one of these sequences is not Joliet, and its names must not be
    // read as UCS-2.
    const uint8_t level = descriptor[90];
    return descriptor[88] == 0x25 && descriptor[89] == 0x2F && (level == 0x40 || level == 0x43 || level == 0x45);
}

VolumeDescriptors scan_volume_descriptors(ImageSource& source) {
    VolumeDescriptors found;
    uint8_t sector[kSector];
    // With 16 sectors or fewer, last is at most 15, the loop never runs and the result stays
    // empty.
    const int64_t last = std::min(source.sector_count - 1, kLastDescriptor);
    for (int64_t lba = kFirstDescriptor; lba <= last; ++lba) {
        source.read_at(lba * kSector, sector, sizeof sector);
        const char* id = reinterpret_cast<const char*>(sector + 1);
        if (std::memcmp(id, "CD001", 5) == 0) {
            const uint8_t type = sector[0];
            if (type == 255) break;
            // The first primary and the first Joliet descriptor win; later copies are ignored.
            if (type == 1 && !found.has_primary) {
                found.has_primary = true;
                found.primary_root = root_record(sector);
                found.primary_label = widen_bytes(sector + 40, 32);
            } else if (type == 2 && !found.has_joliet && is_joliet(sector)) {
                found.has_joliet = true;
                found.joliet_root = root_record(sector);
                // The 32 bytes hold 16 big-endian UCS-2 units, where the primary label has 32
                // single-byte characters.
                found.joliet_label = trim_spaces(ucs2be_to_wide(sector + 40, 32));
            } else if (type == 0 && std::memcmp(sector + 7, "EL TORITO SPECIFICATION", 23) == 0) {
                // Zero, the initial value, means no catalog; read_image_fs tests for it.
                found.catalog_lba = load_le32(sector + 71);
            }
            continue;
        }
        // UDF recognition descriptors can stand among the ISO 9660 ones, so they are stepped over.
        // Comparing four bytes of "NSR0" covers both NSR02 and NSR03.
        if (std::memcmp(id, "BEA01", 5) == 0 || std::memcmp(id, "TEA01", 5) == 0 || std::memcmp(id, "NSR0", 4) == 0) {
            continue;
        }
        // An unknown sector ends the sequence, and what was found before it is kept.
        break;
    }
    return found;
}

// Needs at least one of the two descriptors in found, otherwise the fallback would read a root at
// sector 0.
IsoSide read_iso_side(ImageSource& source, Progress& progress, const VolumeDescriptors& found) {
    IsoSide side;
    side.primary_label = found.primary_label;
    side.joliet_found = found.has_joliet;
    bool joliet_read = false;
    if (found.has_joliet) {
        IsoTreeReader reader{&source, &progress, true};
        reader.read_root(side.tree, found.joliet_root.lba, found.joliet_root.length);
        // An empty Joliet tree is accepted only when there is no primary tree to try instead. The
        // second reader therefore never adds to a tree that already has children.
        joliet_read = !side.tree.root.children.empty() || !found.has_primary;
    }
    if (!joliet_read) {
        IsoTreeReader reader{&source, &progress, false};
        reader.read_root(side.tree, found.primary_root.lba, found.primary_root.length);
        side.rock_ridge = reader.rock_ridge;
    }
    // The Joliet label keeps the case and the characters that the primary
    // one cannot hold.
    const std::u16string& first = joliet_read ? found.joliet_label : found.primary_label;
    const std::u16string& second = joliet_read ? found.primary_label : found.joliet_label;
    side.tree.label = first.empty() ? second : first;
    return side;
}

// Gives nothing both when there is no UDF volume and when reading one fails, so a damaged UDF side
// does not cost the user a good ISO 9660 tree. A half-read tree is dropped with the local
// variable.
std::optional<FsTree> try_udf(ImageSource& source, Progress& progress) {
    try {
        FsTree tree;
        if (read_udf_volume(source, progress, tree)) return tree;
    } catch (const Error& e) {
        // Swallowing a cancellation would make it look like a missing UDF side, and the operation
        // would carry on.
        if (e.code == static_cast<int32_t>(ErrorCode::Cancelled)) throw;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

}  // namespace

ImageFsInfo combine_trees(std::optional<IsoSide> iso, std::optional<FsTree> udf) {
    ImageFsInfo info;
    info.has_iso = iso.has_value();
    info.has_udf = udf.has_value();
    bool use_udf = udf.has_value();
    if (iso && udf) {
        int64_t iso_bytes = 0, iso_files = 0, udf_bytes = 0, udf_files = 0;
        FsNode::count_files(iso->tree.root, iso_bytes, iso_files);
        FsNode::count_files(udf->root, udf_bytes, udf_files);
        // With 5000 bytes on both sides, 3 UDF files against 4 ISO files choose the ISO tree,
        // while 4 against 4 choose the UDF one.
        use_udf = udf_bytes > iso_bytes || (udf_bytes == iso_bytes && udf_files >= iso_files);
    }

    // Both sides are named here, whichever tree wins.
    if (udf) info.file_systems = udf->file_systems;
    if (iso) {
        if (!info.file_systems.empty()) info.file_systems += u" + ";
        info.file_systems += u"ISO9660";
        if (iso->joliet_found) info.file_systems += u" + Joliet";
        if (iso->rock_ridge) info.file_systems += u" + Rock Ridge";
    }

    if (use_udf) {
        info.root = std::move(udf->root);
        info.label = std::move(udf->label);
        // An unnamed UDF volume takes the primary label, even when the ISO tree's own label came
        // from Joliet.
        if (info.label.empty() && iso) info.label = iso->primary_label;
    } else if (iso) {
        info.root = std::move(iso->tree.root);
        info.label = std::move(iso->tree.label);
    }
    info.root.is_folder = true;
    return info;
}

// Takes each size from the first source that has one: a file of the tree starting at the entry's
// sector, then the boot info table, then the catalog itself.
void size_boot_entries(ImageSource& source, const FsNode& root, std::vector<CatalogEntry>& entries) {
    FileLbaMap files;
    map_file_lbas(root, files);
    for (CatalogEntry& entry : entries) {
        // Stays -1 for entries with emulation, so they can neither get the flag nor take a size
        // from a table.
        int64_t table_length = -1;
        if (entry.media_type == kNoEmulation) {
            // The boot info table occupies bytes 8 to 63 of a boot image, so 64 bytes hold all of
            // it.
            uint8_t head[64];
            source.read_at(entry.load_lba * kSector, head, sizeof head);
            table_length = boot_info_table_length(head, entry.load_lba);
        }
        auto file = files.find(entry.load_lba);
        if (file != files.end()) {
            entry.size = file->second->size;
            // The table stores 32 bits of length, so only the low half of the size is compared: a
            // file of 4294969344 bytes matches a table that says 2048.
            entry.boot_info_table = table_length >= 0 && table_length == (entry.size & 0xFFFFFFFF);
        } else if (table_length > 0) {
            // The catalog's sector count of a hidden image is only what the
            // firmware loads first; the table knows the whole image.
            const int64_t to_end = (source.sector_count - entry.load_lba) * kSector;
            // The table's length may run past the image. With 1000 sectors and a load sector of
            // 990, the size is capped at 10 * 2048 = 20480.
            entry.size = std::min(table_length, to_end);
            entry.boot_info_table = true;
        } else {
            entry.size = boot_image_size(source, entry);
        }
    }
}

ImageFsInfo read_image_fs(ImageSource& source, Progress& progress) {
    progress.status(localized(u"Reading image file system...", u"Đang đọc hệ thống tệp của ảnh đĩa..."));
    const VolumeDescriptors found = scan_volume_descriptors(source);
    std::optional<IsoSide> iso;
    if (found.has_primary || found.has_joliet) iso = read_iso_side(source, progress, found);
    std::optional<FsTree> udf = try_udf(source, progress);
    if (!iso && !udf) {
        throw_error(ErrorCode::InvalidData,
                    localized(u"The image does not contain a readable ISO 9660 or UDF file system.",
                              u"Ảnh đĩa không có hệ thống tệp ISO 9660 hoặc UDF đọc được."));
    }
    ImageFsInfo info = combine_trees(std::move(iso), std::move(udf));
    // A catalog position outside the image leaves the boot entries empty instead of failing the
    // whole read.
    if (found.catalog_lba > 0 && found.catalog_lba < source.sector_count) {
        read_boot_catalog(source, found.catalog_lba, info.boot_entries);
        size_boot_entries(source, info.root, info.boot_entries);
    }
    return info;
}

}  // namespace qvx
