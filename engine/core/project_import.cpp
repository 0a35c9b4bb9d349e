// Taking a file-system tree read from an image into a project.
#include "image_project.h"

#include "error.h"
#include "format.h"
#include "log.h"
#include "text.h"

namespace qvx {

namespace {

constexpr int32_t kRoot = 1;

// "name (2).ext" for a file; a folder, and a file whose only period leads
// its name, take the number at the end.
std::u16string numbered_name(const std::u16string& name, bool is_folder, int number) {
    std::u16string suffix = format_text(u" (%d)", number);
    size_t dot = is_folder ? std::u16string::npos : name.rfind(u'.');
    if (dot == std::u16string::npos || dot == 0) return name + suffix;
    return name.substr(0, dot) + suffix + name.substr(dot);
}

}  // namespace

void ImageProject::import_tree(const FsNode& tree, int32_t folder) {
    const ProjectNode* f = find_node(folder);
    if (f && f->is_folder) import_children(tree, folder);
    subtree_sizes.clear();
}

void ImageProject::import_children(const FsNode& tree, int32_t folder) {
    // Per name of this folder (case-folded), the next number to try, so
    // that many entries of one name do not retry every number each time.
    std::unordered_map<std::u16string, int> next_number;
    for (const FsNode& child : tree.children) {
        ProjectNode item;
        item.name = child.name;
        // Images made on case-sensitive systems can hold names that differ
        // only in case; every entry is kept, the later ones numbered.
        if (find_child(folder, child.name) != 0) {
            item.name = numbered_child_name(folder, child.name, child.is_folder, next_number);
            std::u16string folder_path = folder == kRoot ? std::u16string() : path_of(folder);
            log_line(localized(u"Duplicate name in the image (case ignored): ",
                               u"Tên trùng trong ảnh đĩa (không phân biệt hoa thường): ") +
                     folder_path + u'\\' + child.name + localized(u" is kept as ", u" được giữ với tên ") + item.name);
        }
        item.is_folder = child.is_folder;
        item.hidden = child.hidden;
        item.mtime = child.mtime;
        item.origin = NodeOrigin::FromImage;
        item.size = child.is_folder ? 0 : child.size;
        item.extents = child.extents;
        int32_t id = append_child(folder, std::move(item));
        if (child.is_folder) import_children(child, id);
    }
}

std::u16string ImageProject::numbered_child_name(int32_t folder, const std::u16string& name, bool is_folder,
                                                 std::unordered_map<std::u16string, int>& next_number) const {
    int& number = next_number.try_emplace(to_upper(name), 2).first->second;
    std::u16string numbered = numbered_name(name, is_folder, number);
    while (find_child(folder, numbered) != 0) numbered = numbered_name(name, is_folder, ++number);
    ++number;
    return numbered;
}

}  // namespace qvx
