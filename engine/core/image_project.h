// The editable image: a volume label, a tree of files and folders, the boot
// entries and the opened source image.
#pragma once

#include "boot_entry.h"
#include "disk_file.h"
#include "fs_node.h"
#include "image_source.h"
#include "listing_cache.h"
#include "progress.h"
#include "project_node.h"
#include "size_model.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qvx {

// Used by one thread at a time; it holds no lock.
class ImageProject {
public:
    std::u16string label = u"NEW_VOLUME";
    std::u16string source_path;    // the image the project was opened from; empty when new
    std::u16string source_format;  // container format name of the source
    std::u16string file_systems;   // the file systems found in the source
    int64_t source_size = 0;
    bool modified = false;
    std::vector<BootEntry> boot_entries;  // in catalog order
    // Index is the node id; 0 is never used, 1 is the root. Only grows, so
    // ids stay valid for the life of the project. Code that replaces the
    // table wholesale calls rebuild_name_index() afterwards.
    std::vector<ProjectNode> nodes;
    std::unique_ptr<ImageSource> source;
    int64_t cached_size = -1;  // the last size estimate; -1 when stale
    int32_t cached_size_flags = 0;
    std::vector<int64_t> subtree_sizes;  // per id; -1 unknown; empty: all unknown

    ImageProject();

    // Lookups. find_node gives null for ids of 0 or less, past the table or
    // of deleted nodes; node throws -6 for them.
    const ProjectNode* find_node(int32_t id) const;
    ProjectNode* find_node(int32_t id);
    const ProjectNode& node(int32_t id) const;
    ProjectNode& node(int32_t id);
    int32_t new_node();
    // The live child whose name equals the name ignoring case, or 0.
    int32_t find_child(int32_t folder, std::u16string_view name) const;
    // "\" and "/" both separate; a missing component gives -6, never throws.
    int32_t find_path(std::u16string_view path) const;
    // "\" for the root, \a\b\c below it; empty for unknown or deleted ids.
    std::u16string path_of(int32_t id) const;

    // Edits. Each checks before it changes anything, so a refused edit
    // leaves the project as it was.
    int32_t add_path(int32_t folder, const std::u16string& disk_path, bool replace);
    int32_t add_disk_item(int32_t folder, const std::u16string& disk_path, const std::u16string& name, int depth);
    int32_t new_folder(int32_t folder, const std::u16string& name);
    void rename(int32_t id, const std::u16string& new_name);
    void delete_node(int32_t id);
    // delete_node for each id in turn, stopping at the first that fails (the
    // ones before it stay deleted), in time linear in the folders touched
    // rather than once per id.
    void delete_nodes(const std::vector<int32_t>& ids);
    // For callers that delete many items one call at a time (the interface
    // does): the item and its subtree leave the tree and the name index at
    // once, but the parent's child list keeps the dead id until
    // settle_deletions compacts each touched folder once. Until then only
    // further deferred deletions may run.
    void delete_node_deferred(int32_t id);
    void settle_deletions();
    void mark_deleted(int32_t id);
    void import_tree(const FsNode& tree, int32_t folder);

    // Folders first, then names in natural order; repeatable.
    std::vector<int32_t> sorted_children(int32_t folder) const;
    // The same order, kept between calls until the folder changes; the
    // reference holds until the next edit. Empty for an unknown folder.
    const std::vector<int32_t>& listing(int32_t folder) const;
    // Adds to the counters; the folder itself is not counted.
    void count_tree(int32_t folder, int64_t& files, int64_t& folders, int64_t& bytes) const;
    int64_t subtree_size(int32_t id);
    void clear_size_cache();

    // Makes the case-folded name index match `nodes` again.
    void rebuild_name_index();

    // Content readers: a file item's content wherever it lives.
    void copy_node_content(const ProjectNode& file, DiskFile& out, Progress& progress);
    void read_node(const ProjectNode& file, int64_t offset, void* buffer, size_t count);
    // A boot image as a file item, read the way file items are, whole or in
    // pieces: the project file it names, the disk file (at its size now),
    // or its runs in the source image for the entry's stored size.
    ProjectNode boot_image_item(const BootEntry& entry) const;
    void boot_image_data(const BootEntry& entry, std::vector<uint8_t>& out);
    // The same bytes as boot_image_data, written in pieces.
    void copy_boot_image(const BootEntry& entry, DiskFile& out, Progress& progress);

    // Boot entries: adds or replaces the entry of a platform, returns its
    // index. A disk image must be a regular file; a 33rd entry is refused
    // with -8, as no catalog has room for it.
    int32_t set_boot(int32_t platform, const char16_t* disk_path, int32_t node_id, int32_t emulation,
                     int32_t load_sectors, bool patch_boot_info_table);

    // The image size for file-system flags, cached for one flag value and
    // worked out from the folders edits touched since the last one.
    int64_t estimate_size(int32_t flags);

    // Whole images and extraction.
    void open_image(const std::u16string& path, Progress& progress);
    void save(const std::u16string& path, int32_t flags, Progress& progress);
    void export_image(const std::u16string& path, int32_t flags, Progress& progress);
    void extract(const std::vector<int32_t>& ids, const std::u16string& folder, Progress& progress);
    void extract_node(int32_t id, const std::u16string& folder, Progress& progress);

    // Bootable USB: the disks behind disk files (by their numbers), the
    // largest file, the copy.
    void collect_source_disks(int32_t folder, std::set<int64_t>& disks) const;
    int64_t largest_file(int32_t folder, std::u16string& path) const;
    void copy_tree_to_drive(int32_t folder, const std::u16string& destination, Progress& progress);

private:
    // The smallest id among the live children of the folder named like
    // name ignoring case, leaving out `except`; 0 when there is none.
    int32_t first_named(int32_t folder, std::u16string_view name, int32_t except) const;
    int32_t append_child(int32_t folder, ProjectNode node);
    void remove_from_parent(int32_t id);
    void add_folder_entries(int32_t folder, const std::u16string& disk_path, int depth);
    void make_room(size_t count);
    void drop_partial_add(size_t first_new);
    void import_children(const FsNode& tree, int32_t folder);
    // "name (2)", "name (3)", ...: the first form no live child of the
    // folder has, ignoring case. next_number keeps, per name, where to go on
    // counting, so that many entries of one name do not retry every number.
    std::u16string numbered_child_name(int32_t folder, const std::u16string& name, bool is_folder,
                                       std::unordered_map<std::u16string, int>& next_number) const;
    void index_insert(const ProjectNode& node);
    void index_erase(const ProjectNode& node);
    void touch_tree();

    // Case-folded (parent, name) hash -> ids. Lookups check the candidates'
    // names, so a collision never gives a wrong answer.
    std::unordered_multimap<uint64_t, int32_t> name_index_;
    // Folders whose child lists still hold ids of deferred deletions.
    std::vector<int32_t> unsettled_parents_;
    // Both follow every node that joins or leaves a folder through the name
    // index, and start over when the index is rebuilt.
    mutable ListingCache listing_cache_;
    SizeModel size_model_;
};

// Fails with -4 "File changed on disk since it was added: " and the path:
// the disk file's size is no longer the one recorded for it.
[[noreturn]] void throw_file_changed(const std::u16string& disk_path);

// The listing order: a folder before a file, then natural order.
bool child_order_less(const ProjectNode& a, const ProjectNode& b);

}  // namespace qvx
