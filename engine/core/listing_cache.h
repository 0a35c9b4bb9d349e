// Each folder's children in listing order, sorted once and then kept in
// step with the edits: a window lists the same large folder again after
// every change, and sorting 200,000 names by collation takes far longer
// than finding where one renamed name goes.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace qvx {

class ImageProject;
struct ProjectNode;

class ListingCache {
public:
    // Forgets every order: the node table was replaced.
    void clear();
    // The folder's children in listing order; sorted now unless kept. The
    // reference holds until the next edit of the project.
    const std::vector<int32_t>& order(const ImageProject& project, int32_t folder);
    // A node has joined its parent folder (under its current name), or is
    // about to leave it (while it still has the name it was listed by).
    void joined(const ImageProject& project, const ProjectNode& node);
    void left(const ProjectNode& node);

private:
    struct Folder {
        std::vector<int32_t> order;
        // Left since the last compaction: many deletions in one folder
        // then cost one pass over it instead of one each.
        std::vector<int32_t> gone;
    };
    static void compact(Folder& folder);

    std::unordered_map<int32_t, Folder> folders_;
    std::vector<int32_t> left_folders_;  // folders that left since the last order
};

// The children of a folder in listing order, computed from scratch.
std::vector<int32_t> sort_children(const ImageProject& project, int32_t folder);

}  // namespace qvx
