// The project's node table, lookups, edits that need no disk, listing order,
// folder sizes and taking in a tree read from an image.
#include "engine/core/image_project.h"

#include "engine/core/error.h"
#include "engine/core/text.h"
#include "tests/support/catch_error.h"
#include "tests/support/fake_clock.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace qvx {
namespace {

// Exercises ImageProject in memory. Trees made with file_item and folder_item enter through
// import_tree, are changed by new_folder, rename and delete_node, and are read back by path, id or
// sorted listing. The checks follow the state those edits must keep in step: the node table
// indexed by id, the name lookup, the modified flag, the cached size and the subtree sizes.
// ProjectTest starts each test from the same small tree under a fixed clock, so sizes and times
// can be compared exactly.
constexpr int32_t kRoot = 1;
constexpr int64_t kNow = 133000000000000000LL;

// The time differs from kNow, so a test can tell a time taken over from the image from one the
// project sets itself.
FsNode file_item(std::u16string name, int64_t size, std::vector<Extent> extents = {}) {
    FsNode n;
    n.name = std::move(name);
    n.size = size;
    n.mtime = 125000000000000000LL;
    n.extents = std::move(extents);
    return n;
}

FsNode folder_item(std::u16string name, std::vector<FsNode> children) {
    FsNode n;
    n.name = std::move(name);
    n.is_folder = true;
    n.children = std::move(children);
    return n;
}

// node throws for an id that is not alive, so a stale id in the list fails the test instead of
// giving an old name.
std::vector<std::u16string> names_of(const ImageProject& p, const std::vector<int32_t>& ids) {
    std::vector<std::u16string> names;
    for (int32_t id : ids) names.push_back(p.node(id).name);
    return names;
}

std::vector<std::u16string> listing(const ImageProject& p, int32_t folder) {
    return names_of(p, p.sorted_children(folder));
}

// Docs/Guide.txt (100 bytes), Docs/img/a.png (30), Readme.txt (7), Empty/ (a folder)
class ProjectTest : public ::testing::Test {
protected:
    ProjectTest() {
        FsNode root = folder_item(u"", {folder_item(u"Docs", {file_item(u"Guide.txt", 100, {{40960, 100}}),
                                                              folder_item(u"img", {file_item(u"a.png", 30)})}),
                                        file_item(u"Readme.txt", 7, {{-1, 7}}), folder_item(u"Empty", {})});
        // Only the children of the given root are taken in; they are attached to the root the
        // project already has.
        p.import_tree(root, kRoot);
    }
    int32_t id(std::u16string_view path) const { return p.find_path(path); }

    // Members are constructed in the order they are declared, so the clock must stay before p: the
    // project stamps its root folder with the current time while it is being constructed.
    test::FakeClock clock{1000000, kNow};
    ImageProject p;
};

TEST(NewProject, HoldsOnlyTheRoot) {
    test::FakeClock clock(1000000, kNow);
    ImageProject p;
    // Slot 0 is not a node. This lets ids index the table directly and leaves 0 free to mean "no
    // parent".
    ASSERT_EQ(p.nodes.size(), 2u);
    const ProjectNode& root = p.node(kRoot);
    EXPECT_EQ(root.id, 1);
    EXPECT_EQ(root.parent, 0);
    EXPECT_TRUE(root.alive);
    EXPECT_TRUE(root.is_folder);
    EXPECT_EQ(root.origin, NodeOrigin::Created);
    EXPECT_EQ(root.mtime, kNow);
    EXPECT_TRUE(root.name.empty());
    EXPECT_TRUE(root.children.empty());
    EXPECT_EQ(p.label, u"NEW_VOLUME");
    EXPECT_TRUE(p.source_path.empty());
    EXPECT_TRUE(p.source_format.empty());
    EXPECT_TRUE(p.file_systems.empty());
    EXPECT_FALSE(p.modified);
    EXPECT_TRUE(p.boot_entries.empty());
    EXPECT_EQ(p.source, nullptr);
    // -1 marks a size that has not been computed; 0 would be a possible result.
    EXPECT_EQ(p.cached_size, -1);
    EXPECT_EQ(p.cached_size_flags, 0);
    EXPECT_TRUE(p.subtree_sizes.empty());
    // Empty parts between separators are skipped, so a path made only of separators names the
    // root.
    for (std::u16string_view path : {u"", u"\\", u"/", u"\\/\\//"}) EXPECT_EQ(p.find_path(path), kRoot);
    EXPECT_EQ(p.path_of(kRoot), u"\\");
}

TEST(NewProject, UnknownIdsAreNotNodes) {
    ImageProject p;
    // Slot 0 exists in the table but is refused like the ids outside it. node is the strict lookup
    // and throws, while find_node, path_of, subtree_size and sorted_children answer with null,
    // empty or zero.
    for (int32_t id : {0, -1, 2, 1000}) {
        EXPECT_EQ(p.find_node(id), nullptr) << id;
        Error e = test::catch_error([&] { p.node(id); });
        EXPECT_EQ(e.code, -6);
        EXPECT_EQ(e.message, u"Item not found in the image.");
        EXPECT_EQ(p.path_of(id), u"");
        EXPECT_EQ(p.subtree_size(id), 0);
        EXPECT_TRUE(p.sorted_children(id).empty());
    }
}

TEST(NewProject, NewNodeAppendsADefaultNode) {
    ImageProject p;
    int32_t id = p.new_node();
    EXPECT_EQ(id, 2);
    // The new node belongs to no folder: its parent is 0 and no child list names it. The caller
    // has to link it.
    const ProjectNode& n = p.nodes[2];
    EXPECT_EQ(n.id, 2);
    EXPECT_TRUE(n.alive);
    EXPECT_EQ(n.origin, NodeOrigin::Created);
    EXPECT_EQ(n.parent, 0);
    EXPECT_FALSE(n.is_folder);
    EXPECT_EQ(n.size, 0);
}

TEST_F(ProjectTest, FindPathTakesBothSeparatorsAndIgnoresCase) {
    // The expected id is found one level at a time with find_child, so it does not depend on
    // find_path, which is being tested.
    int32_t guide = p.find_child(p.find_child(kRoot, u"Docs"), u"Guide.txt");
    ASSERT_GT(guide, 0);
    struct Case {
        std::u16string_view path;
        int32_t expected;
    };
    // Repeated and trailing separators are ignored, even after a file, but a further name below a
    // file gives -6.
    const Case cases[] = {
        {u"\\Docs\\Guide.txt", guide},  {u"/docs/GUIDE.TXT", guide}, {u"Docs\\guide.txt", guide},
        {u"\\\\Docs//Guide.txt/", guide}, {u"\\Docs/Missing", -6},   {u"\\Docs\\Guide.txt\\x", -6},
        {u"\\Readme.txt\\", id(u"Readme.txt")}, {u"Nothing", -6},
    };
    for (const Case& c : cases) EXPECT_EQ(p.find_path(c.path), c.expected) << wide_to_utf8(c.path);
}

TEST_F(ProjectTest, MissingPathLeavesTheLastErrorAlone) {
    // A failed lookup is reported by the return value alone, so error text set earlier must
    // survive it.
    set_last_error(u"earlier");
    EXPECT_EQ(p.find_path(u"\\No\\Such"), -6);
    EXPECT_EQ(last_error_text(), u"earlier");
}

TEST_F(ProjectTest, PathOfPutsABackslashBeforeEveryName) {
    // The path is built from the stored names, not from the spelling used for the lookup.
    EXPECT_EQ(p.path_of(id(u"docs/img/A.PNG")), u"\\Docs\\img\\a.png");
    EXPECT_EQ(p.path_of(id(u"readme.txt")), u"\\Readme.txt");
}

TEST_F(ProjectTest, ImportCopiesTheReadFieldsAndLeavesTheFlags) {
    EXPECT_FALSE(p.modified);
    EXPECT_EQ(p.cached_size, -1);
    const ProjectNode& guide = p.node(id(u"\\Docs\\Guide.txt"));
    EXPECT_EQ(guide.origin, NodeOrigin::FromImage);
    EXPECT_EQ(guide.size, 100);
    EXPECT_EQ(guide.mtime, 125000000000000000LL);
    ASSERT_EQ(guide.extents.size(), 1u);
    EXPECT_EQ(guide.extents[0].offset, 40960);
    EXPECT_EQ(guide.extents[0].length, 100);
    const ProjectNode& docs = p.node(id(u"\\Docs"));
    EXPECT_TRUE(docs.is_folder);
    // A folder's own size stays 0; the total of its content comes from subtree_size.
    EXPECT_EQ(docs.size, 0);
    EXPECT_EQ(names_of(p, docs.children), (std::vector<std::u16string>{u"Guide.txt", u"img"}));
    EXPECT_EQ(names_of(p, p.node(kRoot).children),
              (std::vector<std::u16string>{u"Docs", u"Readme.txt", u"Empty"}));

    // The 5 is a marker. import_tree does not count as an edit, so it neither sets modified nor
    // drops the cached size, whereas new_folder and delete_node do mark the project as modified.
    p.cached_size = 5;
    p.import_tree(folder_item(u"", {file_item(u"more.bin", 1)}), id(u"Empty"));
    EXPECT_FALSE(p.modified);
    EXPECT_EQ(p.cached_size, 5);
}

TEST(ImportTree, KeepsNamesThatDifferOnlyInCaseUnderNumberedNames) {
    test::LogCapture log;
    ImageProject p;
    // The first spelling keeps its name and later ones get the lowest free number. "A.TXT" becomes
    // "A (3).TXT" because a real "a (2).txt" is already there. The number goes before a file's
    // extension, but to the end of a folder name such as "V1.0" and of ".PROFILE", where the only
    // dot comes first.
    FsNode root = folder_item(u"", {
        file_item(u"README.TXT", 1),
        file_item(u"readme.txt", 2),
        file_item(u"a.txt", 3),
        file_item(u"a (2).txt", 4),
        file_item(u"A.TXT", 5),
        file_item(u"Readme.txt", 6),
        file_item(u".profile", 7),
        file_item(u".PROFILE", 8),
        folder_item(u"Docs", {file_item(u"x", 9)}),
        folder_item(u"DOCS", {file_item(u"y", 10), file_item(u"Y", 11)}),
        folder_item(u"v1.0", {}),
        folder_item(u"V1.0", {}),
    });
    p.import_tree(root, kRoot);
    struct Case {
        std::u16string_view path;
        int64_t size;
    };
    const Case cases[] = {
        {u"README.TXT", 1},   {u"readme (2).txt", 2}, {u"a.txt", 3},          {u"a (2).txt", 4},
        {u"A (3).TXT", 5},    {u"Readme (3).txt", 6}, {u".profile", 7},       {u".PROFILE (2)", 8},
        {u"Docs\\x", 9},      {u"DOCS (2)\\y", 10},   {u"DOCS (2)\\Y (2)", 11}, {u"V1.0 (2)", 0},
    };
    for (const Case& c : cases) {
        int32_t found = p.find_path(c.path);
        ASSERT_GT(found, 0) << wide_to_utf8(c.path);
        EXPECT_EQ(p.node(found).size, c.size);
        // For a path without a backslash rfind gives npos, and npos + 1 wraps to 0, so the whole
        // path is the name.
        EXPECT_EQ(p.node(found).name, std::u16string(c.path.substr(c.path.rfind(u'\\') + 1)));
    }
    // Twelve entries went in and twelve are there: clashing folders are kept side by side and not
    // merged.
    EXPECT_EQ(p.node(kRoot).children.size(), 12u);
    EXPECT_TRUE(log.contains(u"\\readme.txt is kept as readme (2).txt"));
    // The path in the message uses the parent's new name, so it can be found in the project as it
    // stands after the import.
    EXPECT_TRUE(log.contains(u"\\DOCS (2)\\Y is kept as Y (2)"));
}

TEST(ImportTree, ManyEntriesOfOneNameEachGetTheNextNumber) {
    test::LogCapture log;
    ImageProject p;
    FsNode root = folder_item(u"", {});
    // Entry i has size i and gets number i + 1, so the last, 1999, is number 2000. Trying numbers
    // from 2 again for each entry would take about two million lookups here.
    for (int i = 0; i < 2000; ++i) root.children.push_back(file_item(i % 2 ? u"Same" : u"SAME", i));
    p.import_tree(root, kRoot);
    ASSERT_EQ(p.node(kRoot).children.size(), 2000u);
    EXPECT_EQ(p.node(p.find_path(u"same")).size, 0);
    EXPECT_EQ(p.node(p.find_path(u"Same (2)")).size, 1);
    // The stored spelling is "Same (2000)", since 1999 is odd; the lookup ignores case.
    EXPECT_EQ(p.node(p.find_path(u"SAME (2000)")).size, 1999);
}

TEST(ImportTree, IntoSomethingThatIsNotALiveFolderAddsNothing) {
    ImageProject p;
    p.import_tree(folder_item(u"", {file_item(u"f", 1)}), kRoot);
    size_t before = p.nodes.size();
    // Neither a file nor an unknown id can take children. The call then does nothing and throws
    // nothing, so a caller learns of it only by looking at the table.
    p.import_tree(folder_item(u"", {file_item(u"g", 1)}), p.find_path(u"f"));
    p.import_tree(folder_item(u"", {file_item(u"g", 1)}), 99);
    EXPECT_EQ(p.nodes.size(), before);
}

TEST_F(ProjectTest, NewFolderTrimsChecksAndMarks) {
    int32_t made = p.new_folder(id(u"Docs"), u"  Notes \t");
    const ProjectNode& n = p.node(made);
    EXPECT_EQ(n.name, u"Notes");
    EXPECT_TRUE(n.is_folder);
    EXPECT_EQ(n.origin, NodeOrigin::Created);
    EXPECT_EQ(n.mtime, kNow);
    EXPECT_EQ(n.parent, id(u"Docs"));
    EXPECT_EQ(p.find_path(u"docs\\notes"), made);
    EXPECT_TRUE(p.modified);
    EXPECT_EQ(p.cached_size, -1);
}

TEST_F(ProjectTest, RefusedNewFolderChangesNothing) {
    struct Case {
        int32_t folder;
        std::u16string name;
        int32_t code;
        std::u16string message;
    };
    // The name is trimmed before it is checked, and messages quote the trimmed form: " DOCS " is
    // reported as DOCS. "con.txt" is refused because Windows reserves that device name even with
    // an extension.
    const Case cases[] = {
        {99, u"x", -6, u"Item not found in the image."},
        {id(u"Readme.txt"), u"x", -3, u"The target is not a folder."},
        {kRoot, u"   ", -3, u"Invalid name: "},
        {kRoot, u" a/b ", -3, u"Invalid name: a/b"},
        {kRoot, u"con.txt", -3, u"Invalid name: con.txt"},
        {kRoot, u"dot.", -3, u"Invalid name: dot."},
        {kRoot, u" DOCS ", -9, u"An item with this name already exists: DOCS"},
    };
    // The 42 is a marker: a refused edit must leave a computed size valid.
    p.cached_size = 42;
    for (const Case& c : cases) {
        size_t before = p.nodes.size();
        Error e = test::catch_error([&] { p.new_folder(c.folder, c.name); });
        EXPECT_EQ(e.code, c.code) << wide_to_utf8(c.name);
        EXPECT_EQ(e.message, c.message);
        // An unchanged count shows that the checks run before a node is appended; a node added too
        // early would stay in the table.
        EXPECT_EQ(p.nodes.size(), before);
        EXPECT_FALSE(p.modified);
        EXPECT_EQ(p.cached_size, 42);
    }
}

TEST_F(ProjectTest, RenameCases) {
    struct Case {
        std::u16string_view path;
        std::u16string new_name;
        int32_t code;  // 0: accepted
        std::u16string message;
        std::u16string_view found_after;  // where the item is then
    };
    // The cases build on each other: each finds its item under the name the previous ones left, so
    // their order matters. An item does not clash with itself, so a change of case alone is
    // accepted, and so is the same name again, which still sets modified.
    const Case cases[] = {
        {u"Readme.txt", u"README.TXT", 0, u"", u"\\README.TXT"},
        {u"README.TXT", u"README.TXT", 0, u"", u"\\README.TXT"},
        {u"README.TXT", u"  Read me.txt ", 0, u"", u"\\Read me.txt"},
        {u"Read me.txt", u"docs", -9, u"An item with this name already exists: docs", u"\\Read me.txt"},
        {u"Docs\\img", u"GUIDE.TXT", -9, u"An item with this name already exists: GUIDE.TXT", u"\\Docs\\img"},
        {u"Docs\\img", u"a?", -3, u"Invalid name: a?", u"\\Docs\\img"},
        {u"", u"Top", -3, u"The root folder cannot be renamed (change the volume label instead).", u"\\"},
    };
    for (const Case& c : cases) {
        int32_t item = p.find_path(c.path);
        ASSERT_GT(item, 0);
        p.modified = false;
        // Code 0 stands for "nothing thrown", which is how accepted cases are written in the
        // table.
        Error e{0, {}};
        try {
            p.rename(item, c.new_name);
        } catch (const Error& thrown) {
            e = thrown;
        }
        EXPECT_EQ(e.code, c.code) << wide_to_utf8(c.path);
        EXPECT_EQ(e.message, c.message);
        EXPECT_EQ(p.modified, c.code == 0);
        EXPECT_EQ(p.path_of(item), c.found_after);
        EXPECT_EQ(p.find_path(c.found_after), item);
    }
    // The old name is gone from the lookups, not only from the node.
    EXPECT_EQ(p.find_child(kRoot, u"Readme.txt"), 0);
    Error gone = test::catch_error([&] { p.rename(999, u"x"); });
    EXPECT_EQ(gone.code, -6);
}

TEST_F(ProjectTest, DeleteRemovesTheSubtreeForGood) {
    int32_t docs = id(u"Docs");
    int32_t guide = id(u"Docs\\Guide.txt");
    int32_t png = id(u"Docs\\img\\a.png");
    p.delete_node(docs);
    EXPECT_TRUE(p.modified);
    EXPECT_EQ(p.cached_size, -1);
    for (int32_t gone : {docs, guide, png, id(u"Docs\\img")}) {
        EXPECT_EQ(p.find_node(gone), nullptr);
        EXPECT_EQ(test::catch_error([&] { p.node(gone); }).code, -6);
    }
    // Deleted nodes stay in the table, marked as not alive and with no children. They are read
    // through nodes here because node would throw.
    for (int32_t gone : {docs, guide, png}) {
        EXPECT_FALSE(p.nodes[gone].alive);
        EXPECT_TRUE(p.nodes[gone].children.empty());
    }
    EXPECT_EQ(p.find_path(u"Docs"), -6);
    EXPECT_EQ(p.find_path(u"Docs\\img\\a.png"), -6);
    EXPECT_EQ(names_of(p, p.node(kRoot).children), (std::vector<std::u16string>{u"Readme.txt", u"Empty"}));
    // The name is free again.
    int32_t again = p.new_folder(kRoot, u"docs");
    // Reusing the name gives a new, empty folder; the former content does not come back with it.
    EXPECT_EQ(p.find_path(u"DOCS"), again);
    EXPECT_TRUE(p.node(again).children.empty());
}

TEST_F(ProjectTest, RefusedDeletes) {
    Error root = test::catch_error([&] { p.delete_node(kRoot); });
    EXPECT_EQ(root.code, -3);
    EXPECT_EQ(root.message, u"The root folder cannot be deleted.");
    int32_t readme = id(u"Readme.txt");
    p.delete_node(readme);
    // A deleted id is treated like one that never existed, so deleting twice is an error and not a
    // silent success.
    EXPECT_EQ(test::catch_error([&] { p.delete_node(readme); }).code, -6);
    EXPECT_EQ(test::catch_error([&] { p.delete_node(0); }).code, -6);
}

TEST_F(ProjectTest, DeletedBootFileKeepsItsContentInTheEntry) {
    int32_t guide = id(u"Docs\\Guide.txt");
    int32_t readme = id(u"Readme.txt");
    // A file from disk, placed by hand as add_path would.
    int32_t disk = p.new_node();
    // new_node sets no links, so the parent, the origin and the folder's child list are filled in
    // by hand.
    p.nodes[disk].parent = id(u"Docs");
    p.nodes[disk].origin = NodeOrigin::FromDisk;
    p.nodes[disk].disk_path = u"/boot/efi.img";
    p.nodes[disk].name = u"efi.img";
    p.nodes[p.nodes[disk].parent].children.push_back(disk);
    // The child list was changed directly, which the name lookup does not notice. Without this
    // rebuild find_path would not find the new file.
    p.rebuild_name_index();
    ASSERT_EQ(p.find_path(u"docs\\EFI.IMG"), disk);

    p.boot_entries.resize(3);
    p.boot_entries[0].node_id = guide;
    p.boot_entries[1].node_id = disk;
    p.boot_entries[2].node_id = readme;
    // Deleting the folder takes two of the three boot files with it, one from the image and one
    // from disk.
    p.delete_node(id(u"Docs"));

    // The entry no longer points at a node, so it takes over what is needed to read the content:
    // the extents of a file from the image, or the path of a file from disk. Entry 2 keeps its
    // node, so nothing is copied into it.
    EXPECT_EQ(p.boot_entries[0].node_id, 0);
    ASSERT_EQ(p.boot_entries[0].extents.size(), 1u);
    EXPECT_EQ(p.boot_entries[0].extents[0].offset, 40960);
    EXPECT_EQ(p.boot_entries[0].extents[0].length, 100);
    EXPECT_TRUE(p.boot_entries[0].disk_path.empty());
    EXPECT_EQ(p.boot_entries[1].node_id, 0);
    EXPECT_EQ(p.boot_entries[1].disk_path, u"/boot/efi.img");
    EXPECT_TRUE(p.boot_entries[1].extents.empty());
    EXPECT_EQ(p.boot_entries[2].node_id, readme);
    EXPECT_TRUE(p.boot_entries[2].extents.empty());
}

TEST_F(ProjectTest, IdsAreNeverReused) {
    std::vector<int32_t> seen;
    for (size_t i = 1; i < p.nodes.size(); ++i) seen.push_back(static_cast<int32_t>(i));
    int32_t a = p.new_folder(kRoot, u"a");
    p.delete_node(a);
    p.delete_node(id(u"Docs"));
    // The name "a" is free again, but the node gets a new id. An id held from before the deletion
    // therefore cannot come to mean another item.
    int32_t b = p.new_folder(kRoot, u"a");
    int32_t c = p.new_folder(kRoot, u"Docs");
    EXPECT_GT(b, a);
    EXPECT_GT(c, b);
    // The newest id is the last slot, so the table only grows, even after deletions.
    EXPECT_EQ(static_cast<size_t>(c), p.nodes.size() - 1);
    EXPECT_FALSE(p.nodes[a].alive);
    for (int32_t old : seen) EXPECT_EQ(p.nodes[old].id, old);
}

TEST_F(ProjectTest, SubtreeSizesFollowEveryEdit) {
    // Ids are looked up by path on each call. Once img is renamed its path no longer resolves, so
    // the later checks do not use this helper.
    auto sizes = [&] {
        return std::vector<int64_t>{p.subtree_size(kRoot), p.subtree_size(id(u"Docs")), p.subtree_size(id(u"Docs\\img")),
                                    p.subtree_size(id(u"Empty"))};
    };
    using V = std::vector<int64_t>;
    // Docs holds 100 + 30 = 130, and the root adds the 7 bytes of Readme.txt to reach 137.
    EXPECT_EQ(sizes(), (V{137, 130, 30, 0}));
    // The sizes are kept in a table as long as the node table, filled by the first request. An
    // edit must not leave old entries behind in it.
    EXPECT_EQ(p.subtree_sizes.size(), p.nodes.size());
    EXPECT_EQ(p.subtree_size(id(u"Readme.txt")), 7);

    p.import_tree(folder_item(u"", {file_item(u"big", 1000)}), id(u"Empty"));
    EXPECT_EQ(sizes(), (V{1137, 130, 30, 1000}));
    p.new_folder(id(u"Docs\\img"), u"more");
    EXPECT_EQ(sizes(), (V{1137, 130, 30, 1000}));
    p.rename(id(u"Docs\\img"), u"pictures");
    EXPECT_EQ(p.subtree_size(p.find_path(u"Docs\\pictures")), 30);
    p.delete_node(id(u"Docs\\pictures\\a.png"));
    // 1137 less the 30 bytes of a.png is 1107; without the 1000 bytes in Empty it is 107.
    EXPECT_EQ(p.subtree_size(kRoot), 1107);
    EXPECT_EQ(p.subtree_size(id(u"Docs")), 100);
    p.delete_node(id(u"Empty"));
    EXPECT_EQ(p.subtree_size(kRoot), 107);
    p.clear_size_cache();
    EXPECT_TRUE(p.subtree_sizes.empty());
    // Clearing the table loses nothing, since the next request computes the sizes again from the
    // nodes.
    EXPECT_EQ(p.subtree_size(kRoot), 107);
}

TEST_F(ProjectTest, CountTreeAddsToTheCounters) {
    int64_t files = 1, folders = 10, bytes = 100;
    p.count_tree(kRoot, files, folders, bytes);
    EXPECT_EQ(files, 1 + 3);
    // Docs, img and Empty are counted, but not the folder the count starts from. Starting at Docs
    // therefore gives 1 below, for img alone.
    EXPECT_EQ(folders, 10 + 3);
    EXPECT_EQ(bytes, 100 + 137);
    files = folders = bytes = 0;
    p.count_tree(id(u"Docs"), files, folders, bytes);
    EXPECT_EQ(files, 2);
    EXPECT_EQ(folders, 1);
    EXPECT_EQ(bytes, 130);
    p.count_tree(999, files, folders, bytes);
    EXPECT_EQ(files, 2);
}

// Listing order ------------------------------------------------------------

ImageProject project_with(const std::vector<FsNode>& items) {
    ImageProject p;
    p.import_tree(folder_item(u"", items), kRoot);
    return p;
}

TEST(Listing, FoldersFirstThenNaturalOrder) {
    struct Case {
        std::vector<FsNode> items;
        std::vector<std::u16string> expected;
    };
    // Runs of digits compare as numbers, so "x99a" comes before "x100.bin" because 99 is less than
    // 100. An accented letter sorts next to its base letter. "file001", "file01" and "file1" are
    // equal as numbers, and the first differing character then decides: 0 comes before 1.
    const Case cases[] = {
        {{file_item(u"file10", 0), file_item(u"File2", 0), folder_item(u"sub", {}), file_item(u"file1", 0)},
         {u"sub", u"file1", u"File2", u"file10"}},
        {{file_item(u"a", 0), folder_item(u"z", {}), folder_item(u"B", {}), file_item(u"C", 0)},
         {u"B", u"z", u"a", u"C"}},
        {{file_item(u"x100.bin", 0), file_item(u"x9.bin", 0), file_item(u"x10.bin", 0), file_item(u"x99a", 0)},
         {u"x9.bin", u"x10.bin", u"x99a", u"x100.bin"}},
        {{file_item(u"b", 0), file_item(u"\u00e1", 0), file_item(u"a", 0)}, {u"a", u"\u00e1", u"b"}},
        // Equal in natural order: broken by the units themselves.
        {{file_item(u"file1", 0), file_item(u"file01", 0), file_item(u"file001", 0)},
         {u"file001", u"file01", u"file1"}},
    };
    for (const Case& c : cases) {
        ImageProject p = project_with(c.items);
        EXPECT_EQ(listing(p, kRoot), c.expected);
    }
}

TEST(Listing, TheOrderDoesNotDependOnInsertion) {
    // No two names are equal when case is ignored. If they were, the import would number whichever
    // came second, and the listing would depend on insertion after all. "c9" and "C09" have the
    // same number, so they test the tie-break.
    std::vector<FsNode> items;
    for (std::u16string name : {u"a", u"b.txt", u"B.txt (2)", u"c10", u"c9", u"C09", u"d", u"_x", u"1", u"01", u"z"})
        items.push_back(file_item(name, 0));
    items.push_back(folder_item(u"Folder", {}));
    std::vector<std::u16string> first = listing(project_with(items), kRoot);
    // The fixed seed gives the same shuffles in each run with a given library, so a failure can be
    // repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        std::shuffle(items.begin(), items.end(), random);
        ASSERT_EQ(listing(project_with(items), kRoot), first);
    }
    EXPECT_EQ(first.front(), u"Folder");
}

TEST(Listing, SortedChildrenAgreesWithChildOrderLess) {
    std::vector<FsNode> items;
    std::mt19937 random(3);
    const char16_t alphabet[] = u"aAbB09._ -\u00e9\u00c9\u0111";
    for (int i = 0; i < 300; ++i) {
        std::u16string name;
        size_t length = 1 + random() % 6;
        // Dividing by 2 turns bytes into char16_t units, and the -1 leaves out the terminating
        // zero: 28 / 2 - 1 = 13 characters to pick from.
        for (size_t k = 0; k < length; ++k) name += alphabet[random() % (sizeof(alphabet) / 2 - 1)];
        FsNode n = random() % 4 ? file_item(name, 0) : folder_item(name, {});
        items.push_back(n);
    }
    // Random names may repeat, but the import gives repeats a number. No two children then share a
    // name, so a strict order between neighbours can be demanded.
    ImageProject p = project_with(items);
    std::vector<int32_t> sorted = p.sorted_children(kRoot);
    ASSERT_EQ(sorted.size(), p.node(kRoot).children.size());
    for (size_t i = 1; i < sorted.size(); ++i) {
        const ProjectNode& a = p.node(sorted[i - 1]);
        const ProjectNode& b = p.node(sorted[i]);
        // Both directions are checked: if two neighbours compared as equal, neither would be less
        // and the first check would fail.
        EXPECT_TRUE(child_order_less(a, b)) << i;
        EXPECT_FALSE(child_order_less(b, a)) << i;
    }
}

}  // namespace
}  // namespace qvx
