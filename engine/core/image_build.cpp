// The layout of an image: every structure and every file gets its sectors
// before a byte is written, which alone answers the size estimate.
#include "image_writer.h"

#include "clock.h"
#include "disk_file.h"
#include "el_torito.h"
#include "error.h"
#include "image_project.h"
#include "iso_structures.h"
#include "sector_writer.h"
#include "text.h"
#include "udf_structures.h"

#include "../platform/os_file.h"

namespace qvx {

namespace {

// ISO 9660 is the default when neither base system is asked for, and Joliet brings it along. UDF
// alone stays as it is.
int32_t normalised_flags(int32_t flags) {
    if ((flags & (kFsIso9660 | kFsUdf)) == 0) flags |= kFsIso9660;
    if (flags & kFsJoliet) flags |= kFsIso9660;
    return flags;
}

// Gives every node an entry block, a folder's directory following its entry directly. A folder
// whose directory takes two sectors thus moves the next node's entry three blocks on.
void lay_out_udf(ImageWriter& w, int64_t& next) {
    w.file_count = 0;
    w.folder_count = 0;
    int64_t block = kUdfFirstEntryBlock;
    int64_t unique_id = kUdfFirstUniqueId;
    for (size_t i = 0; i < w.nodes.size(); ++i) {
        WriterNode& n = w.nodes[i];
        // The root, always node 0, has the unique id 0; the others count up from the first free
        // one.
        n.unique_id = i == 0 ? 0 : unique_id++;
        n.udf_fe_block = static_cast<int32_t>(block++);
        if (n.is_folder) {
            n.udf_dir_size = static_cast<int32_t>(udf_directory_size(w, n));
            n.udf_dir_block = static_cast<int32_t>(block);
            block += sectors_for(n.udf_dir_size);
            ++w.folder_count;
            continue;
        }
        ++w.file_count;
        // The division rounds down and one is added, so the number of pieces may come out one too
        // high but never too low.
        if ((n.size + kSectorSize - 1) / kUdfMaxPiece + 1 > kUdfMaxPieces) {
            throw_error(ErrorCode::NotSupported,
                        localized(u"File is too large for UDF: ", u"Tệp quá lớn đối với UDF: ") +
                            w.project->path_of(n.project_id));
        }
    }
    w.next_unique_id = unique_id;
    // Blocks are counted from the start of the partition, while next is a sector of the image. It
    // is replaced here, not advanced.
    next = kUdfPartitionStart + block;
}

// Lays out one directory tree: first the L path table, then the M table, then the folders in path
// table order. The steps build on each other: numbers, then sizes, then sectors.
void lay_out_tree(ImageWriter& w, DirTree tree, int64_t& next) {
    const bool iso = tree == DirTree::Iso;
    std::vector<int32_t>& folders = iso ? w.iso_folders : w.joliet_folders;
    folders = w.path_table_order(tree);
    for (size_t i = 0; i < folders.size(); ++i) {
        // Folder numbers start at 1.
        WriterNode& f = w.nodes[folders[i]];
        (iso ? f.iso_number : f.joliet_number) = static_cast<int32_t>(i + 1);
    }
    for (int32_t index : folders) {
        // The size is left in w.extent_size and must be fetched before the next call replaces it.
        w.write_folder_extent(index, tree, true);
        (iso ? w.nodes[index].iso_size : w.nodes[index].joliet_size) = w.extent_size;
    }
    // Only the L table is built to learn the size; the M table is given the same room.
    const auto table_size = static_cast<int64_t>(write_path_table(w, folders, tree, PathTableOrder::L).size());
    const int64_t table_sectors = sectors_for(table_size);
    (iso ? w.iso_path_table_size : w.joliet_path_table_size) = table_size;
    (iso ? w.iso_path_l_lba : w.joliet_path_l_lba) = next;
    (iso ? w.iso_path_m_lba : w.joliet_path_m_lba) = next + table_sectors;
    next += 2 * table_sectors;
    for (int32_t index : folders) {
        WriterNode& f = w.nodes[index];
        (iso ? f.iso_lba : f.joliet_lba) = next;
        // The plain division relies on extents being whole sectors; a remainder would be dropped
        // and the next folder would overlap.
        next += (iso ? f.iso_size : f.joliet_size) / kSectorSize;
    }
}

// The catalog takes one sector and the outside images follow. With the catalog at 100, images of
// one and two sectors go to 101 and 102, and next becomes 104.
void lay_out_boot(ImageWriter& w, int64_t& next) {
    w.catalog_lba = next++;
    for (size_t i = 0; i < w.boot_entries.size(); ++i) {
        const BootEntry& entry = w.boot_entries[i];
        if (entry.node_id != 0) continue;  // the tree file's data sectors serve
        const int64_t size = outside_boot_image_size(entry);
        w.boot_placements.push_back(BootPlacement{static_cast<int64_t>(i), next, size});
        next += sectors_for(size);
    }
}

}  // namespace

// A boot image read from disk is written as it is now, so it must still be
// the size it had when it was set; a file that grew or shrank would be cut
// or padded into a boot image nobody asked for.
int64_t outside_boot_image_size(const BootEntry& entry) {
    // Without a disk path there is no file to compare with, so the recorded size stands.
    if (entry.disk_path.empty()) return entry.size;
    os::PathInfo info;
    const int e = os::path_info(path_to_native(entry.disk_path).c_str(), true, &info);
    if (e != 0) throw_win32(localized(u"Boot image not found: ", u"Không tìm thấy ảnh boot: ") + entry.disk_path, e);
    if (info.size != entry.size) throw_file_changed(entry.disk_path);
    return info.size;
}

// Must run once on a fresh writer, as boot placements are appended. The order of the calls is the
// order of the areas in the image.
void ImageWriter::layout() {
    boot_entries = project->boot_entries;
    if (boot_entries.size() > kMaxCatalogEntries) fail_too_many_boot_entries();
    const bool boot = !boot_entries.empty();
    // Optional descriptors close up, and 0 marks an absent one. With pvd_lba 16 and everything
    // present, the boot record is at 17, Joliet at 18, the terminator at 19 and vrs_lba at 20;
    // without boot entries Joliet moves to 17.
    boot_record_lba = boot ? pvd_lba + 1 : 0;
    svd_lba = joliet ? pvd_lba + 1 + (boot ? 1 : 0) : 0;
    terminator_lba = pvd_lba + 1 + (boot ? 1 : 0) + (joliet ? 1 : 0);
    vrs_lba = udf ? terminator_lba + 1 : 0;

    int64_t next = terminator_lba + 1;
    if (udf) lay_out_udf(*this, next);
    lay_out_tree(*this, DirTree::Iso, next);
    if (joliet) lay_out_tree(*this, DirTree::Joliet, next);
    if (boot) lay_out_boot(*this, next);
    for (WriterNode& n : nodes) {
        // Empty files take no sectors, so data_lba is not assigned for them.
        if (n.is_folder || n.size <= 0) continue;
        n.data_lba = next;
        next += sectors_for(n.size);
    }
    data_end_lba = next;
    if (udf) {
        udf_partition_length = static_cast<uint32_t>(next + kTrailingSectors - kUdfPartitionStart);
        // The closing anchor is the sector right after the partition and the last of the image,
        // hence the extra one in the total.
        end_anchor_lba = next + kTrailingSectors;
        total_sectors = end_anchor_lba + 1;
    } else {
        total_sectors = next + kTrailingSectors;
    }
    if (total_sectors > kMaxImageSectors) {
        throw_error(ErrorCode::NotSupported,
                    localized(u"The image is too large (over 8 TB).", u"Ảnh đĩa quá lớn (trên 8 TB)."));
    }
}

ImageWriter prepare_writer(ImageProject& project, int32_t flags) {
    ImageWriter w;
    w.project = &project;
    w.pvd_lba = 16;
    w.recording_time = now_filetime();
    w.flags = normalised_flags(flags);
    w.joliet = (w.flags & kFsJoliet) != 0;
    w.udf = (w.flags & kFsUdf) != 0;
    WriterNode root;
    root.project_id = 1;
    root.parent = -1;
    root.is_folder = true;
    root.mtime = project.node(1).mtime;
    // The root must be in place at index 0 before build_nodes adds what lies below it. The writer
    // keeps a pointer to the project, which has to outlive it.
    w.nodes.push_back(std::move(root));
    w.build_nodes(0, 0);
    return w;
}

// A null file stops after the layout, so an estimate comes from the same sector count as a real
// image.
int64_t build_image(ImageProject& project, DiskFile* file, int32_t flags, Progress* progress) {
    ImageWriter w = prepare_writer(project, flags);
    w.layout();
    if (file) w.write(*file, progress);
    return w.total_sectors * kSectorSize;
}

int64_t ImageProject::estimate_size(int32_t flags) {
    // A negative cached_size means none is known. The key is the flags as passed in, before they
    // are normalised.
    if (cached_size < 0 || cached_size_flags != flags) {
        const std::optional<int64_t> kept = size_model_.size(*this, flags);
        // The full layout runs only if the size model gives no answer. If it throws, the cache
        // keeps its former state.
        const int64_t size = kept ? *kept : build_image(*this, nullptr, flags, nullptr);
        cached_size = size;
        cached_size_flags = flags;
    }
    return cached_size;
}

}  // namespace qvx
