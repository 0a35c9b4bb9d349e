// Where every file and folder of a tree goes on a FAT32 volume, and the
// entries of every folder, worked out from the project alone.
#include "fat32_tree.h"

#include "fat32_names.h"

#include "engine/core/error.h"
#include "engine/core/image_project.h"
#include "engine/core/text.h"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <utility>

namespace qvx {

namespace {

// More would reach past the numbers a "~N" tail and the readers of a
// folder count with.
constexpr int64_t kMostEntries = 65536;
constexpr int64_t kLargestFile = 0xFFFFFFFFLL;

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
        const ProjectNode& top = project_.node(folder);
        if (!top.is_folder) {
            throw_error(ErrorCode::InvalidArgument, localized(u"Not a folder.", u"Không phải thư mục."));
        }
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

    // Its children's entries, and "." and ".." below the top or the label
    // at the top.
    uint32_t directory_clusters(int32_t folder, bool top) const {
        int64_t count = top ? 1 : 2;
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

    void check_child(const ProjectNode& child, std::unordered_set<std::u16string>& seen) const {
        if (!is_valid_name(child.name)) {
            throw_error(ErrorCode::InvalidData,
                        localized(u"The image contains an unsafe file name: ", u"Ảnh chứa tên tệp không an toàn: ") +
                            child.name);
        }
        // FAT finds names without regard to case: the second would be
        // out of reach.
        if (!seen.insert(to_upper(child.name)).second) {
            throw_error(ErrorCode::InvalidData,
                        localized(u"Two items in one folder have the same name: ",
                                  u"Hai mục trong cùng một thư mục trùng tên: ") +
                            project_.path_of(child.id));
        }
        if (!child.is_folder && child.size > kLargestFile) {
            throw_error(ErrorCode::NoSpace,
                        localized(u"FAT32 cannot store files of 4 GB or more: ",
                                  u"FAT32 không chứa được tệp từ 4 GB trở lên: ") +
                            project_.path_of(child.id) +
                            localized(u"\r\nChoose NTFS (or exFAT) instead.", u"\r\nHãy chọn NTFS (hoặc exFAT)."));
        }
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
        const bool top = index == 0;
        const std::vector<int32_t> ids = project_.sorted_children(folder.node);
        std::unordered_set<std::u16string> seen;
        for (int32_t id : ids) check_child(project_.node(id), seen);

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
        if (top) {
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
            pending.emplace_back(*it, top ? 0 : folder.run.first);
        }
    }

    const ImageProject& project_;
    const Fat32Plan& plan_;
    Fat32Tree tree_;
    uint64_t next_cluster_ = kFat32RootCluster;
};

}  // namespace

Fat32Tree plan_fat32_tree(const ImageProject& project, int32_t folder, const Fat32Plan& plan) {
    return Layout(project, plan).run(folder);
}

}  // namespace qvx
