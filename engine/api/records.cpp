/*
 * Turns a project, its nodes and its boot entries into the flat records of the C interface. Each
 * filler clears the whole record before it sets fields, so text tails, padding and fields left out
 * read as zero. Numbers and cut texts are then copied in, and nothing in a record points back into
 * the project. Errors leave here as exceptions, so callers need a guard that turns them into
 * negative codes.
 */
#include "records.h"

#include "guard.h"
#include "handle.h"

#include "engine/core/error.h"
#include "engine/core/format.h"
#include "engine/core/text.h"
#include "engine/platform/os_file.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace qvx {

namespace {

constexpr int32_t kRoot = 1;

// N is deduced from the array, so the capacity passed on can't differ from the field: 256 for a
// node's name, 64 for a label.
template <size_t N>
void copy_text(char16_t (&field)[N], std::u16string_view text) {
    copy_to_buffer(field, static_cast<int64_t>(N), text);
}

// 0 when the file cannot be looked at: the record is shown, not trusted.
int64_t disk_file_size(const std::u16string& path) {
    os::PathInfo info;
    if (os::path_info(path_to_native(path).c_str(), true, &info) != 0) return 0;
    return info.size;
}

int32_t count_of(size_t size) { return static_cast<int32_t>(size); }

}  // namespace

void fill_node(ImageProject& project, const ProjectNode& node, QvxNode& record) {
    std::memset(&record, 0, sizeof record);
    record.id = node.id;
    record.parent = node.parent;
    record.isFolder = node.is_folder ? 1 : 0;
    record.origin = static_cast<int32_t>(node.origin);
    record.size = node.is_folder ? project.subtree_size(node.id) : node.size;
    record.time = node.mtime;
    record.children = count_of(node.children.size());
    record.flags = node.hidden ? 1 : 0;
    // A folder tree shows an expander by this, without listing the folder.
    if (node.is_folder && std::any_of(node.children.begin(), node.children.end(), [&](int32_t child) {
            // A child id that finds no node is skipped, and the search ends at the first folder. A
            // hidden folder with a subfolder gets 1 | 2 = 3.
            const ProjectNode* c = project.find_node(child);
            return c && c->is_folder;
        })) {
        record.flags |= 2;
    }
    copy_text(record.name, node.name);
}

void fill_project_summary(const ImageProject& project, QvxProjectInfo& record) {
    // estimatedSize keeps this zero; it has to be set after this call, or the clearing would wipe
    // it.
    std::memset(&record, 0, sizeof record);
    copy_text(record.label, project.label);
    copy_text(record.sourcePath, project.source_path);
    copy_text(record.format, project.source_format);
    copy_text(record.fileSystems, project.file_systems);
    int64_t files = 0;
    int64_t folders = 0;
    int64_t bytes = 0;
    project.count_tree(kRoot, files, folders, bytes);
    record.fileCount = static_cast<int32_t>(files);
    record.folderCount = static_cast<int32_t>(folders);
    record.fileBytes = bytes;
    record.sourceSize = project.source_size;
    record.modified = project.modified ? 1 : 0;
    record.bootCount = count_of(project.boot_entries.size());
}

const BootEntry& boot_entry_at(const ImageProject& project, int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= project.boot_entries.size()) {
        throw_error(ErrorCode::NotFound, u"Boot entry not found.");
    }
    // The reference goes into the project's own list: don't hold it across a change to
    // boot_entries.
    return project.boot_entries[static_cast<size_t>(index)];
}

int32_t fill_boot_info(QvxProject* handle, int32_t index, QvxBootInfo* record) {
    require(handle, record);
    const ImageProject& project = project_of(handle);
    // Looked up before the record is cleared, so a bad index leaves the caller's record untouched.
    const BootEntry& entry = boot_entry_at(project, index);
    std::memset(record, 0, sizeof *record);
    record->platform = entry.platform;
    record->emulation = entry.emulation;
    record->loadSegment = entry.load_segment;
    record->loadSectors = entry.load_sectors;
    record->patchBootInfoTable = entry.patch_boot_info_table ? 1 : 0;
    record->nodeId = entry.node_id;
    // When the id finds no node, the disk path is tried next, then the extents.
    const ProjectNode* file = entry.node_id != 0 ? project.find_node(entry.node_id) : nullptr;
    if (file) {
        record->size = file->size;
        copy_text(record->source, project.path_of(file->id));
    } else if (!entry.disk_path.empty()) {
        // Asked of the disk at each call, so it follows changes to the file; entry.size is not
        // used here.
        record->size = disk_file_size(entry.disk_path);
        copy_text(record->source, entry.disk_path);
    } else {
        record->size = entry.size;
        // Byte offset to 2048-byte sectors: 55296 gives LBA 27. Without extents the text shows 0.
        long long lba = entry.extents.empty() ? 0 : entry.extents.front().offset / 2048;
        copy_text(record->source, format_text(localized(u"[hidden in source image] LBA %lld",
                                                        u"[ẩn trong ảnh nguồn] LBA %lld"),
                                              lba));
    }
    return 0;
}

}  // namespace qvx
