#include "image_boot_write.h"

#include "el_torito.h"
#include "error.h"
#include "image_project.h"
#include "sector_writer.h"

#include <algorithm>

namespace qvx {

namespace {

// The largest boot image whose table is patched in memory.
constexpr int64_t kPatchLimit = 67108864;
constexpr size_t kMbrSize = 512;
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
uint8_t system_type_of(ImageWriter& w, size_t entry_index, const std::vector<std::vector<uint8_t>>& images) {
    const BootEntry& entry = w.boot_entries[entry_index];
    if (entry.emulation != kHardDiskEmulation) return 0;
    std::vector<uint8_t> head;
    for (size_t i = 0; i < w.boot_placements.size(); ++i) {
        if (w.boot_placements[i].entry_index != static_cast<int64_t>(entry_index)) continue;
        const std::vector<uint8_t>& image = images[i];
        head.assign(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(std::min(kMbrSize, image.size())));
    }
    if (head.empty() && entry.node_id != 0) {
        if (const ProjectNode* file = w.project->find_node(entry.node_id)) {
            head.resize(kMbrSize);
            w.project->read_node(*file, 0, head.data(), head.size());
        }
    }
    return head.size() == kMbrSize ? head[kFirstPartitionType] : 0;
}

}  // namespace

std::vector<std::vector<uint8_t>> load_boot_images(ImageWriter& w) {
    std::vector<std::vector<uint8_t>> images(w.boot_placements.size());
    for (size_t i = 0; i < w.boot_placements.size(); ++i) {
        const BootPlacement& placement = w.boot_placements[i];
        const BootEntry& entry = w.boot_entries[static_cast<size_t>(placement.entry_index)];
        w.project->boot_image_data(entry, images[i]);
        // The layout sized the image from the file; a file that changed
        // since is refused rather than cut or padded.
        if (!entry.disk_path.empty() && static_cast<int64_t>(images[i].size()) != placement.size) {
            throw_file_changed(entry.disk_path);
        }
        images[i].resize(static_cast<size_t>(std::max<int64_t>(placement.size, 0)), 0);
    }
    w.boot_system_types.assign(w.boot_entries.size(), 0);
    for (size_t i = 0; i < w.boot_entries.size(); ++i) w.boot_system_types[i] = system_type_of(w, i, images);
    return images;
}

void write_boot_record_sector(const ImageWriter& w, SectorWriter& out) {
    out.pad_to(w.boot_record_lba);
    const std::array<uint8_t, 2048> record = write_boot_record(w.catalog_lba);
    out.append(record.data(), record.size());
}

void write_boot_area(const ImageWriter& w, SectorWriter& out, std::vector<std::vector<uint8_t>>& images) {
    std::vector<CatalogImage> catalog;
    for (size_t i = 0; i < w.boot_entries.size(); ++i) {
        const BootEntry& entry = w.boot_entries[i];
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
        std::vector<uint8_t>& image = images[i];
        if (image.empty()) continue;
        out.pad_to(p.lba);
        if (w.boot_entries[static_cast<size_t>(p.entry_index)].patch_boot_info_table) {
            patch_boot_info_table(image.data(), image.size(), p.lba, w.pvd_lba);
        }
        out.append(image.data(), image.size());
    }
}

const BootEntry* patching_entry(const ImageWriter& w, const WriterNode& node) {
    for (const BootEntry& entry : w.boot_entries) {
        if (entry.node_id == node.project_id && entry.patch_boot_info_table) {
            return node.size <= kPatchLimit ? &entry : nullptr;
        }
    }
    return nullptr;
}

void write_patched_file(ImageWriter& w, SectorWriter& out, const WriterNode& node) {
    std::vector<uint8_t> content(static_cast<size_t>(node.size));
    w.project->read_node(w.project->node(node.project_id), 0, content.data(), content.size());
    patch_boot_info_table(content.data(), content.size(), node.data_lba, w.pvd_lba);
    out.append(content.data(), content.size());
}

}  // namespace qvx
