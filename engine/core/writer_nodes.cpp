// The writer's node table: every live item of the project once, depth
// first, with identifiers unique per folder in each file system.
#include "image_writer.h"

#include "error.h"
#include "folder_idents.h"
#include "image_project.h"

#include <algorithm>

namespace qvx {

namespace {

[[noreturn]] void fail_too_many_folders() {
    throw_error(ErrorCode::NotSupported,
                localized(u"The image has more than 65535 folders, more than ISO 9660 can number.",
                          u"Ảnh đĩa có hơn 65535 thư mục, nhiều hơn ISO 9660 có thể đánh số."));
}

}  // namespace

// Appends the folder's items to nodes, each followed at once by its own subtree, so a root holding
// folder A with file x, then file B, gives root 0, A 1, x 2, B 3. The folder's own node must exist
// already.
void ImageWriter::build_nodes(int32_t folder, int32_t depth) {
    // Bounds the recursion before anything is read for this level.
    if (depth > kMaxFolderDepth) {
        throw_error(ErrorCode::Failed, localized(u"Folder nesting is too deep.", u"Thư mục lồng nhau quá sâu."));
    }
    const std::vector<int32_t> ids = project->sorted_children(nodes[folder].project_id);
    // Fresh for each call, because identifiers need to be unique within one folder only.
    FolderIdents<std::string> iso;
    FolderIdents<std::u16string> joliet;
    FolderIdents<std::u16string> udf;
    nodes[folder].children.reserve(ids.size());
    for (int32_t id : ids) {
        const ProjectNode& item = project->node(id);
        WriterNode n;
        n.project_id = id;
        n.parent = folder;
        n.is_folder = item.is_folder;
        n.hidden = item.hidden;
        n.size = item.is_folder ? 0 : item.size;
        n.mtime = item.mtime;
        const std::u16string& name = item.name;
        const bool is_folder = item.is_folder;
        n.iso_ident = iso.claim(iso_name(name, is_folder, 0),
                                [&](int64_t s) { return iso_retry_parts(name, is_folder, s); });
        n.joliet_ident = joliet.claim(joliet_name(name, is_folder, 0),
                                      [&](int64_t s) { return joliet_retry_parts(name, is_folder, s); });
        n.udf_ident = udf.claim(udf_name(name, 0), [&](int64_t s) { return udf_retry_parts(name, s); });
        // The index is noted before the push. The push and the recursion may reallocate nodes, so
        // the folder is looked up by index each time; a reference kept across them would dangle.
        int32_t index = static_cast<int32_t>(nodes.size());
        nodes.push_back(std::move(n));
        nodes[folder].children.push_back(index);
        if (is_folder) build_nodes(index, depth + 1);
    }
    WriterNode& f = nodes[folder];
    // Both sorts work on copies of the index list, leaving children in listing order. They come
    // after the loop, when every identifier in this folder is settled.
    f.iso_children = f.children;
    std::sort(f.iso_children.begin(), f.iso_children.end(),
              [this](int32_t a, int32_t b) { return iso_name_less(*this, a, b); });
    f.joliet_children = f.children;
    std::sort(f.joliet_children.begin(), f.joliet_children.end(),
              [this](int32_t a, int32_t b) { return joliet_name_less(*this, a, b); });
    // The root's call gets here after all recursion is done, so the count runs once, over the
    // whole table.
    if (folder == 0) {
        size_t folders = std::count_if(nodes.begin(), nodes.end(), [](const WriterNode& n) { return n.is_folder; });
        if (folders > kMaxPathTableFolders) fail_too_many_folders();
    }
}

// Both compare as unsigned units, the shorter first on a common prefix,
// which is what the standard library's comparison of these strings does.
bool iso_name_less(const ImageWriter& writer, int32_t a, int32_t b) {
    return writer.nodes[a].iso_ident < writer.nodes[b].iso_ident;
}

bool joliet_name_less(const ImageWriter& writer, int32_t a, int32_t b) {
    return writer.nodes[a].joliet_ident < writer.nodes[b].joliet_ident;
}

}  // namespace qvx
