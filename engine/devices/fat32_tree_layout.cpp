// Where every file and folder of a tree goes on a FAT32 volume, and the
// entries of every folder, worked out from the project alone.
#include "fat32_tree.h"

#include "fat32_names.h"
#include "usb_checks.h"

#include "engine/core/error.h"
#include "engine/core/image_project.h"
#include "engine/core/text.h"

#include <algorithm>
#include <string>
#include <utility>

namespace qvx {

namespace {

// More would reach past the numbers a "~N" tail and the readers of a
// folder count with.
constexpr int64_t kMostEntries = 65536;
constexpr int32_t kRoot = 1;

// "." and ".." as a folder's first two entries hold them.
ShortName dots(size_t count) {
    ShortName name;
    name.fill(' ');
    std::fill_n(name.begin(), count, '.');
    return name;
}

int64_t entries_of_name(std::u16string_view name) {
    return 1 + (short_basis(name).exact ? 0 : static_cast<int64_t>(long_entry_count(name)));
}

class Layout {
public:
    Layout(const ImageProject& project, const Fat32Plan& plan) : project_(project), plan_(plan) {}

    Fat32Tree run(int32_t folder) {
        Fat32Item item;
        item.node = folder;
        item.is_folder = true;
        item.run = take(directory_clusters(folder, true));
        item.entries = 0;
        tree_.directories.emplace_back();
        tree_.items.push_back(item);
        std::vector<std::pair<size_t, uint32_t>> pending{{0, 0}};  // item, cluster of its parent
        while (!pending.empty()) {
            auto [index, parent_cluster] = pending.back();
            pending.pop_back();
            lay_out_folder(index, parent_cluster, pending);
        }
        const uint64_t used = next_cluster_ - kFat32RootCluster;
        if (used > plan_.cluster_count) fail_no_room(used);
        tree_.used_clusters = static_cast<uint32_t>(used);
        return std::move(tree_);
    }

private:
    uint32_t clusters_for(int64_t bytes) const {
        return static_cast<uint32_t>((bytes + plan_.cluster_bytes() - 1) / plan_.cluster_bytes());
    }

    // The clusters run on past the volume while the layout goes on, so
    // that a refusal can say how much the tree needs.
    Fat32Run take(uint32_t clusters) {
        Fat32Run run{static_cast<uint32_t>(next_cluster_), clusters};
        next_cluster_ += clusters;
        return run;
    }

    // Its children's entries, and "." and ".." below the root or the label
    // in it.
    uint32_t directory_clusters(int32_t folder, bool is_root) const {
        int64_t count = is_root ? 1 : 2;
        for (int32_t id : project_.node(folder).children) {
            if (const ProjectNode* child = project_.find_node(id)) count += entries_of_name(child->name);
        }
        if (count > kMostEntries) {
            throw_error(ErrorCode::NotSupported,
                        localized(u"The folder holds more items than FAT32 allows in one folder: ",
                                  u"Thư mục chứa nhiều mục hơn FAT32 cho phép trong một thư mục: ") +
                            project_.path_of(folder));
        }
        return clusters_for(count * kFat32EntryBytes);
    }

    [[noreturn]] void fail_no_room(uint64_t used) const {
        const int64_t cluster = plan_.cluster_bytes();
        throw_error(ErrorCode::NoSpace,
                    localized(u"The files do not fit on the FAT32 volume: they need ",
                              u"Dữ liệu không vừa phân vùng FAT32: cần ") +
                        format_size(static_cast<int64_t>(used) * cluster) +
                        localized(u", the volume holds ", u", phân vùng chứa ") +
                        format_size(int64_t{plan_.cluster_count} * cluster) + u".");
    }

    void lay_out_folder(size_t index, uint32_t parent_cluster, std::vector<std::pair<size_t, uint32_t>>& pending) {
        const Fat32Item folder = tree_.items[index];
        const bool is_root = index == 0;
        const std::vector<int32_t> ids = project_.sorted_children(folder.node);

        // Names that are their own short names go first, so that no made-up
        // "~N" form takes one of them.
        std::vector<ShortBasis> bases;
        bases.reserve(ids.size());
        std::vector<ShortName> shorts(ids.size());
        FolderShortNames names;
        for (size_t i = 0; i < ids.size(); ++i) {
            bases.push_back(short_basis(project_.node(ids[i]).name));
            if (bases[i].exact) shorts[i] = names.claim(bases[i]);
        }
        for (size_t i = 0; i < ids.size(); ++i) {
            if (!bases[i].exact) shorts[i] = names.claim(bases[i]);
        }

        std::vector<uint8_t> bytes;
        auto append_entry = [&bytes] {
            bytes.resize(bytes.size() + kFat32EntryBytes);
            return bytes.data() + bytes.size() - kFat32EntryBytes;
        };
        if (is_root) {
            put_label_entry(append_entry(), plan_);
        } else {
            const Fat32Stamp stamp = fat32_stamp(project_.node(folder.node).mtime);
            put_short_entry(append_entry(), dots(1), kFat32Folder, folder.run.first, 0, stamp);
            put_short_entry(append_entry(), dots(2), kFat32Folder, parent_cluster, 0, stamp);
        }
        std::vector<size_t> subfolders;
        for (size_t i = 0; i < ids.size(); ++i) {
            const ProjectNode& child = project_.node(ids[i]);
            Fat32Item item;
            item.node = child.id;
            item.is_folder = child.is_folder;
            if (child.is_folder) {
                item.run = take(directory_clusters(child.id, false));
                item.entries = static_cast<int32_t>(tree_.directories.size());
                tree_.directories.emplace_back();
                subfolders.push_back(tree_.items.size());
                ++tree_.folder_count;
            } else {
                item.size = child.size;
                item.run = take(clusters_for(child.size));
                ++tree_.file_count;
                tree_.file_bytes += child.size;
            }
            if (!bases[i].exact) {
                const size_t n = long_entry_count(child.name);
                bytes.resize(bytes.size() + n * kFat32EntryBytes);
                put_long_entries(bytes.data() + bytes.size() - n * kFat32EntryBytes, child.name,
                                 short_name_checksum(shorts[i]));
            }
            put_short_entry(append_entry(), shorts[i], child.is_folder ? kFat32Folder : kFat32Archive,
                            item.run.count > 0 ? item.run.first : 0, static_cast<uint32_t>(item.size),
                            fat32_stamp(child.mtime));
            tree_.items.push_back(item);
        }
        if (clusters_for(static_cast<int64_t>(bytes.size())) != folder.run.count) {
            throw_error(ErrorCode::Failed, u"FAT32 writer: folder size mismatch (internal error).");
        }
        tree_.directories[folder.entries] = std::move(bytes);
        // The first subfolder is laid out next, so a folder's files sit
        // near its entries.
        for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it) {
            pending.emplace_back(*it, is_root ? 0 : folder.run.first);
        }
    }

    const ImageProject& project_;
    const Fat32Plan& plan_;
    Fat32Tree tree_;
    uint64_t next_cluster_ = kFat32RootCluster;
};

}  // namespace

Fat32Tree plan_fat32_tree(const ImageProject& project, const Fat32Plan& plan) {
    // The stick's own checks: every name one a FAT folder can hold and none
    // equal to another but for case (a reader would reach only one), no
    // file of 4 GiB or more.
    check_usb_tree(project);
    check_fat32_file_sizes(project);
    return Layout(project, plan).run(kRoot);
}

}  // namespace qvx
