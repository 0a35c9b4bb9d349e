// The project's members that the bootable USB maker uses: the disks its
// files come from, the largest file and the copy of the tree onto the
// mounted stick.
#include "../core/image_project.h"

#include "../core/disk_folder.h"
#include "../core/error.h"
#include "../core/text.h"
#include "../platform/os_file.h"
#include "disk_protection.h"

namespace qvx {

namespace {

void copy_children(ImageProject& project, int32_t folder, DiskFolder& destination, Progress& progress) {
    for (int32_t id : project.sorted_children(folder)) {
        const ProjectNode& item = project.node(id);
        if (!is_valid_name(item.name)) {
            throw_error(ErrorCode::InvalidData,
                        localized(u"The image contains an unsafe file name: ", u"Ảnh chứa tên tệp không an toàn: ") +
                            item.name);
        }
        if (item.is_folder) {
            DiskFolder child = destination.open_child(item.name);
            copy_children(project, id, child, progress);
            continue;
        }
        progress.status(localized(u"Copying ", u"Đang chép ") + project.path_of(id));
        // Never over an existing name: one that the file system's case
        // rules take for another item's must not silently replace it.
        DiskFile out = destination.create_file(item.name);
        project.copy_node_content(item, out, progress);
        if (item.mtime != 0) os::set_write_time(out.native_handle(), item.mtime);
        out.close();
    }
}

// Depth first in listing order; the first file of the greatest size wins.
bool largest_in(const ImageProject& project, int32_t folder, int64_t& largest, std::u16string& path) {
    bool found = false;
    for (int32_t id : project.sorted_children(folder)) {
        const ProjectNode& item = project.node(id);
        if (item.is_folder) {
            int64_t inner = 0;
            std::u16string inner_path;
            if (largest_in(project, id, inner, inner_path) && (!found || inner > largest)) {
                found = true;
                largest = inner;
                path = std::move(inner_path);
            }
        } else if (!found || item.size > largest) {
            found = true;
            largest = item.size;
            path = project.path_of(id);
        }
    }
    return found;
}

}  // namespace

void ImageProject::collect_source_disks(int32_t folder, std::set<int64_t>& disks) const {
    std::vector<std::u16string> paths;
    std::vector<int32_t> pending{folder};
    while (!pending.empty()) {
        const ProjectNode* at = find_node(pending.back());
        pending.pop_back();
        if (!at) continue;
        for (int32_t id : at->children) {
            const ProjectNode* item = find_node(id);
            if (!item) continue;
            if (item->is_folder) {
                pending.push_back(id);
            } else if (item->origin == NodeOrigin::FromDisk && !item->disk_path.empty()) {
                paths.push_back(item->disk_path);
            }
        }
    }
    disks_of_paths(paths, disks);
}

int64_t ImageProject::largest_file(int32_t folder, std::u16string& path) const {
    int64_t largest = 0;
    largest_in(*this, folder, largest, path);
    return largest;
}

void ImageProject::copy_tree_to_drive(int32_t folder, const std::u16string& destination, Progress& progress) {
    DiskFolder target = DiskFolder::open(destination);
    copy_children(*this, folder, target, progress);
}

}  // namespace qvx
