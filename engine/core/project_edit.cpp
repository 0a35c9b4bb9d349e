// Edits of a project's tree: adding from disk, new folders, renaming and
// deleting.
#include "image_project.h"

#include "clock.h"
#include "error.h"
#include "log.h"
#include "paths.h"
#include "text.h"

#include "../platform/os_dir.h"
#include "../platform/os_file.h"

#include <algorithm>

namespace qvx {

namespace {

constexpr int32_t kRoot = 1;
constexpr int kMaxDiskDepth = 128;

[[noreturn]] void fail_not_folder() {
    throw_error(ErrorCode::InvalidArgument, localized(u"The target is not a folder.", u"Đích không phải thư mục."));
}

[[noreturn]] void fail_invalid_name(const std::u16string& name) {
    throw_error(ErrorCode::InvalidArgument, localized(u"Invalid name: ", u"Tên không hợp lệ: ") + name);
}

[[noreturn]] void fail_name_taken(const std::u16string& name) {
    throw_error(ErrorCode::AlreadyExists,
                localized(u"An item with this name already exists: ", u"Đã có mục cùng tên: ") + name);
}

void log_skipped(const std::u16string& path) {
    log_line(localized(u"Skipped (not a regular file or folder): ",
                       u"Đã bỏ qua (không phải tệp thường hay thư mục): ") +
             path);
}

// Disk paths use "/" only; the root "/" keeps its one slash.
std::u16string without_trailing_slashes(std::u16string path) {
    while (path.size() > 1 && path.back() == u'/') path.pop_back();
    return path;
}

// Whether an entry found inside an added folder becomes an item. Links to
// folders are not followed (a link back up would never end); links to
// files are. Anything that is neither a regular file nor a folder has no
// content we could read safely, so it is left out and said so.
bool should_add(const os::DirEntry& entry, const std::u16string& path) {
    if (entry.type == os::EntryType::File || entry.type == os::EntryType::Folder) return true;
    if (entry.type == os::EntryType::Other) {
        log_skipped(path);
        return false;
    }
    std::string native = path_to_native(path);
    os::PathInfo info;
    // An entry that is gone by now fails in add_disk_item, as any unreadable
    // entry does.
    if (os::path_info(native.c_str(), false, &info) != 0) return true;
    if (info.is_symlink) {
        if (os::path_info(native.c_str(), true, &info) != 0) {
            log_skipped(path);
            return false;
        }
        if (info.is_dir) return false;
    }
    if (info.is_dir || info.is_regular) return true;
    log_skipped(path);
    return false;
}

}  // namespace

int32_t ImageProject::add_path(int32_t folder, const std::u16string& disk_path, bool replace) {
    if (!node(folder).is_folder) fail_not_folder();
    std::u16string path = without_trailing_slashes(disk_path);
    std::u16string name = path_file_name(path);
    if (!is_valid_name(name)) fail_invalid_name(name);
    int32_t existing = find_child(folder, name);
    if (existing == 0) {
        size_t first_new = nodes.size();
        int32_t id = 0;
        try {
            id = add_disk_item(folder, path, name, 0);
        } catch (...) {
            drop_partial_add(first_new);
            throw;
        }
        touch_tree();
        return id;
    }
    if (!replace) fail_name_taken(name);

    // The old item goes first, so the new one can take its name; everything
    // it touches is kept to put back when the new item cannot be added.
    std::vector<ProjectNode> saved_nodes = nodes;
    std::vector<BootEntry> saved_boot_entries = boot_entries;
    int64_t saved_cached_size = cached_size;
    int32_t saved_cached_size_flags = cached_size_flags;
    bool saved_modified = modified;
    try {
        delete_node(existing);
        int32_t id = add_disk_item(folder, path, name, 0);
        modified = true;
        cached_size = -1;
        return id;
    } catch (...) {
        nodes = std::move(saved_nodes);
        boot_entries = std::move(saved_boot_entries);
        cached_size = saved_cached_size;
        cached_size_flags = saved_cached_size_flags;
        modified = saved_modified;
        subtree_sizes.clear();
        rebuild_name_index();
        throw;
    }
}

// A failed add without replacement takes back what it had added: every new
// node sits at the end of the table, and no id of them was handed out.
void ImageProject::drop_partial_add(size_t first_new) {
    if (nodes.size() <= first_new) return;
    remove_from_parent(static_cast<int32_t>(first_new));
    for (size_t id = first_new; id < nodes.size(); ++id) {
        if (nodes[id].alive) index_erase(nodes[id]);
    }
    nodes.resize(first_new);
    subtree_sizes.clear();
}

int32_t ImageProject::add_disk_item(int32_t folder, const std::u16string& disk_path, const std::u16string& name,
                                    int depth) {
    if (depth > kMaxDiskDepth) {
        throw_error(ErrorCode::Failed,
                    localized(u"Folder nesting is too deep: ", u"Thư mục lồng nhau quá sâu: ") + disk_path);
    }
    os::PathInfo info;
    int e = os::path_info(path_to_native(disk_path).c_str(), true, &info);
    if (e != 0) throw_win32(localized(u"Cannot read: ", u"Không đọc được: ") + disk_path, e);
    if (!info.is_dir && !info.is_regular) {
        throw_error(ErrorCode::InvalidArgument,
                    localized(u"Not a regular file or folder: ", u"Không phải tệp thường hay thư mục: ") + disk_path);
    }
    ProjectNode item;
    item.name = name;
    item.origin = NodeOrigin::FromDisk;
    item.disk_path = disk_path;
    item.is_folder = info.is_dir;
    item.mtime = info.mtime_filetime;
    item.size = info.is_dir ? 0 : info.size;
    int32_t id = append_child(folder, std::move(item));
    if (info.is_dir) add_folder_entries(id, disk_path, depth);
    return id;
}

// Entries are taken in the order the system lists them and with the names
// it gives, except that a name equal to an earlier one but for case is
// numbered, as an image's is: names in a project's folder differ
// regardless of case.
void ImageProject::add_folder_entries(int32_t folder, const std::u16string& disk_path, int depth) {
    std::vector<os::DirEntry> entries;
    // A folder that cannot be listed stays empty.
    os::list_dir(path_to_native(disk_path).c_str(), &entries);
    make_room(entries.size());
    nodes[folder].children.reserve(entries.size());
    std::unordered_map<std::u16string, int> next_number;
    for (const os::DirEntry& entry : entries) {
        std::u16string name = native_to_path(entry.name);
        std::u16string path = path_join(disk_path, name);
        if (!should_add(entry, path)) continue;
        if (find_child(folder, name) != 0) {
            os::PathInfo info;
            const bool is_folder = os::path_info(path_to_native(path).c_str(), true, &info) == 0 && info.is_dir;
            name = numbered_child_name(folder, name, is_folder, next_number);
            log_line(localized(u"Duplicate name on disk (case ignored): ",
                               u"Tên trùng trên đĩa (không phân biệt hoa thường): ") +
                     path + localized(u" is kept as ", u" được giữ với tên ") + name);
        }
        add_disk_item(folder, path, name, depth + 1);
    }
}

// Room for `count` more nodes, growing the table geometrically so that many
// small folders do not each reallocate it.
void ImageProject::make_room(size_t count) {
    size_t needed = nodes.size() + count;
    if (needed > nodes.capacity()) nodes.reserve(std::max(needed, nodes.capacity() * 2));
    name_index_.reserve(name_index_.size() + count);
}

int32_t ImageProject::new_folder(int32_t folder, const std::u16string& name) {
    if (!node(folder).is_folder) fail_not_folder();
    std::u16string trimmed = trim_spaces(name);
    if (!is_valid_name(trimmed)) fail_invalid_name(trimmed);
    if (find_child(folder, trimmed) != 0) fail_name_taken(trimmed);
    ProjectNode item;
    item.name = trimmed;
    item.is_folder = true;
    item.origin = NodeOrigin::Created;
    item.mtime = now_filetime();
    int32_t id = append_child(folder, std::move(item));
    touch_tree();
    return id;
}

void ImageProject::rename(int32_t id, const std::u16string& new_name) {
    ProjectNode& n = node(id);
    if (id == kRoot) {
        throw_error(ErrorCode::InvalidArgument,
                    localized(u"The root folder cannot be renamed (change the volume label instead).",
                              u"Không thể đổi tên thư mục gốc (hãy đổi nhãn đĩa)."));
    }
    std::u16string trimmed = trim_spaces(new_name);
    if (!is_valid_name(trimmed)) fail_invalid_name(trimmed);
    if (first_named(n.parent, trimmed, id) != 0) fail_name_taken(trimmed);
    index_erase(n);
    n.name = trimmed;
    index_insert(n);
    touch_tree();
}

void ImageProject::delete_node(int32_t id) {
    node(id);
    if (id == kRoot) {
        throw_error(ErrorCode::InvalidArgument,
                    localized(u"The root folder cannot be deleted.", u"Không thể xoá thư mục gốc."));
    }
    remove_from_parent(id);
    mark_deleted(id);
    touch_tree();
}

void ImageProject::delete_nodes(const std::vector<int32_t>& ids) {
    try {
        for (int32_t id : ids) delete_node_deferred(id);
    } catch (...) {
        settle_deletions();
        throw;
    }
    settle_deletions();
}

void ImageProject::delete_node_deferred(int32_t id) {
    const int32_t parent = node(id).parent;
    if (id == kRoot) {
        throw_error(ErrorCode::InvalidArgument,
                    localized(u"The root folder cannot be deleted.", u"Không thể xoá thư mục gốc."));
    }
    unsettled_parents_.push_back(parent);
    mark_deleted(id);
}

void ImageProject::settle_deletions() {
    if (unsettled_parents_.empty()) return;
    // Erasing one id at a time from a folder of many would move the rest
    // every time; each touched folder is compacted once instead.
    std::sort(unsettled_parents_.begin(), unsettled_parents_.end());
    unsettled_parents_.erase(std::unique(unsettled_parents_.begin(), unsettled_parents_.end()),
                             unsettled_parents_.end());
    for (int32_t folder : unsettled_parents_) {
        std::erase_if(nodes[folder].children, [&](int32_t child) { return !nodes[child].alive; });
    }
    unsettled_parents_.clear();
    touch_tree();
}

void ImageProject::mark_deleted(int32_t id) {
    if (id <= 0 || static_cast<size_t>(id) >= nodes.size()) return;
    std::vector<int32_t> pending{id};
    while (!pending.empty()) {
        ProjectNode& n = nodes[pending.back()];
        pending.pop_back();
        if (n.alive) index_erase(n);
        n.alive = false;
        pending.insert(pending.end(), n.children.begin(), n.children.end());
        n.children.clear();
        // A boot entry keeps the content of a file that leaves the tree, so
        // the saved image still boots.
        for (BootEntry& entry : boot_entries) {
            if (entry.node_id != n.id) continue;
            entry.node_id = 0;
            if (n.origin == NodeOrigin::FromDisk) entry.disk_path = n.disk_path;
            else entry.extents = n.extents;
        }
    }
}

}  // namespace qvx
