// Copying items of a project into a disk folder. Every name is created as
// one entry of a folder opened by us, and no link standing in the
// destination is followed, so nothing lands outside the destination.
#include "image_project.h"

#include "disk_folder.h"
#include "error.h"
#include "image_output.h"
#include "paths.h"
#include "text.h"

#include <optional>
#include <set>
#include <utility>

namespace qvx {

namespace {

constexpr int32_t kRoot = 1;

struct ExtractRun {
    ImageProject& project;
    Progress& progress;
    std::optional<ImageInputs> inputs;  // gathered when a name is first found taken
    // Files and folders this call made: meeting one again means two items
    // of the image came to one name on disk.
    std::set<std::pair<uint64_t, uint64_t>> made;

    const ImageInputs& input_files() {
        if (!inputs) inputs = collect_inputs(project);
        return *inputs;
    }
    void remember(const FileIdentity& id) { made.emplace(id.device, id.inode); }
    bool was_made(const FileIdentity& id) const { return made.count({id.device, id.inode}) != 0; }
};

[[noreturn]] void fail_same_disk_name(const std::u16string& path) {
    throw_error(ErrorCode::AlreadyExists, localized(u"Two items of the image have the same name on disk: ",
                                                    u"Hai mục trong ảnh có cùng tên trên đĩa: ") +
                                              path);
}

// Makes a taken name free for a new file. An existing file is replaced,
// not written through: a hard link elsewhere keeps its content.
void clear_file_name(ExtractRun& run, DiskFolder& folder, const std::u16string& name) {
    std::optional<os::PathInfo> existing = folder.entry(name);
    if (!existing) return;
    const std::u16string path = folder.path_of(name);
    if (run.was_made(existing->identity)) fail_same_disk_name(path);
    if (!existing->is_regular) fail_not_regular_target(path);
    if (run.input_files().is_input(existing->identity)) fail_input_target(path);
    if (int e = folder.remove_file(name); e != 0) throw_win32(localized(u"Cannot delete: ", u"Không xoá được: ") + path, e);
}

void extract_file(ExtractRun& run, DiskFolder& folder, const ProjectNode& item) {
    run.progress.status(localized(u"Extracting ", u"Đang trích xuất ") + run.project.path_of(item.id));
    std::optional<DiskFile> made = folder.create_file_if_free(item.name);
    if (!made) {
        clear_file_name(run, folder, item.name);
        made = folder.create_file(item.name);
    }
    DiskFile out = std::move(*made);
    run.remember(out.identity());
    try {
        run.project.copy_node_content(item, out, run.progress);
        // The time is the content's own; a file system that cannot keep it
        // still holds the content.
        if (item.mtime != 0) os::set_write_time(out.native_handle(), item.mtime);
        out.close();
    } catch (...) {
        // A cut file would pass for the whole one.
        out.close();
        folder.remove_file(item.name);
        throw;
    }
}

void extract_item(ExtractRun& run, DiskFolder& folder, int32_t id) {
    const ProjectNode& item = run.project.node(id);
    // Only what is unsafe here is refused: images made on this system from
    // its own folders hold names other systems would not take.
    if (!is_safe_disk_name(item.name)) {
        throw_error(ErrorCode::InvalidData,
                    localized(u"The image contains an unsafe file name: ", u"Ảnh chứa tên tệp không an toàn: ") +
                        item.name);
    }
    if (!item.is_folder) {
        extract_file(run, folder, item);
        return;
    }
    if (std::optional<os::PathInfo> existing = folder.entry(item.name); existing && run.was_made(existing->identity)) {
        fail_same_disk_name(folder.path_of(item.name));
    }
    DiskFolder child = folder.open_child(item.name);
    run.remember(child.identity());
    for (int32_t child_id : item.children) extract_item(run, child, child_id);
}

}  // namespace

void ImageProject::extract(const std::vector<int32_t>& ids, const std::u16string& folder, Progress& progress) {
    int64_t total = 0;
    for (int32_t id : ids) total += subtree_size(id);
    progress.total = total;
    make_dirs(folder);
    DiskFolder destination = DiskFolder::open(folder);
    ExtractRun run{*this, progress, std::nullopt, {}};
    for (int32_t id : ids) {
        if (id == kRoot) {
            for (int32_t child : node(kRoot).children) extract_item(run, destination, child);
        } else {
            extract_item(run, destination, id);
        }
    }
    progress.report(true);
}

void ImageProject::extract_node(int32_t id, const std::u16string& folder, Progress& progress) {
    node(id);
    DiskFolder destination = DiskFolder::open(folder);
    ExtractRun run{*this, progress, std::nullopt, {}};
    extract_item(run, destination, id);
}

}  // namespace qvx
