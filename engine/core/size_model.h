// The image size of a project as the writer would lay it out, kept up to
// date edit by edit. The layout is a sum over folders (each folder's
// directory extents, UDF directory and path-table records, and its files'
// data) plus a fixed part, so an edit only redoes the folders it touched;
// renaming one of 200,000 files then costs a pass over one folder's
// identifiers instead of the whole writer layout.
//
// A folder whose children all keep their plain identifiers takes edits in
// place. A folder where names collide (so some child carries a "~n" form
// that depends on the listing order) is worked out again in full after an
// edit, as the writer numbers it. Whatever the layout would refuse (too
// deep, too many folders, a file too large for UDF, a boot image that
// changed, an image over 8 TB) is left to the layout itself, which then
// gives its own error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qvx {

class ImageProject;
struct ProjectNode;

class SizeModel {
public:
    // Forgets every folder: the node table was replaced.
    void clear();
    // A node has joined its parent folder (under its current name), or is
    // about to leave it (while it still has the name and size it had).
    void joined(const ProjectNode& node);
    void left(const ProjectNode& node);
    // The image size in bytes for the file-system flags, or none when only
    // the writer's layout can answer.
    std::optional<int64_t> size(const ImageProject& project, int32_t flags);

private:
    // One file system's identifiers of a folder's children, in the order
    // their directory records are written, each with its record count.
    template <typename Text>
    struct Records {
        std::vector<std::pair<Text, int32_t>> sorted;
        std::vector<Text> gone;  // left since the last compaction
        int64_t sectors = 0;     // of the directory extent, once packed
    };

    // Hashes of case-folded identifiers: an open-addressing table (0 marks
    // a free slot, so a hash of 0 is stored as 1; a false match only sends
    // the folder to the full count).
    class Hashes {
    public:
        void reserve(size_t count);
        // False when the hash was there already.
        bool insert(uint64_t hash);
        bool holds(uint64_t hash) const;
        void erase(uint64_t hash);

    private:
        size_t slot_of(uint64_t hash) const;
        void grow();
        std::vector<uint64_t> slots_;
        size_t used_ = 0;
    };

    struct Folder {
        bool valid = false;   // false: worked out again at the next size
        bool clean = false;   // every child has its plain identifiers
        bool packed = false;  // the extents' sectors match the records
        int32_t depth = 0;
        int64_t children = 0;
        int64_t file_sectors = 0;
        int64_t too_large_for_udf = 0;
        int64_t udf_bytes = 0;  // of the UDF directory
        int64_t iso_table = 0;  // path-table bytes of the child folders
        int64_t joliet_table = 0;
        Records<std::string> iso;
        Records<std::u16string> joliet;
        // Hashes of the case-folded identifiers, to see a collision coming;
        // only kept while the folder is clean.
        Hashes joliet_folded;
        Hashes udf_folded;
    };

    // The identifiers a child takes when nothing collides with it.
    struct Plain {
        std::string iso;
        std::u16string joliet;
        std::u16string udf;
    };

    bool walk(const ImageProject& project);
    bool work_out(const ImageProject& project, int32_t id, Folder& folder);
    static void add_child(Folder& folder, const ProjectNode& child, const Plain& plain);
    static void remove_child(Folder& folder, const ProjectNode& child, const Plain& plain);
    static void pack(Folder& folder);

    std::unordered_map<int32_t, Folder> folders_;
    std::vector<int32_t> left_folders_;  // folders that left since the last size
    bool complete_ = false;              // every live folder has its entry
};

}  // namespace qvx
