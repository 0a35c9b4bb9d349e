/*
 * Appends nodes straight to a project's node table and links each into its parent's child list, so
 * a tree grows from the root down with each returned id serving as the next folder.
 */
#include "project_tree.h"

#include "engine/core/image_project.h"

namespace qvx::test {

int32_t add_item(ImageProject& project, int32_t folder, const std::u16string& name, bool is_folder, int64_t size,
                 int64_t mtime) {
    int32_t id = project.new_node();
    ProjectNode& n = project.nodes[id];
    n.parent = folder;
    n.name = name;
    n.is_folder = is_folder;
    n.origin = NodeOrigin::FromImage;
    n.mtime = mtime;
    if (!is_folder) {
        n.size = size;
        if (size > 0) n.extents.push_back({-1, size});
    }
    project.nodes[folder].children.push_back(id);
    return id;
}

int32_t add_chain(ImageProject& project, int32_t folder, int levels) {
    // Names repeat every ten levels: d0 to d9, then d0 again.
    for (int i = 0; i < levels; ++i) folder = add_item(project, folder, u"d" + std::u16string(1, u'0' + i % 10), true);
    return folder;
}

}  // namespace qvx::test
