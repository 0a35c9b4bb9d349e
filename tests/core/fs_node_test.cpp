// Counting what lies below a node of a read tree.
#include "engine/core/fs_node.h"

#include <gtest/gtest.h>

#include <string>

namespace qvx {
namespace {

FsNode file(const std::u16string& name, int64_t size) {
    FsNode node;
    node.name = name;
    node.size = size;
    return node;
}

FsNode folder(const std::u16string& name, std::vector<FsNode> children) {
    FsNode node;
    node.name = name;
    node.is_folder = true;
    node.children = std::move(children);
    return node;
}

// The node itself is not counted, empty folders are, and the counters are
// added to rather than set, so that a caller can sum several trees.
TEST(FsNodeCount, CountsEverythingBelowTheNodeOnto) {
    const FsNode root = folder(u"", {file(u"a.txt", 10), folder(u"empty", {}),
                                     folder(u"d", {file(u"b", 20), folder(u"dd", {file(u"c", 30), file(u"z", 0)})})});
    int64_t files = 1, folders = 2, bytes = 3;
    FsNode::count_all(root, files, folders, bytes);
    EXPECT_EQ(files, 1 + 4);
    EXPECT_EQ(folders, 2 + 3);
    EXPECT_EQ(bytes, 3 + 60);

    int64_t file_bytes = 0, file_count = 0;
    FsNode::count_files(root, file_bytes, file_count);
    EXPECT_EQ(file_count, 4);
    EXPECT_EQ(file_bytes, 60);

    files = folders = bytes = 0;
    FsNode::count_all(folder(u"", {}), files, folders, bytes);
    EXPECT_EQ(files + folders + bytes, 0);
}

}  // namespace
}  // namespace qvx
