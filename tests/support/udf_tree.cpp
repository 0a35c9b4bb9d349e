/*
 * Opens UDF images with the engine's reader and holds the resulting tree against a folder on disk,
 * the plan an image was built from, or the output of udfinfo and 7z. read_udf hands back the
 * source along with the tree, because nodes carry only extents and node_content needs the source
 * to turn them into bytes. The expect functions report through GoogleTest and return nothing, so a
 * caller sees mismatches only as test failures.
 */
#include "udf_tree.h"

#include "engine/core/text.h"
#include "tests/support/peer_tools.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include "plain_source.h"

#include <set>
#include <sstream>

namespace qvx::test {

UdfRead read_udf(const std::filesystem::path& image) {
    UdfRead read;
    // Taken as plain sectors without the layout probe: damaged and blank
    // images must reach the UDF reader too.
    read.source = plain_source(image);
    // The reader gets a bare pointer; ownership stays with `read`, so the source outlives the
    // reader and goes to the caller.
    UdfReader reader{read.source.get(), nullptr};
    read.ok = reader.open_volume(read.tree);
    return read;
}

UdfRead read_udf(const std::filesystem::path& image, const std::vector<uint8_t>& bytes) {
    write_file(image, bytes);
    return read_udf(image);
}

// An empty path gives the root itself. A leading slash produces an empty first part, which is
// looked up as a child's name, so paths start without one. The result points into `root` and lives
// no longer than it.
const FsNode* find_node(const FsNode& root, const std::string& path) {
    const FsNode* node = &root;
    std::stringstream parts(path);
    std::string part;
    while (std::getline(parts, part, '/')) {
        std::u16string name = utf8_to_wide(part);
        auto it =
            std::find_if(node->children.begin(), node->children.end(), [&](const FsNode& c) { return c.name == name; });
        if (it == node->children.end()) return nullptr;
        node = &*it;
    }
    return node;
}

// Joins the extents in order without consulting node.size, so callers compare the size separately.
// A negative offset marks a run with nothing to read, and its bytes keep the zeros from resize.
std::vector<uint8_t> node_content(ImageSource& source, const FsNode& node) {
    std::vector<uint8_t> bytes;
    for (const Extent& e : node.extents) {
        size_t at = bytes.size();
        bytes.resize(at + static_cast<size_t>(e.length), 0);
        if (e.offset >= 0) source.read_at(e.offset, bytes.data() + at, static_cast<size_t>(e.length));
    }
    return bytes;
}

// Goes from disk to tree first, collecting names on the way, then from tree to disk to catch
// entries the folder does not have.
void expect_tree_matches_folder(ImageSource& source, const FsNode& node, const std::filesystem::path& folder) {
    std::set<std::u16string> on_disk;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::u16string name = u16(entry.path().filename());
        on_disk.insert(name);
        const FsNode* child = find_node(node, wide_to_utf8(name));
        if (!child) {
            ADD_FAILURE() << "missing from the tree: " << entry.path();
            continue;
        }
        EXPECT_EQ(child->is_folder, entry.is_directory()) << entry.path();
        if (entry.is_directory()) {
            expect_tree_matches_folder(source, *child, entry.path());
        } else {
            EXPECT_EQ(child->size, static_cast<int64_t>(entry.file_size())) << entry.path();
            EXPECT_TRUE(node_content(source, *child) == read_file(entry.path())) << entry.path();
        }
    }
    for (const FsNode& child : node.children)
        EXPECT_TRUE(on_disk.count(child.name)) << "not on disk: " << wide_to_utf8(child.name);
}

// Children are compared by position, so the tree must keep the plan's order. The ASSERT protects
// the indexing below; it leaves only this level, and the calling level carries on with its next
// child.
void expect_tree_matches_plan(ImageSource& source, const FsNode& node, const UdfFilePlan& plan) {
    ASSERT_EQ(node.children.size(), plan.children.size()) << plan.name;
    for (size_t i = 0; i < plan.children.size(); ++i) {
        const UdfFilePlan& s = plan.children[i];
        const FsNode& n = node.children[i];
        EXPECT_EQ(n.name, utf8_to_wide(s.name));
        EXPECT_EQ(n.is_folder, s.folder) << s.name;
        EXPECT_EQ(n.hidden, s.hidden) << s.name;
        if (s.folder) {
            expect_tree_matches_plan(source, n, s);
            continue;
        }
        std::vector<uint8_t> expected = s.data;
        if (s.layout == UdfFilePlan::Layout::Sparse) {
            // Half the data blocks, rounded up, come before the hole: 5000 bytes fill 3 blocks, so
            // 2 of them, 4096 bytes, go first. For 100 bytes this gives 2048, and the min below
            // brings it back to the end of the data.
            size_t head = ((s.data.size() + 2047) / 2048 + 1) / 2 * 2048;  // as the builder splits
            expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(std::min(head, expected.size())),
                            static_cast<size_t>(s.hole_bytes), 0);
        }
        EXPECT_EQ(n.size, static_cast<int64_t>(expected.size())) << s.name;
        EXPECT_TRUE(node_content(source, n) == expected) << s.name;
    }
}

namespace {

// Lists a folder before its contents, as in "a" and then "a/b.txt"; the starting node's own name
// is left out.
void collect_paths(const UdfFilePlan& node, const std::string& prefix, std::vector<std::string>& out) {
    for (const UdfFilePlan& c : node.children) {
        out.push_back(prefix + c.name);
        if (c.folder) collect_paths(c, prefix + c.name + "/", out);
    }
}

}  // namespace

// A line beginning with "udfinfo:" counts as a complaint even when the exit code is 0.
void expect_peers_accept(const std::filesystem::path& image, const UdfFilePlan& root, bool with_7z) {
    ToolRun info = run_tool("udfinfo", {image.string()});
    EXPECT_EQ(info.exit_code, 0) << info.output;
    std::stringstream lines(info.output);
    std::string line;
    while (std::getline(lines, line)) EXPECT_NE(line.rfind("udfinfo:", 0), 0u) << line;
    if (!with_7z) return;
    ToolRun list = run_tool("7z", {"l", "-tudf", "-slt", image.string()});
    EXPECT_EQ(list.exit_code, 0) << list.output;
    std::vector<std::string> paths;
    collect_paths(root, "", paths);
    // The closing newline makes the match exact, so "a" is not found in the line for "a.txt".
    for (const std::string& p : paths) EXPECT_NE(list.output.find("Path = " + p + "\n"), std::string::npos) << p;
}

}  // namespace qvx::test
