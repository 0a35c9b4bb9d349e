// Adds one folder from disk to a new project and builds the image writer's
// node table with the sizes of every directory and path table, as the size
// estimate does; prints the number of nodes.
#include "engine/core/error.h"
#include "engine/core/image_project.h"
#include "engine/core/image_writer.h"
#include "engine/core/iso_structures.h"
#include "engine/core/text.h"

#include <cstdio>

namespace {

int64_t size_tree(qvx::ImageWriter& w, qvx::DirTree tree) {
    const bool iso = tree == qvx::DirTree::Iso;
    std::vector<int32_t> folders = w.path_table_order(tree);
    for (size_t i = 0; i < folders.size(); ++i) {
        qvx::WriterNode& f = w.nodes[folders[i]];
        (iso ? f.iso_number : f.joliet_number) = static_cast<int32_t>(i + 1);
    }
    int64_t bytes = 0;
    for (int32_t index : folders) {
        w.write_folder_extent(index, tree, true);
        (iso ? w.nodes[index].iso_size : w.nodes[index].joliet_size) = w.extent_size;
        bytes += w.extent_size;
    }
    return bytes + static_cast<int64_t>(qvx::write_path_table(w, folders, tree, qvx::PathTableOrder::L).size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    try {
        qvx::ImageProject project;
        project.add_path(1, qvx::native_to_path(argv[1]), false);
        qvx::ImageWriter w;
        w.project = &project;
        qvx::WriterNode root;
        root.project_id = 1;
        root.is_folder = true;
        root.mtime = project.node(1).mtime;
        w.nodes.push_back(root);
        w.build_nodes(0, 0);
        int64_t bytes = size_tree(w, qvx::DirTree::Iso) + size_tree(w, qvx::DirTree::Joliet);
        std::printf("%zu %lld\n", w.nodes.size(), static_cast<long long>(bytes));
    } catch (const qvx::Error& e) {
        std::fprintf(stderr, "%s\n", qvx::wide_to_utf8(e.message).c_str());
        return 1;
    }
    return 0;
}
