// Adding files and folders from disk to a project, with and without
// replacement, and the rules for what a folder on this system may hold.
#include "engine/core/image_project.h"

#include "engine/core/error.h"
#include "engine/core/image_writer.h"
#include "engine/core/paths.h"
#include "engine/core/text.h"
#include "tests/support/catch_error.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace qvx {
namespace {

namespace fs = std::filesystem;
// The id of the root folder in a freshly made project.
constexpr int32_t kRoot = 1;

class AddTest : public test::TempDirTest {
protected:
    // Creates the parent folders as well, so a test can name a nested file directly. The size also
    // serves as the second argument of the pattern.
    fs::path make_file(const std::string& name, size_t size) {
        fs::path path = tmp / name;
        fs::create_directories(path.parent_path());
        test::write_file(path, test::pattern_bytes(size, static_cast<uint32_t>(size)));
        return path;
    }
    // top/1/2/.../leaf.txt: `levels` folders with the file one level below
    // the deepest, which is at depth `levels` under the top folder.
    fs::path make_chain(const std::string& top, int levels) {
        fs::path path = tmp / top;
        // The loop starts at 1 because the top folder is already the first level: 128 levels mean
        // the top and 127 folders below it. One-digit names keep even the deepest path short.
        for (int i = 1; i < levels; ++i) path /= std::to_string(i % 10);
        fs::create_directories(path);
        test::write_file(path / "leaf.txt", std::string("leaf"));
        return tmp / top;
    }
    std::vector<std::u16string> child_names(int32_t folder) const {
        std::vector<std::u16string> names;
        for (int32_t id : p.node(folder).children) names.push_back(p.node(id).name);
        // Directory listings come in no fixed order, so names are sorted before a test compares
        // them.
        std::sort(names.begin(), names.end());
        return names;
    }

    // The test framework builds a new fixture for each test, so each one starts with an empty
    // project.
    ImageProject p;
};

// Turns the modification time into 100 ns ticks counted from 1601, adding the seconds between 1601
// and 1970 first. A file dated at the start of 1970 gives 116444736000000000. The division by 100
// drops the remainder, so 250 ns count as 2 ticks.
int64_t filetime_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    return (static_cast<int64_t>(st.st_mtim.tv_sec) + 11644473600LL) * 10000000LL + st.st_mtim.tv_nsec / 100;
}

TEST_F(AddTest, AFileTakesItsFieldsFromDisk) {
    fs::path file = make_file("data.bin", 5000);
    int32_t id = p.add_path(kRoot, test::u16(file), false);
    const ProjectNode& n = p.node(id);
    EXPECT_EQ(n.name, u"data.bin");
    EXPECT_EQ(n.parent, kRoot);
    EXPECT_EQ(n.origin, NodeOrigin::FromDisk);
    EXPECT_EQ(n.disk_path, test::u16(file));
    EXPECT_FALSE(n.is_folder);
    EXPECT_FALSE(n.hidden);
    EXPECT_EQ(n.size, 5000);
    EXPECT_EQ(n.mtime, filetime_of(file));
    EXPECT_TRUE(p.modified);
    // An edit resets the cached image size to -1, because the old figure no longer fits the tree.
    EXPECT_EQ(p.cached_size, -1);
    // Lookups ignore case and accept a leading backslash.
    EXPECT_EQ(p.find_path(u"\\DATA.BIN"), id);
    EXPECT_EQ(p.subtree_size(kRoot), 5000);
}

TEST_F(AddTest, AFolderWithTrailingSlashesAddsItsWholeTree) {
    make_file("data/a.txt", 10);
    make_file("data/sub/b.txt", 20);
    make_file("data/sub/deeper/c.txt", 30);
    fs::create_directories(tmp / "data/empty");
    int32_t id = p.add_path(kRoot, tmp.u16("data") + u"///", false);
    const ProjectNode& n = p.node(id);
    EXPECT_EQ(n.name, u"data");
    // The slashes are removed before the path is stored; otherwise the name would come out empty
    // and the paths of the children would carry them too.
    EXPECT_EQ(n.disk_path, tmp.u16("data"));
    EXPECT_TRUE(n.is_folder);
    EXPECT_EQ(n.size, 0);
    EXPECT_EQ(child_names(id), (std::vector<std::u16string>{u"a.txt", u"empty", u"sub"}));
    int32_t c = p.find_path(u"data/sub/deeper/c.txt");
    ASSERT_GT(c, 0);
    EXPECT_EQ(p.node(c).disk_path, tmp.u16("data/sub/deeper/c.txt"));
    EXPECT_EQ(p.subtree_size(id), 60);
    int64_t files = 0, folders = 0, bytes = 0;
    p.count_tree(kRoot, files, folders, bytes);
    EXPECT_EQ(files, 3);
    // The folders are data, sub, deeper and empty. The folder the count starts from is not
    // included, or there would be five.
    EXPECT_EQ(folders, 4);
}

TEST_F(AddTest, RefusedAddsChangeNothing) {
    make_file("taken.txt", 1);
    make_file("other/TAKEN.TXT", 2);
    make_file("bad:name", 3);
    int32_t first = p.add_path(kRoot, tmp.u16("taken.txt"), false);
    // The flag and the size get known values, so that a refused add that touched either would show
    // up in the loop.
    p.modified = false;
    p.cached_size = 77;
    struct Case {
        int32_t folder;
        std::u16string path;
        int32_t code;
        std::u16string message;
    };
    // Some cases break two rules at once and so fix the order of the checks: the target folder is
    // judged before the name, since "bad:name" under a file reports the target. "other/.." does
    // exist on disk, but its last component cannot serve as a name, and "/" leaves no name at all.
    const Case cases[] = {
        {42, tmp.u16("taken.txt"), -6, u"Item not found in the image."},
        {first, tmp.u16("bad:name"), -3, u"The target is not a folder."},
        {kRoot, tmp.u16("bad:name"), -3, u"Invalid name: bad:name"},
        {kRoot, tmp.u16("other") + u"/..", -3, u"Invalid name: .."},
        {kRoot, u"/", -3, u"Invalid name: "},
        {kRoot, tmp.u16("other/TAKEN.TXT"), -9, u"An item with this name already exists: TAKEN.TXT"},
        {kRoot, tmp.u16("missing.txt"), -6, u"Cannot read: " + tmp.u16("missing.txt")},
    };
    for (const Case& c : cases) {
        size_t before = p.nodes.size();
        Error e = test::catch_error([&] { p.add_path(c.folder, c.path, false); });
        EXPECT_EQ(e.code, c.code) << wide_to_utf8(c.path);
        // Only the start is compared, which leaves room for a message to go on after the path.
        EXPECT_EQ(e.message.substr(0, c.message.size()), c.message);
        EXPECT_EQ(p.nodes.size(), before);
        EXPECT_FALSE(p.modified);
        EXPECT_EQ(p.cached_size, 77);
    }
    EXPECT_EQ(child_names(kRoot), (std::vector<std::u16string>{u"taken.txt"}));
}

TEST_F(AddTest, ReplaceSwapsTheSubtreeAndBootEntriesKeepTheOldFile) {
    make_file("v1/Tools/boot.img", 2048);
    make_file("v1/Tools/old.txt", 5);
    make_file("v2/TOOLS/new.txt", 9);
    int32_t old_tools = p.add_path(kRoot, tmp.u16("v1/Tools"), false);
    int32_t boot = p.find_path(u"Tools\\boot.img");
    int32_t old_txt = p.find_path(u"Tools\\old.txt");
    p.boot_entries.resize(1);
    // The entry refers to a node inside the tree that is about to be replaced, so the replacement
    // has to deal with that reference.
    p.boot_entries[0].node_id = boot;
    p.modified = false;

    EXPECT_EQ(test::catch_error([&] { p.add_path(kRoot, tmp.u16("v2/TOOLS"), false); }).code, -9);
    int32_t new_tools = p.add_path(kRoot, tmp.u16("v2/TOOLS"), true);

    // New nodes get ids above the old ones instead of reusing them, so an id held from before the
    // replacement finds nothing rather than a different item.
    EXPECT_GT(new_tools, old_txt);
    for (int32_t gone : {old_tools, boot, old_txt}) EXPECT_EQ(p.find_node(gone), nullptr);
    EXPECT_EQ(p.find_path(u"tools"), new_tools);
    EXPECT_EQ(p.node(new_tools).name, u"TOOLS");
    EXPECT_EQ(p.find_path(u"tools\\boot.img"), -6);
    EXPECT_GT(p.find_path(u"tools\\new.txt"), 0);
    EXPECT_EQ(p.node(kRoot).children, std::vector<int32_t>{new_tools});
    // With its node gone, the boot entry switches to the disk path the node came from. The new
    // folder has no boot.img, yet the entry still names a file that can be read.
    EXPECT_EQ(p.boot_entries[0].node_id, 0);
    EXPECT_EQ(p.boot_entries[0].disk_path, tmp.u16("v1/Tools/boot.img"));
    EXPECT_TRUE(p.modified);
    EXPECT_EQ(p.cached_size, -1);
    // Only new.txt with its 9 bytes is left; the 2048 + 5 bytes of the old tree must no longer be
    // counted.
    EXPECT_EQ(p.subtree_size(kRoot), 9);
}

// Compares two node lists field by field, so that a failure names the node and field. The size
// checks are ASSERTs because the loops index both lists; they leave only this helper, and the
// calling test goes on.
void expect_same_nodes(const std::vector<ProjectNode>& a, const std::vector<ProjectNode>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE("node " + std::to_string(i));
        EXPECT_EQ(a[i].id, b[i].id);
        EXPECT_EQ(a[i].parent, b[i].parent);
        EXPECT_EQ(a[i].alive, b[i].alive);
        EXPECT_EQ(a[i].is_folder, b[i].is_folder);
        EXPECT_EQ(a[i].hidden, b[i].hidden);
        EXPECT_EQ(a[i].origin, b[i].origin);
        EXPECT_EQ(a[i].size, b[i].size);
        EXPECT_EQ(a[i].mtime, b[i].mtime);
        EXPECT_EQ(a[i].name, b[i].name);
        ASSERT_EQ(a[i].extents.size(), b[i].extents.size());
        for (size_t k = 0; k < a[i].extents.size(); ++k) {
            EXPECT_EQ(a[i].extents[k].offset, b[i].extents[k].offset);
            EXPECT_EQ(a[i].extents[k].length, b[i].extents[k].length);
        }
        EXPECT_EQ(a[i].disk_path, b[i].disk_path);
        EXPECT_EQ(a[i].children, b[i].children);
    }
}

// Does the same for boot entries, except that extents are compared by their number and not by
// content.
void expect_same_boot_entries(const std::vector<BootEntry>& a, const std::vector<BootEntry>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE("boot entry " + std::to_string(i));
        EXPECT_EQ(a[i].platform, b[i].platform);
        EXPECT_EQ(a[i].emulation, b[i].emulation);
        EXPECT_EQ(a[i].load_segment, b[i].load_segment);
        EXPECT_EQ(a[i].load_sectors, b[i].load_sectors);
        EXPECT_EQ(a[i].system_type, b[i].system_type);
        EXPECT_EQ(a[i].patch_boot_info_table, b[i].patch_boot_info_table);
        EXPECT_EQ(a[i].node_id, b[i].node_id);
        EXPECT_EQ(a[i].disk_path, b[i].disk_path);
        EXPECT_EQ(a[i].extents.size(), b[i].extents.size());
        EXPECT_EQ(a[i].size, b[i].size);
    }
}

// A chain whose file lies at depth 129 is one level too deep, and so fails
// only after much of it has been added.
TEST_F(AddTest, AFailingReplacementPutsEverythingBack) {
    make_file("first/Chain/boot.img", 4096);
    make_chain("second/CHAIN", 129);
    int32_t chain = p.add_path(kRoot, tmp.u16("first/Chain"), false);
    // A folder made in the project has no counterpart on disk, so it can come back only from saved
    // state and not by reading the disk again.
    p.new_folder(chain, u"made here");
    // One entry points into the tree being replaced and the other names a file elsewhere. The
    // first would be redirected by a successful replacement, so a failure has to restore its node
    // id.
    p.boot_entries.resize(2);
    p.boot_entries[0].platform = 0xEF;
    p.boot_entries[0].node_id = p.find_path(u"chain\\boot.img");
    p.boot_entries[0].size = 4096;
    p.boot_entries[1].disk_path = u"/elsewhere.img";
    p.modified = false;
    p.cached_size = 123456;
    p.cached_size_flags = 7;
    // Fills the stored subtree sizes before the failure, so the check further down can tell
    // whether they were thrown away.
    p.subtree_size(kRoot);

    // The copies must be taken before the call, as the add works on these same vectors.
    std::vector<ProjectNode> nodes_before = p.nodes;
    std::vector<BootEntry> boot_before = p.boot_entries;
    Error e = test::catch_error([&] { p.add_path(kRoot, tmp.u16("second/CHAIN"), true); });
    EXPECT_EQ(e.code, -1);
    // rfind with position 0 can match only at the very start, which makes this a prefix test.
    EXPECT_EQ(e.message.rfind(u"Folder nesting is too deep: ", 0), 0u) << wide_to_utf8(e.message);

    expect_same_nodes(p.nodes, nodes_before);
    expect_same_boot_entries(p.boot_entries, boot_before);
    EXPECT_FALSE(p.modified);
    EXPECT_EQ(p.cached_size, 123456);
    EXPECT_EQ(p.cached_size_flags, 7);
    // Sizes stored before or during the failed add could be wrong for the restored tree, so none
    // are kept. The last line of the test has them worked out again and gets 4096.
    EXPECT_TRUE(p.subtree_sizes.empty());
    // The lookups see the old tree again, not the half-added one.
    EXPECT_EQ(p.find_path(u"Chain"), chain);
    EXPECT_EQ(p.node(chain).name, u"Chain");
    EXPECT_GT(p.find_path(u"chain\\made here"), 0);
    EXPECT_EQ(p.find_path(u"chain\\1"), -6);
    EXPECT_EQ(p.subtree_size(kRoot), 4096);
}

TEST_F(AddTest, AFailingAddWithoutReplacementTakesBackWhatItAdded) {
    make_chain("deep", 129);
    p.modified = false;
    size_t before = p.nodes.size();
    EXPECT_EQ(test::catch_error([&] { p.add_path(kRoot, tmp.u16("deep"), false); }).code, -1);
    // The node list shrinks back to its old length, so the failed add leaves no dead nodes behind.
    EXPECT_EQ(p.nodes.size(), before);
    EXPECT_TRUE(p.node(kRoot).children.empty());
    EXPECT_EQ(p.find_path(u"deep"), -6);
    EXPECT_FALSE(p.modified);
    // The name is free again: had the half-added folder stayed in the lookup, this would be
    // refused as a duplicate.
    int32_t next = p.new_folder(kRoot, u"deep");
    EXPECT_EQ(p.find_path(u"DEEP"), next);
}

TEST_F(AddTest, NestingUpTo128LevelsBelowTheItemIsAccepted) {
    // The file sits exactly at level 128, the deepest allowed; the chain of 129 in the tests above
    // is the first that fails. Counting from the top folder, which is not included itself, gives
    // 127 folders and one file.
    make_chain("ok", 128);
    int32_t id = p.add_path(kRoot, tmp.u16("ok"), false);
    int64_t files = 0, folders = 0, bytes = 0;
    p.count_tree(id, files, folders, bytes);
    EXPECT_EQ(folders, 127);
    EXPECT_EQ(files, 1);
}

TEST_F(AddTest, FolderEntriesFollowTheRulesOfThisSystem) {
    test::LogCapture log;
    make_file("box/real.txt", 11);
    make_file("box/inner/x.txt", 3);
    make_file("outside/target.bin", 500);
    fs::create_directories(tmp / "outside/dir");
    make_file("outside/dir/hidden-behind-link.txt", 1);
    fs::create_symlink(tmp / "outside/target.bin", tmp / "box/file-link");
    fs::create_directory_symlink(tmp / "outside/dir", tmp / "box/dir-link");
    // This link leads back to a folder above it, so following folder links inside the tree would
    // go round without end.
    fs::create_directory_symlink(tmp / "box", tmp / "box/inner/loop");
    fs::create_symlink(tmp / "nowhere", tmp / "box/dangling");
    ASSERT_EQ(mkfifo((tmp / "box/pipe").c_str(), 0600), 0);
    // Names this system allows and the project's own names do not.
    make_file("box/a:b\\c", 4);

    int32_t box = p.add_path(kRoot, tmp.u16("box"), false);
    // Four of the seven entries remain. The two links and the pipe that cannot be taken are
    // missing, and so is the folder link. The name "a:b\c" stays, although add_path refuses such a
    // name for the item it is given directly.
    EXPECT_EQ(child_names(box), (std::vector<std::u16string>{u"a:b\\c", u"file-link", u"inner", u"real.txt"}));
    int32_t link = p.find_path(u"box/file-link");
    ASSERT_GT(link, 0);
    // The size comes from the link's target, while the disk path stays that of the link.
    EXPECT_EQ(p.node(link).size, 500);
    EXPECT_EQ(p.node(link).disk_path, tmp.u16("box/file-link"));
    EXPECT_FALSE(p.node(link).is_folder);
    EXPECT_EQ(child_names(p.find_path(u"box/inner")), std::vector<std::u16string>{u"x.txt"});
    EXPECT_TRUE(log.contains(u"Skipped (not a regular file or folder): " + tmp.u16("box/pipe")));
    EXPECT_TRUE(log.contains(u"Skipped (not a regular file or folder): " + tmp.u16("box/dangling")));
    // Folder links are left out without a log line, unlike the pipe and the dangling link.
    EXPECT_FALSE(log.contains(u"dir-link"));
}

// Within a project's folder names differ regardless of case, as the
// project's edits and the image writer expect. A disk folder may hold
// README and readme: the entry listed later is kept under a numbered name,
// as importing an image keeps it, and the log says so.
TEST_F(AddTest, NamesEqualButForCaseInAnAddedFolderAreNumbered) {
    test::LogCapture log;
    make_file("box/README", 1);
    make_file("box/readme", 2);
    make_file("box/readme.txt", 3);
    make_file("box/README.TXT", 4);
    make_file("box/Docs/inside.txt", 5);
    make_file("box/docs", 6);
    const int32_t box = p.add_path(kRoot, tmp.u16("box"), false);

    // The listing order decides which of a pair keeps its name.
    struct Pair {
        std::u16string first_name, later_name, numbered_if_later, numbered_if_first;
    };
    const Pair pairs[] = {{u"README", u"readme", u"readme (2)", u"README (2)"},
                          {u"readme.txt", u"README.TXT", u"README (2).TXT", u"readme (2).txt"},
                          {u"Docs", u"docs", u"docs (2)", u"Docs (2)"}};
    const std::vector<int32_t>& children = p.node(box).children;
    ASSERT_EQ(children.size(), 6u);
    // Items are matched by their name on disk, since the name in the project may be the numbered
    // one.
    auto disk_name = [&](int32_t id) { return path_file_name(p.node(id).disk_path); };
    auto position = [&](const std::u16string& name) {
        for (size_t i = 0; i < children.size(); ++i) {
            if (disk_name(children[i]) == name) return i;
        }
        // Records the failure but still returns a valid index, so the code after it can go on
        // without reading past the list.
        ADD_FAILURE() << "no entry for " << wide_to_utf8(name);
        return size_t{0};
    };
    for (const Pair& pair : pairs) {
        SCOPED_TRACE(wide_to_utf8(pair.first_name));
        const bool in_order = position(pair.first_name) < position(pair.later_name);
        // If README is listed before readme, README keeps its name and readme becomes "readme
        // (2)". In the other order readme stays and README becomes "README (2)".
        const int32_t kept = children[position(in_order ? pair.first_name : pair.later_name)];
        const int32_t renamed = children[position(in_order ? pair.later_name : pair.first_name)];
        const std::u16string numbered = in_order ? pair.numbered_if_later : pair.numbered_if_first;
        EXPECT_EQ(p.node(kept).name, disk_name(kept));
        EXPECT_EQ(p.node(renamed).name, numbered);
        EXPECT_EQ(p.find_path(u"box\\" + numbered), renamed);
        // The upper-case form could match either of the pair if case were all that set them apart.
        // It has to find the one that kept its name, as the other now differs by its number.
        EXPECT_EQ(p.find_path(u"box\\" + to_upper(disk_name(kept))), kept);
        EXPECT_TRUE(log.contains(u"Duplicate name on disk (case ignored): " + p.node(renamed).disk_path +
                                 u" is kept as " + numbered))
            << ::testing::PrintToString(log.lines());
    }
    // Each item still stands for its own disk entry.
    for (int32_t id : children) {
        const ProjectNode& n = p.node(id);
        if (!n.is_folder) {
            // The six files and folders were given different sizes, so two items with swapped disk
            // paths or contents would be noticed here.
            EXPECT_EQ(n.size, static_cast<int64_t>(fs::file_size(path_to_native(n.disk_path))));
        }
    }

    // The writer has nothing left to rename.
    ImageWriter w = prepare_writer(p, kFsIso9660 | kFsJoliet | kFsUdf);
    for (const WriterNode& n : w.nodes) {
        // The root is not an entry with a name of its own, so it is left out of the comparison.
        if (n.project_id == kRoot) continue;
        EXPECT_EQ(n.joliet_ident, p.node(n.project_id).name);
        EXPECT_EQ(n.udf_ident, p.node(n.project_id).name);
    }

    // The message is built while the add runs, so the language has to be set before it and can be
    // put back straight after. A second project is used because the first already holds "box".
    set_vietnamese(true);
    ImageProject vietnamese;
    const int32_t again = vietnamese.add_path(kRoot, tmp.u16("box"), false);
    set_vietnamese(false);
    for (int32_t id : vietnamese.node(again).children) {
        const ProjectNode& n = vietnamese.node(id);
        // Items that kept their disk name caused no message, so only the renamed ones are looked
        // up in the log.
        if (n.name == path_file_name(n.disk_path)) continue;
        EXPECT_TRUE(log.contains(u"Tên trùng trên đĩa (không phân biệt hoa thường): " + n.disk_path +
                                 u" được giữ với tên " + n.name));
    }
}

TEST_F(AddTest, ALinkGivenDirectlyIsFollowedButASpecialFileIsRefused) {
    make_file("real/in.txt", 8);
    fs::create_directory_symlink(tmp / "real", tmp / "shortcut");
    // The item named by the caller is followed even if it is a folder link, whereas such links
    // found inside an added folder are left out.
    int32_t id = p.add_path(kRoot, tmp.u16("shortcut"), false);
    EXPECT_TRUE(p.node(id).is_folder);
    EXPECT_GT(p.find_path(u"shortcut\\in.txt"), 0);

    ASSERT_EQ(mkfifo((tmp / "fifo").c_str(), 0600), 0);
    // Given directly, a pipe is an error; found inside a folder, it is only logged and skipped, so
    // one odd entry does not stop the whole add.
    Error e = test::catch_error([&] { p.add_path(kRoot, tmp.u16("fifo"), false); });
    EXPECT_EQ(e.code, -3);
    EXPECT_EQ(e.message, u"Not a regular file or folder: " + tmp.u16("fifo"));
    EXPECT_EQ(p.find_path(u"fifo"), -6);
}

TEST_F(AddTest, NamesThatAreNotUtf8SurviveTheRoundTrip) {
    fs::create_directories(tmp / "raw");
    std::string odd = "caf\xe9.txt";  // Latin-1, not UTF-8
    test::write_file(tmp / "raw" / odd, std::string("x"));
    int32_t folder = p.add_path(kRoot, tmp.u16("raw"), false);
    ASSERT_EQ(p.node(folder).children.size(), 1u);
    const ProjectNode& n = p.node(p.node(folder).children[0]);
    // The comparison is made on the native bytes: the single byte 0xE9 must come back as it was,
    // because a changed name would no longer open the file.
    EXPECT_EQ(path_to_native(n.disk_path), (tmp / "raw" / odd).string());
    EXPECT_EQ(n.size, 1);
}

}  // namespace
}  // namespace qvx
