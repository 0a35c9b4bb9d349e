// Trees with any names, as a damaged or hostile image could give them, taken
// into a project, listed, looked up and edited.
#include "fuzz_bytes.h"

#include "engine/core/image_project.h"

#include "engine/core/error.h"
#include "engine/core/text.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using qvx::FsNode;

using Reader = qvx::fuzz::ByteReader;

// Records: 0 a file, 1 a folder that the following records fill until a 2.
// Each file or folder carries a name length and that many UTF-16 units.
void read_children(Reader& in, FsNode& folder, int depth) {
    while (in.more() && folder.children.size() < 4096) {
        uint8_t kind = in.byte() % 3;
        if (kind == 2) return;
        FsNode child;
        child.is_folder = kind == 1;
        size_t length = in.byte() % 12;
        for (size_t i = 0; i < length; ++i) child.name += in.unit();
        child.size = child.is_folder ? 0 : in.byte();
        if (!child.is_folder) child.extents.push_back({-1, child.size});
        if (child.is_folder && depth < 64) read_children(in, child, depth + 1);
        folder.children.push_back(std::move(child));
    }
}

bool plain(const std::u16string& name) {
    return !name.empty() && name.find_first_of(u"\\/") == std::u16string::npos;
}

// Every name from the root down can be written in a path.
bool reachable(const qvx::ImageProject& p, int32_t id) {
    for (; id != 1; id = p.node(id).parent)
        if (!plain(p.node(id).name)) return false;
    return true;
}

void check(bool condition) {
    if (!condition) abort();
}

void check_folder(qvx::ImageProject& p, int32_t folder) {
    const std::vector<int32_t> children = p.node(folder).children;
    check(p.sorted_children(folder).size() == children.size());
    for (size_t i = 0; i < children.size(); ++i) {
        const qvx::ProjectNode& a = p.node(children[i]);
        for (size_t k = i + 1; k < children.size() && k < i + 64; ++k)
            check(!qvx::iequals(a.name, p.node(children[k]).name));
        if (plain(a.name)) check(p.find_child(folder, a.name) == a.id);
        if (a.is_folder) check_folder(p, a.id);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    FsNode root;
    root.is_folder = true;
    read_children(in, root, 0);
    qvx::ImageProject p;
    p.import_tree(root, 1);
    check_folder(p, 1);
    int64_t files = 0, folders = 0, bytes = 0;
    p.count_tree(1, files, folders, bytes);
    check(p.subtree_size(1) == bytes);

    // Edits driven by what is left of the input; refusals are expected.
    while (in.more()) {
        int32_t id = 1 + in.byte() % static_cast<int32_t>(p.nodes.size());
        std::u16string name;
        for (size_t i = in.byte() % 6; i > 0; --i) name += in.unit();
        try {
            switch (in.byte() % 3) {
                case 0: p.rename(id, name); break;
                case 1: p.delete_node(id); break;
                default: p.new_folder(id, name); break;
            }
        } catch (const qvx::Error&) {
        }
        if (p.find_node(id) && reachable(p, id)) check(p.find_path(p.path_of(id)) == id);
    }
    check_folder(p, 1);
    return 0;
}
