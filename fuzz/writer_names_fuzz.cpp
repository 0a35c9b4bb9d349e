// Trees with any names, as a damaged or hostile image could give them,
// turned into the image writer's node table and its ISO 9660 and Joliet
// directories: every identifier must be unique in its folder and within its
// system's limits, and a sizing pass must agree with the bytes.
#include "fuzz_tree.h"

#include "engine/core/error.h"
#include "engine/core/image_project.h"
#include "engine/core/image_writer.h"
#include "engine/core/iso_structures.h"
#include "engine/core/text.h"

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

namespace {

using qvx::FsNode;

using Reader = qvx::fuzz::ByteReader;

// Names of the common units collide often; any other unit may come too.
constexpr qvx::fuzz::TreeShape kShape{u"aA.~1 x\\", 140, 16, 1};

void check(bool condition) {
    if (!condition) abort();
}

bool lone_surrogate(const std::u16string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t u = text[i];
        bool high = u >= 0xD800 && u <= 0xDBFF;
        bool next_low = i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
        if (high && next_low) ++i;
        else if (high || (u >= 0xDC00 && u <= 0xDFFF)) return true;
    }
    return false;
}

void check_folder(qvx::ImageWriter& w, int32_t index) {
    std::set<std::string> iso;
    std::set<std::u16string> joliet, udf;
    for (int32_t child : w.nodes[index].children) {
        const qvx::WriterNode& n = w.nodes[child];
        check(iso.insert(n.iso_ident).second);
        check(joliet.insert(qvx::to_lower(n.joliet_ident)).second);
        check(udf.insert(qvx::to_lower(n.udf_ident)).second);
        check(n.iso_ident.size() <= (n.is_folder ? 31u : 32u));
        check(!n.joliet_ident.empty() && n.joliet_ident.size() <= 64);
        check(!n.udf_ident.empty() && n.udf_ident.size() <= 254);
        // Cuts never split a pair, and half of one, which no reader can
        // convert, is written as '_'.
        check(!lone_surrogate(n.joliet_ident) && !lone_surrogate(n.udf_ident));
        check(n.udf_ident.find_first_of(u"\\/:") == std::u16string::npos);
        if (n.is_folder) check_folder(w, child);
    }
    for (qvx::DirTree tree : {qvx::DirTree::Iso, qvx::DirTree::Joliet}) {
        w.write_folder_extent(index, tree, true);
        int64_t sized = w.extent_size;
        check(static_cast<int64_t>(w.write_folder_extent(index, tree, false).size()) == sized);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    FsNode root;
    root.is_folder = true;
    qvx::fuzz::read_tree(in, root, kShape);
    qvx::ImageProject p;
    p.import_tree(root, 1);
    qvx::ImageWriter w;
    w.project = &p;
    qvx::WriterNode top;
    top.project_id = 1;
    top.is_folder = true;
    w.nodes.push_back(top);
    try {
        w.build_nodes(0, 0);
    } catch (const qvx::Error&) {
        return 0;
    }
    check_folder(w, 0);
    for (qvx::DirTree tree : {qvx::DirTree::Iso, qvx::DirTree::Joliet}) {
        std::vector<int32_t> order = w.path_table_order(tree);
        check(qvx::write_path_table(w, order, tree, qvx::PathTableOrder::L).size() ==
              qvx::write_path_table(w, order, tree, qvx::PathTableOrder::M).size());
    }
    return 0;
}
