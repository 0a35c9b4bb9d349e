// The write sequence of an image: every sector in increasing order, in one
// forward pass, gaps as zeros.
#include "image_writer.h"

#include "disk_file.h"
#include "error.h"
#include "image_boot_write.h"
#include "image_project.h"
#include "iso_structures.h"
#include "progress.h"
#include "sector_writer.h"
#include "udf_structures.h"

#include <algorithm>

namespace qvx {

namespace {

void report_status(Progress* progress, const std::u16string& text) {
    if (progress) progress->status(text);
}

// Type 255, "CD001" and version 1 fill the first seven bytes; the initialiser leaves the rest of
// the sector zero.
void write_terminator(SectorWriter& out, int64_t lba) {
    out.pad_to(lba);
    uint8_t sector[kSectorSize] = {255, 'C', 'D', '0', '0', '1', 1};
    out.append(sector, sizeof sector);
}

void write_recognition_sequence(SectorWriter& out, int64_t first) {
    out.pad_to(first);
    // One descriptor per sector: type 0 in byte 0, the five-letter identifier in bytes 1 to 5,
    // version 1 in byte 6.
    for (const char* identifier : {"BEA01", "NSR02", "TEA01"}) {
        uint8_t sector[kSectorSize] = {0};
        std::copy(identifier, identifier + 5, sector + 1);
        sector[6] = 1;
        out.append(sector, sizeof sector);
    }
}

void write_udf_volume(const ImageWriter& w, SectorWriter& out) {
    write_recognition_sequence(out, w.vrs_lba);
    write_udf_vds(w, out, kUdfMainSequence);
    write_udf_vds(w, out, kUdfReserveSequence);
    write_udf_integrity(w, out);
    write_udf_avdp(w, out, kUdfAnchorSector);
    write_udf_fsd(w, out);
    for (size_t i = 0; i < w.nodes.size(); ++i) {
        const WriterNode& n = w.nodes[i];
        write_udf_file_entry(w, out, n);
        if (!n.is_folder) continue;
        // No pad_to stands between a folder's file entry and its directory data, so the directory
        // goes wherever the entry leaves the writer; the layout has to reckon with the same order.
        const std::vector<uint8_t> directory = write_udf_directory(w, static_cast<int32_t>(i));
        out.append(directory.data(), directory.size());
    }
}

void write_tree(ImageWriter& w, DirTree tree, SectorWriter& out) {
    const bool iso = tree == DirTree::Iso;
    const std::vector<int32_t>& folders = iso ? w.iso_folders : w.joliet_folders;
    for (PathTableOrder order : {PathTableOrder::L, PathTableOrder::M}) {
        const bool l = order == PathTableOrder::L;
        out.pad_to(iso ? (l ? w.iso_path_l_lba : w.iso_path_m_lba) : (l ? w.joliet_path_l_lba : w.joliet_path_m_lba));
        // The table keeps its exact byte length; unlike a folder extent it is not rounded up to
        // whole sectors here.
        const std::vector<uint8_t> table = write_path_table(w, folders, tree, order);
        out.append(table.data(), table.size());
    }
    for (int32_t index : folders) {
        out.pad_to(iso ? w.nodes[index].iso_lba : w.nodes[index].joliet_lba);
        const std::vector<uint8_t> extent = w.write_folder_extent(index, tree, false);
        out.append(extent.data(), extent.size());
    }
}

}  // namespace

void ImageWriter::write(DiskFile& file, Progress* progress) {
    const int64_t total = total_sectors * kSectorSize;
    if (progress) progress->total = total;
    report_status(progress, localized(u"Writing image...", u"Đang ghi ảnh đĩa..."));
    // Giving the output its size at once lets the file system place it in
    // one piece; outputs that cannot be sized (a pipe, /dev/null) are
    // written all the same.
    try {
        file.set_size(total);
    } catch (const Error&) {
    }
    // The sector writer starts with lba 0, so the file has to stand at byte 0 for the two to
    // agree.
    file.seek(0);
    SectorWriter out{&file, progress, 0};
    write_all(out, progress);
    if (progress) progress->report(true);
}

void ImageWriter::write_structures(SectorWriter& out) {
    const bool boot = !boot_entries.empty();
    std::vector<ProjectNode> boot_images;
    // Collected before the first sector goes out, though write_boot_area uses them only at the
    // very end.
    if (boot) boot_images = prepare_boot_images(*this);

    out.pad_to(pvd_lba);
    write_volume_descriptor(*this, out, DirTree::Iso);
    if (boot) write_boot_record_sector(*this, out);
    if (joliet) {
        out.pad_to(svd_lba);
        write_volume_descriptor(*this, out, DirTree::Joliet);
    }
    write_terminator(out, terminator_lba);
    if (udf) write_udf_volume(*this, out);
    write_tree(*this, DirTree::Iso, out);
    if (joliet) write_tree(*this, DirTree::Joliet, out);
    if (boot) write_boot_area(*this, out, boot_images);
}

void ImageWriter::write_all(SectorWriter& out, Progress* progress) {
    write_structures(out);
    for (const WriterNode& n : nodes) {
        // Folders went out with the structures, and an empty file owns no sectors: its ISO and
        // Joliet records carry sector 0 and length 0.
        if (n.is_folder || n.size <= 0) continue;
        // Files go out in node-table order, so data_lba must rise along the table for one forward
        // pass to reach each of them.
        out.pad_to(n.data_lba);
        report_status(progress, localized(u"Writing ", u"Đang ghi ") + project->path_of(n.project_id));
        write_file(out, n, progress);
    }
    // With UDF the image closes with another anchor at end_anchor_lba; without it, zeros run up to
    // total_sectors, the size the volume descriptors state.
    if (udf) {
        write_udf_avdp(*this, out, end_anchor_lba);
    } else {
        out.pad_to(total_sectors);
    }
}

void ImageWriter::write_file(SectorWriter& out, const WriterNode& node, Progress* progress) {
    write_content(out, project->node(node.project_id), patching_entry(*this, node) != nullptr, progress);
}

// Content and padding go straight to out.file rather than through append, so out.lba must match
// the file position on entry and is moved by hand afterwards.
void ImageWriter::write_content(SectorWriter& out, const ProjectNode& item, bool patch, Progress* progress) {
    Progress silent{};
    Progress& p = progress ? *progress : silent;
    // A disk file is refused when its size is no longer the recorded one;
    // any content comes out exactly `size` bytes long.
    if (patch) copy_patched_content(*this, item, out.lba, *out.file, p);
    else project->copy_node_content(item, *out.file, p);
    const int64_t sectors = sectors_for(item.size);
    // An item of 5000 bytes takes 3 sectors, or 6144 bytes: 1144 zeros follow it and lba grows by
    // 3.
    const int64_t padding = sectors * kSectorSize - item.size;
    if (padding > 0) out.file->write_zeros(padding);
    out.lba += sectors;
    p.advance(padding);
}

}  // namespace qvx
