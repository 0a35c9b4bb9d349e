/*
 * Keeps the tree of an image as a flat table in which a node's id is its index and parents and
 * children are linked by id. Slot 0 is never a real node, so 0 can mean "none", and slot 1 is the
 * root. A name index, a listing cache and a size model stand beside the table; index_insert and
 * index_erase update all three together. A node must therefore be erased before its name or parent
 * changes and inserted again afterwards. Subtree totals are cached separately and have to be
 * cleared when the tree changes.
 */
#include "image_project.h"

#include "clock.h"
#include "error.h"
#include "text.h"

#include "../platform/os_collate.h"
#include "../platform/os_text.h"

#include <algorithm>

namespace qvx {

namespace {

constexpr int32_t kRoot = 1;

bool is_separator(char16_t u) { return u == u'\\' || u == u'/'; }

// FNV-1a over the parent id and the units upper-cased as iequals does it:
// names that iequals calls equal always meet in one bucket.
uint64_t name_hash(int32_t parent, std::u16string_view name) {
    uint64_t h = 14695981039346656037ull;
    // Mixes whole values rather than single bytes. The parent id goes in first, so equal names in
    // different folders normally get different hashes.
    auto mix = [&h](uint32_t value) {
        h ^= value;
        h *= 1099511628211ull;
    };
    mix(static_cast<uint32_t>(parent));
    for (char16_t u : name) mix(os::upper_unit(u));
    return h;
}

}  // namespace

ImageProject::ImageProject() {
    nodes.resize(2);
    ProjectNode& root = nodes[kRoot];
    root.id = kRoot;
    root.parent = 0;
    root.is_folder = true;
    root.origin = NodeOrigin::Created;
    root.mtime = now_filetime();
}

// Null for 0, negative ids, ids past the end and removed nodes, so stale ids can be passed in.
const ProjectNode* ImageProject::find_node(int32_t id) const {
    if (id <= 0 || static_cast<size_t>(id) >= nodes.size() || !nodes[id].alive) return nullptr;
    return &nodes[id];
}

// The cast is sound because the object is not const here; node() below does the same.
ProjectNode* ImageProject::find_node(int32_t id) {
    return const_cast<ProjectNode*>(static_cast<const ImageProject*>(this)->find_node(id));
}

const ProjectNode& ImageProject::node(int32_t id) const {
    const ProjectNode* n = find_node(id);
    if (!n) throw_error(ErrorCode::NotFound, localized(u"Item not found in the image.", u"Không tìm thấy mục trong ảnh đĩa."));
    return *n;
}

ProjectNode& ImageProject::node(int32_t id) {
    return const_cast<ProjectNode&>(static_cast<const ImageProject*>(this)->node(id));
}

// Growing the table can move its nodes, so go on with the returned id and not with a reference
// taken earlier.
int32_t ImageProject::new_node() {
    nodes.emplace_back();
    int32_t id = static_cast<int32_t>(nodes.size() - 1);
    nodes.back().id = id;
    return id;
}

// Returns the lowest matching id, because the index gives no useful order among equal names: of 9,
// 4 and 7 it picks 4, or 7 when `except` is 4. Pass 0 to exclude nothing.
int32_t ImageProject::first_named(int32_t folder, std::u16string_view name, int32_t except) const {
    int32_t best = 0;
    auto [begin, end] = name_index_.equal_range(name_hash(folder, name));
    for (auto it = begin; it != end; ++it) {
        int32_t id = it->second;
        if (id == except || (best != 0 && id > best)) continue;
        const ProjectNode* n = find_node(id);
        // Different names can share a hash, so the parent and the name are checked again.
        if (n && n->parent == folder && iequals(n->name, name)) best = id;
    }
    return best;
}

int32_t ImageProject::find_child(int32_t folder, std::u16string_view name) const {
    const ProjectNode* f = find_node(folder);
    if (!f || !f->is_folder) return 0;
    return first_named(folder, name, 0);
}

// Runs of either separator count as one, so "\a//b/" finds the same node as "a/b", and an empty
// path gives the root. A miss returns the NotFound code, not the 0 of find_child.
int32_t ImageProject::find_path(std::u16string_view path) const {
    int32_t current = kRoot;
    size_t i = 0;
    for (;;) {
        while (i < path.size() && is_separator(path[i])) ++i;
        if (i >= path.size()) return current;
        size_t end = i;
        while (end < path.size() && !is_separator(path[end])) ++end;
        // A file in the middle of a path ends the search, since find_child gives 0 for anything
        // but a folder.
        current = find_child(current, path.substr(i, end - i));
        if (current == 0) return static_cast<int32_t>(ErrorCode::NotFound);
        i = end;
    }
}

// Collects names from the node upwards and joins them in reverse: "b.txt" in folder "a" becomes
// "\a\b.txt". An unknown id gives an empty string.
std::u16string ImageProject::path_of(int32_t id) const {
    if (!find_node(id)) return {};
    if (id == kRoot) return u"\\";
    std::vector<const std::u16string*> names;
    // Parent links cannot loop in a sound table; the bound keeps a damaged
    // one from hanging us.
    for (size_t steps = 0; id != kRoot && steps < nodes.size(); ++steps) {
        const ProjectNode* n = find_node(id);
        if (!n) break;
        names.push_back(&n->name);
        id = n->parent;
    }
    std::u16string path;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        path += u'\\';
        path += **it;
    }
    return path;
}

// The node's id, parent and name must be final by now, as the hash is taken from them.
void ImageProject::index_insert(const ProjectNode& n) {
    name_index_.emplace(name_hash(n.parent, n.name), n.id);
    listing_cache_.joined(*this, n);
    size_model_.joined(n);
}

// Finds the entry through the current parent and name, so it has to run while they are still the
// ones that were indexed.
void ImageProject::index_erase(const ProjectNode& n) {
    listing_cache_.left(n);
    size_model_.left(n);
    auto [begin, end] = name_index_.equal_range(name_hash(n.parent, n.name));
    for (auto it = begin; it != end; ++it) {
        if (it->second == n.id) {
            name_index_.erase(it);
            return;
        }
    }
}

// All three are emptied first because index_insert adds to each of them. The loop starts at 2,
// leaving out the unused slot and the root.
void ImageProject::rebuild_name_index() {
    name_index_.clear();
    listing_cache_.clear();
    size_model_.clear();
    name_index_.reserve(nodes.size());
    for (size_t id = 2; id < nodes.size(); ++id) {
        if (nodes[id].alive) index_insert(nodes[id]);
    }
}

// The id and parent in `item` are overwritten. `folder` is not checked and must be a valid id;
// marking the project as modified is left to touch_tree.
int32_t ImageProject::append_child(int32_t folder, ProjectNode item) {
    int32_t id = new_node();
    item.id = id;
    item.parent = folder;
    nodes[id] = std::move(item);
    nodes[folder].children.push_back(id);
    index_insert(nodes[id]);
    subtree_sizes.clear();
    return id;
}

// Changes the parent's list alone; the name index and the node's own parent field are left as they
// are.
void ImageProject::remove_from_parent(int32_t id) {
    std::vector<int32_t>& children = nodes[nodes[id].parent].children;
    // Children are appended as they are made, so their ids ascend.
    auto it = std::lower_bound(children.begin(), children.end(), id);
    // The binary search can miss when the ids do not ascend: in 2, 5, 3 it stops at 5 when looking
    // for 3, and the linear search then finds it.
    if (it == children.end() || *it != id) it = std::find(children.begin(), children.end(), id);
    if (it != children.end()) children.erase(it);
}

void ImageProject::touch_tree() {
    modified = true;
    cached_size = -1;
    subtree_sizes.clear();
}

// Folders come before files, then natural order puts "file2" before "file10". The id as the last
// step means two different nodes never compare equal.
bool child_order_less(const ProjectNode& a, const ProjectNode& b) {
    if (a.is_folder != b.is_folder) return a.is_folder;
    int c = os::natural_compare(a.name.data(), a.name.size(), b.name.data(), b.name.size());
    if (c != 0) return c < 0;
    // Names equal in natural order (case, leading zeros) still get one
    // order, so listings never change from one call to the next.
    c = a.name.compare(b.name);
    if (c != 0) return c < 0;
    return a.id < b.id;
}

// Returns a copy, which a caller can keep while it changes the tree.
std::vector<int32_t> ImageProject::sorted_children(int32_t folder) const { return listing(folder); }

const std::vector<int32_t>& ImageProject::listing(int32_t folder) const { return listing_cache_.order(*this, folder); }

// Adds to the counters without resetting them, so the caller sets them to zero first. The starting
// folder itself is not counted.
void ImageProject::count_tree(int32_t folder, int64_t& files, int64_t& folders, int64_t& bytes) const {
    const ProjectNode* f = find_node(folder);
    if (!f) return;
    for (int32_t id : f->children) {
        const ProjectNode* n = find_node(id);
        if (!n) continue;
        if (n->is_folder) {
            ++folders;
            count_tree(id, files, folders, bytes);
        } else {
            ++files;
            bytes += n->size;
        }
    }
}

int64_t ImageProject::subtree_size(int32_t id) {
    const ProjectNode* n = find_node(id);
    if (!n) return 0;
    // Refills a cleared cache with -1, meaning not computed yet. When the table has only grown,
    // the old totals are kept, so a change that affects them must clear the cache.
    if (subtree_sizes.size() != nodes.size()) subtree_sizes.resize(nodes.size(), -1);
    if (subtree_sizes[id] >= 0) return subtree_sizes[id];
    int64_t total = 0;
    if (n->is_folder) {
        // The table does not change during the recursion, so the cache keeps its size. Files of
        // 100 and 50 bytes give their folder 150, and each node's total is stored on the way up.
        for (int32_t child : n->children) total += subtree_size(child);
    } else {
        total = n->size;
    }
    subtree_sizes[id] = total;
    return total;
}

void ImageProject::clear_size_cache() { subtree_sizes.clear(); }

}  // namespace qvx
