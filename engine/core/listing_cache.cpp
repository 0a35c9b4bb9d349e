#include "listing_cache.h"

#include "image_project.h"

#include "../platform/os_collate.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace qvx {

std::vector<int32_t> sort_children(const ImageProject& project, int32_t folder) {
    const ProjectNode* f = project.find_node(folder);
    if (!f) return {};
    // The same order as child_order_less, with each name's collation key
    // made once instead of at every comparison; the keys share one buffer.
    struct Item {
        const ProjectNode* node;
        size_t key_at;
        size_t key_size;
    };
    std::vector<Item> items;
    items.reserve(f->children.size());
    std::string keys;
    for (int32_t id : f->children) {
        const ProjectNode& n = project.nodes[id];
        std::string key = os::natural_sort_key(n.name.data(), n.name.size());
        items.push_back(Item{&n, keys.size(), key.size()});
        keys += key;
    }
    std::string_view all(keys);
    std::sort(items.begin(), items.end(), [all](const Item& a, const Item& b) {
        if (a.node->is_folder != b.node->is_folder) return a.node->is_folder;
        int c = all.substr(a.key_at, a.key_size).compare(all.substr(b.key_at, b.key_size));
        if (c != 0) return c < 0;
        c = a.node->name.compare(b.node->name);
        if (c != 0) return c < 0;
        return a.node->id < b.node->id;
    });
    std::vector<int32_t> ids;
    ids.reserve(items.size());
    for (const Item& item : items) ids.push_back(item.node->id);
    return ids;
}

void ListingCache::clear() {
    folders_.clear();
    left_folders_.clear();
}

void ListingCache::compact(Folder& folder) {
    if (folder.gone.empty()) return;
    std::sort(folder.gone.begin(), folder.gone.end());
    std::erase_if(folder.order,
                  [&](int32_t id) { return std::binary_search(folder.gone.begin(), folder.gone.end(), id); });
    folder.gone.clear();
}

const std::vector<int32_t>& ListingCache::order(const ImageProject& project, int32_t folder) {
    static const std::vector<int32_t> kNone;
    for (int32_t id : left_folders_) {
        if (!project.find_node(id)) folders_.erase(id);
    }
    left_folders_.clear();
    const ProjectNode* f = project.find_node(folder);
    if (!f) return kNone;
    auto [it, made] = folders_.try_emplace(folder);
    Folder& kept = it->second;
    compact(kept);
    // A table changed without the edit functions (as tests build one) shows
    // as a count that no longer matches; the order is then made again.
    if (made || kept.order.size() != f->children.size()) kept.order = sort_children(project, folder);
    return kept.order;
}

void ListingCache::joined(const ImageProject& project, const ProjectNode& node) {
    if (node.is_folder) {
        // A renamed folder keeps its order; an id taken again by a new
        // folder (after a failed add gave it back) must not find an old one.
        auto own = folders_.find(node.id);
        if (own != folders_.end()) {
            compact(own->second);
            if (own->second.order.size() != node.children.size()) folders_.erase(own);
        }
    }
    auto it = folders_.find(node.parent);
    if (it == folders_.end()) return;
    Folder& kept = it->second;
    compact(kept);
    auto at = std::upper_bound(kept.order.begin(), kept.order.end(), node.id, [&](int32_t id, int32_t other) {
        return child_order_less(project.nodes[id], project.nodes[other]);
    });
    kept.order.insert(at, node.id);
}

void ListingCache::left(const ProjectNode& node) {
    // A folder that leaves may come back under a new name (a rename), so
    // its own order is only dropped once it is gone for good.
    if (node.is_folder) left_folders_.push_back(node.id);
    auto it = folders_.find(node.parent);
    if (it != folders_.end()) it->second.gone.push_back(node.id);
}

}  // namespace qvx
