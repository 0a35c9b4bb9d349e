// Filling a new project from an image file.
#include "image_project.h"

#include "el_torito.h"
#include "error.h"
#include "format.h"
#include "image_fs.h"
#include "log.h"
#include "paths.h"

#include <algorithm>

namespace qvx {

namespace {

constexpr int32_t kRoot = 1;
constexpr int64_t kSectorSize = 2048;

// The imported file whose data starts where the entry loads from and is
// as long as its boot image: the boot image is then that file.
int32_t boot_file_of(const ImageProject& project, const CatalogEntry& entry) {
    for (const ProjectNode& n : project.nodes) {
        if (n.id == 0 || !n.alive || n.is_folder || n.extents.empty()) continue;
        if (n.extents.front().offset == entry.load_lba * kSectorSize && n.size == entry.size) return n.id;
    }
    return 0;
}

BootEntry boot_entry_of(const ImageProject& project, const CatalogEntry& read) {
    BootEntry entry;
    entry.platform = read.platform;
    entry.emulation = read.media_type;
    entry.load_segment = read.load_segment;
    entry.system_type = read.system_type;
    entry.load_sectors = read.sector_count;
    entry.patch_boot_info_table = read.boot_info_table;
    entry.size = read.size;
    entry.node_id = boot_file_of(project, read);
    if (entry.node_id == 0) entry.extents.push_back(Extent{read.load_lba * kSectorSize, read.size});
    return entry;
}

}  // namespace

void ImageProject::open_image(const std::u16string& path, Progress& progress) {
    const std::u16string file_name = path_file_name(path);
    progress.status(localized(u"Opening ", u"Đang mở ") + file_name + u"...");

    source = ImageSource::open(path);
    ImageFsInfo fs = read_image_fs(*source, progress);

    nodes.clear();
    nodes.resize(2);
    ProjectNode& root = nodes[kRoot];
    root.id = kRoot;
    root.is_folder = true;
    root.origin = NodeOrigin::FromImage;
    root.mtime = fs.root.mtime;
    rebuild_name_index();
    import_tree(fs.root, kRoot);

    label = fs.label;
    source_path = path;
    source_format = source->format;
    file_systems = fs.file_systems;
    source_size = source->file_size;

    boot_entries.clear();
    // A catalog we write has room for 32 entries; the rest could never be
    // saved, so they are not taken in the first place.
    const size_t kept = std::min(fs.boot_entries.size(), kMaxCatalogEntries);
    for (size_t i = 0; i < kept; ++i) boot_entries.push_back(boot_entry_of(*this, fs.boot_entries[i]));
    if (kept < fs.boot_entries.size()) {
        const auto read = static_cast<int32_t>(fs.boot_entries.size());
        const auto left_out = static_cast<int32_t>(fs.boot_entries.size() - kept);
        log_line(format_text(localized(u"%s: the boot catalog holds %d entries; the first %d are kept, the other %d are left out.",
                                       u"%s: danh mục khởi động có %d mục; giữ %d mục đầu, bỏ qua %d mục còn lại."),
                             file_name, read, static_cast<int32_t>(kept), left_out));
    }

    modified = false;
    cached_size = -1;

    const int32_t count = static_cast<int32_t>(boot_entries.size());
    log_line(format_text(u"%s: %s, %s, %d boot entr%s", file_name, source_format, file_systems, count,
                         count == 1 ? u"y" : u"ies"));
}

}  // namespace qvx
