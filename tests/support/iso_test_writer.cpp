#include "iso_test_writer.h"

#include "engine/core/disk_file.h"
#include "engine/core/image_project.h"
#include "engine/core/iso_structures.h"
#include "engine/core/progress.h"
#include "engine/core/sector_writer.h"
#include "temp_dir.h"

namespace qvx::test {

namespace {

std::vector<int32_t>& folders_of(ImageWriter& w, DirTree tree) {
    return tree == DirTree::Iso ? w.iso_folders : w.joliet_folders;
}

void lay_out_tree(ImageWriter& w, DirTree tree, int64_t& next) {
    const bool iso = tree == DirTree::Iso;
    std::vector<int32_t>& folders = folders_of(w, tree);
    folders = w.path_table_order(tree);
    for (size_t i = 0; i < folders.size(); ++i) {
        WriterNode& f = w.nodes[folders[i]];
        (iso ? f.iso_number : f.joliet_number) = static_cast<int32_t>(i + 1);
    }
    for (int32_t index : folders) {
        w.write_folder_extent(index, tree, true);
        (iso ? w.nodes[index].iso_size : w.nodes[index].joliet_size) = w.extent_size;
    }
    int64_t table_size = static_cast<int64_t>(write_path_table(w, folders, tree, PathTableOrder::L).size());
    int64_t table_sectors = sectors_for(table_size);
    (iso ? w.iso_path_table_size : w.joliet_path_table_size) = table_size;
    (iso ? w.iso_path_l_lba : w.joliet_path_l_lba) = next;
    (iso ? w.iso_path_m_lba : w.joliet_path_m_lba) = next + table_sectors;
    next += 2 * table_sectors;
    for (int32_t index : folders) {
        WriterNode& f = w.nodes[index];
        (iso ? f.iso_lba : f.joliet_lba) = next;
        next += (iso ? f.iso_size : f.joliet_size) / kSectorSize;
    }
}

void write_tree(ImageWriter& w, DirTree tree, SectorWriter& out) {
    const bool iso = tree == DirTree::Iso;
    std::vector<int32_t>& folders = folders_of(w, tree);
    for (PathTableOrder order : {PathTableOrder::L, PathTableOrder::M}) {
        bool l = order == PathTableOrder::L;
        out.pad_to(iso ? (l ? w.iso_path_l_lba : w.iso_path_m_lba) : (l ? w.joliet_path_l_lba : w.joliet_path_m_lba));
        std::vector<uint8_t> table = write_path_table(w, folders, tree, order);
        out.append(table.data(), table.size());
    }
    for (int32_t index : folders) {
        out.pad_to(iso ? w.nodes[index].iso_lba : w.nodes[index].joliet_lba);
        std::vector<uint8_t> extent = w.write_folder_extent(index, tree, false);
        out.append(extent.data(), extent.size());
    }
}

}  // namespace

ImageWriter start_writer(ImageProject& project, bool joliet) {
    return prepare_writer(project, joliet ? kFsIso9660 | kFsJoliet : kFsIso9660);
}

void lay_out(ImageWriter& w) {
    w.svd_lba = w.joliet ? 17 : 0;
    w.terminator_lba = 17 + (w.joliet ? 1 : 0);
    int64_t next = w.terminator_lba + 1;
    lay_out_tree(w, DirTree::Iso, next);
    if (w.joliet) lay_out_tree(w, DirTree::Joliet, next);
    for (WriterNode& n : w.nodes) {
        if (n.is_folder || n.size <= 0) continue;
        n.data_lba = next;
        next += sectors_for(n.size);
    }
    w.data_end_lba = next;
    w.total_sectors = next;
}

ImageWriter write_test_image(ImageProject& project, const std::filesystem::path& image,
                             const TestImageOptions& options) {
    ImageWriter w = start_writer(project, options.joliet);
    lay_out(w);
    DiskFile file = DiskFile::create(u16(image));
    Progress progress{};
    SectorWriter out{&file, &progress, 0};
    out.pad_to(w.pvd_lba);
    write_volume_descriptor(w, out, DirTree::Iso);
    if (w.joliet) write_volume_descriptor(w, out, DirTree::Joliet);
    uint8_t terminator[kSectorSize] = {255, 'C', 'D', '0', '0', '1', 1};
    out.append(terminator, sizeof terminator);
    write_tree(w, DirTree::Iso, out);
    if (w.joliet) write_tree(w, DirTree::Joliet, out);
    for (const WriterNode& n : w.nodes) {
        if (n.is_folder || n.size <= 0) continue;
        out.pad_to(n.data_lba);
        int64_t sectors = sectors_for(n.size);
        if (options.holes_for_data) {
            file.seek((n.data_lba + sectors) * kSectorSize);
        } else {
            project.copy_node_content(project.node(n.project_id), file, progress);
            file.write_zeros(sectors * kSectorSize - n.size);
        }
        out.lba += sectors;
    }
    out.pad_to(w.total_sectors);
    if (options.holes_for_data) file.set_size(w.total_sectors * kSectorSize);
    file.close();
    return w;
}

}  // namespace qvx::test
