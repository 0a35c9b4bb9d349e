/*
 * Writes the parts of an image that make it bootable, at the sectors the layout has already
 * assigned. prepare_boot_images runs first: it opens the outside images as items and fills
 * boot_system_types, which write_boot_area needs for the catalog. The list it returns runs
 * parallel to boot_placements, so an index into one is valid for the other. Boot files inside the
 * tree are written with the other files; patching_entry and copy_patched_content serve those that
 * need a boot info table.
 */
#include "image_boot_write.h"

#include "el_torito.h"
#include "error.h"
#include "image_project.h"
#include "sector_writer.h"

#include <algorithm>
#include <memory>

namespace qvx {

namespace {

// The largest tree file whose table is patched.
constexpr int64_t kPatchLimit = 67108864;
// Boot images move in pieces of this size, as file data does.
constexpr int64_t kPieceSize = 4194304;
constexpr size_t kMbrSize = 512;
// The partition table of a master boot record starts at byte 446, and the type is the fifth byte
// of its first entry: 446 + 4.
constexpr size_t kFirstPartitionType = 450;

const WriterNode* node_of(const ImageWriter& w, int32_t project_id) {
    for (const WriterNode& n : w.nodes) {
        if (n.project_id == project_id) return &n;
    }
    return nullptr;
}

const BootPlacement* placement_of(const ImageWriter& w, size_t entry_index) {
    for (const BootPlacement& p : w.boot_placements) {
        if (p.entry_index == static_cast<int64_t>(entry_index)) return &p;
    }
    return nullptr;
}

// A hard-disk image announces its system type through its first partition.
uint8_t system_type_of(ImageWriter& w, size_t entry_index, const std::vector<ProjectNode>& images) {
    const BootEntry& entry = w.boot_entries[entry_index];
    if (entry.emulation != kHardDiskEmulation) return 0;
    uint8_t head[kMbrSize];
    size_t head_size = 0;
    for (size_t i = 0; i < w.boot_placements.size(); ++i) {
        if (w.boot_placements[i].entry_index != static_cast<int64_t>(entry_index)) continue;
        // An image shorter than a full boot record is read only as far as it goes, and then yields
        // type 0 below.
        head_size = static_cast<size_t>(std::clamp<int64_t>(images[i].size, 0, kMbrSize));
        w.project->read_node(images[i], 0, head, head_size);
    }
    // Reached for an entry whose image is a file of the tree, as such entries have no placement.
    if (head_size == 0 && entry.node_id != 0) {
        if (const ProjectNode* file = w.project->find_node(entry.node_id)) {
            head_size = kMbrSize;
            w.project->read_node(*file, 0, head, head_size);
        }
    }
    return head_size == kMbrSize ? head[kFirstPartitionType] : 0;
}

}  // namespace

std::vector<ProjectNode> prepare_boot_images(ImageWriter& w) {
    std::vector<ProjectNode> images;
    images.reserve(w.boot_placements.size());
    for (const BootPlacement& placement : w.boot_placements) {
        const BootEntry& entry = w.boot_entries[static_cast<size_t>(placement.entry_index)];
        ProjectNode image = w.project->boot_image_item(entry);
        // The layout sized the image from the file; a file that changed
        // since is refused rather than cut or padded.
        if (image.size != placement.size) throw_file_changed(entry.disk_path);
        images.push_back(std::move(image));
    }
    w.boot_system_types.assign(w.boot_entries.size(), 0);
    // Runs only after all images are collected, since system_type_of looks them up by placement
    // index.
    for (size_t i = 0; i < w.boot_entries.size(); ++i) w.boot_system_types[i] = system_type_of(w, i, images);
    return images;
}

void write_boot_record_sector(const ImageWriter& w, SectorWriter& out) {
    // Output only moves forward, so this must be called before anything at a later sector is
    // written.
    out.pad_to(w.boot_record_lba);
    const std::array<uint8_t, 2048> record = write_boot_record(w.catalog_lba);
    out.append(record.data(), record.size());
}

// The layout puts the catalog first and the outside images after it in placement order; writing in
// that same order lets pad_to fill the gaps.
void write_boot_area(ImageWriter& w, SectorWriter& out, const std::vector<ProjectNode>& images) {
    std::vector<CatalogImage> catalog;
    for (size_t i = 0; i < w.boot_entries.size(); ++i) {
        const BootEntry& entry = w.boot_entries[i];
        // One catalog item is made per boot entry, in order. Sector and size stay 0 if neither a
        // tree node nor a placement is found.
        CatalogImage image{&entry, 0, 0, w.boot_system_types[i]};
        if (entry.node_id != 0) {
            if (const WriterNode* n = node_of(w, entry.node_id)) {
                image.lba = n->data_lba;
                image.size = n->size;
            }
        } else if (const BootPlacement* p = placement_of(w, i)) {
            image.lba = p->lba;
            image.size = p->size;
        }
        catalog.push_back(image);
    }
    out.pad_to(w.catalog_lba);
    const std::array<uint8_t, 2048> sector = write_boot_catalog(catalog);
    out.append(sector.data(), sector.size());
    for (size_t i = 0; i < w.boot_placements.size(); ++i) {
        const BootPlacement& p = w.boot_placements[i];
        if (images[i].size <= 0) continue;
        out.pad_to(p.lba);
        const bool patch = w.boot_entries[static_cast<size_t>(p.entry_index)].patch_boot_info_table;
        w.write_content(out, images[i], patch, out.progress);
    }
}

const BootEntry* patching_entry(const ImageWriter& w, const WriterNode& node) {
    for (const BootEntry& entry : w.boot_entries) {
        if (entry.node_id == node.project_id && entry.patch_boot_info_table) {
            // The search can end at the first match: the size belongs to the file, so another
            // entry for it would meet the same limit.
            return node.size <= kPatchLimit ? &entry : nullptr;
        }
    }
    return nullptr;
}

// The table holds a checksum of the content and lies near its start, so the sum must be complete
// before the first piece is written. Hence one pass to add up and one to write.
void copy_patched_content(ImageWriter& w, const ProjectNode& item, int64_t lba, DiskFile& out, Progress& progress) {
    if (item.size < kBootInfoTableEnd) {  // too short to hold a table
        w.project->copy_node_content(item, out, progress);
        return;
    }
    const auto buffer_size = static_cast<size_t>(std::min(item.size, kPieceSize));
    auto buffer = std::make_unique_for_overwrite<uint8_t[]>(buffer_size);
    auto piece_at = [&](int64_t offset) {
        // The last piece takes what is left: 10485760 bytes are read as 4194304, 4194304 and
        // 2097152.
        const auto n = static_cast<size_t>(std::min<int64_t>(item.size - offset, kPieceSize));
        w.project->read_node(item, offset, buffer.get(), n);
        return n;
    };
    BootInfoChecksum checksum;
    for (int64_t offset = 0; offset < item.size;) {
        const size_t n = piece_at(offset);
        checksum.add(offset, buffer.get(), n);
        offset += static_cast<int64_t>(n);
        progress.report();  // a cancel is answered in this pass too
    }
    for (int64_t offset = 0; offset < item.size;) {
        const size_t n = piece_at(offset);
        // Only the buffer is patched; the source file keeps its bytes.
        if (offset == 0) put_boot_info_table(buffer.get(), item.size, lba, w.pvd_lba, checksum.sum);
        out.write(buffer.get(), n);
        offset += static_cast<int64_t>(n);
        // Bytes are counted in this pass alone, so the file does not count twice towards the
        // progress.
        progress.advance(static_cast<int64_t>(n));
    }
}

}  // namespace qvx
