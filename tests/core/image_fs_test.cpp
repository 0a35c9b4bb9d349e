// Choosing between the ISO 9660 and the UDF tree of an image, its label and
// the description of its file systems, with UDF trees made up by the test.
#include "engine/core/fs_node.h"
#include "engine/core/image_fs.h"

#include "tests/support/iso_builder.h"
#include "tests/support/print_u16.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace qvx {
namespace {

// Builds small trees in memory and checks how the ISO 9660 and UDF sides of one image become a
// single ImageFsInfo. tree_of fills a tree through file, iso_side and udf_tree wrap such trees as
// the two arguments of combine_trees, and the tests then compare the root, label, flags and
// description that come back. Further tests cover the helpers that work on a tree: count_files,
// map_file_lbas and size_boot_entries. Only the boot entry test opens an image on disk.
FsNode file(const std::u16string& name, int64_t size, int64_t offset = 0) {
    FsNode n;
    n.name = name;
    n.size = size;
    if (size > 0) n.extents = {{offset, size}};
    return n;
}

// A tree of `count` files of `size` bytes, half of them in a subfolder.
FsNode tree_of(int count, int64_t size, int64_t first_offset = 100 * 2048) {
    // Even-numbered files land in the root and odd ones in "sub", so a count of 7 gives four and
    // three. File starts lie 1024 sectors of 2048 bytes apart, which keeps the extents from
    // overlapping as long as size is at most 2 MiB.
    FsNode root;
    root.is_folder = true;
    FsNode sub;
    sub.name = u"sub";
    sub.is_folder = true;
    for (int i = 0; i < count; ++i) {
        FsNode f = file(u"f" + std::u16string(1, char16_t(u'a' + i)), size, first_offset + i * 1024 * 2048);
        (i % 2 ? sub.children : root.children).push_back(f);
    }
    // push_back copies sub, so it must come after the loop; added earlier, the root would hold an
    // empty folder. The folder is there even when count is 0.
    root.children.push_back(sub);
    return root;
}

// The tree's own label and the primary label differ by default, so a test can tell which of the
// two was used.
IsoSide iso_side(FsNode root, std::u16string label = u"ISO LABEL", std::u16string primary = u"PRIMARY",
                 bool joliet = true, bool rock_ridge = false) {
    IsoSide side;
    side.tree.root = std::move(root);
    side.tree.label = std::move(label);
    side.primary_label = std::move(primary);
    side.joliet_found = joliet;
    side.rock_ridge = rock_ridge;
    return side;
}

FsTree udf_tree(FsNode root, std::u16string label = u"UDF LABEL") {
    return {std::move(root), std::move(label), u"UDF 1.02"};
}

TEST(FsNodeCounts, CountFilesAddsBytesAndFilesBelowTheNode) {
    // The counters start above zero to show that count_files adds to them instead of resetting: 5
    // + 2100 bytes gives 2105 and 1 + 7 files gives 8. Neither the root nor "sub" counts as a
    // file.
    int64_t bytes = 5, files = 1;
    FsNode::count_files(tree_of(7, 300), bytes, files);
    EXPECT_EQ(bytes, 5 + 7 * 300);
    EXPECT_EQ(files, 1 + 7);
}

TEST(FsNodeCounts, MapFileLbasKeepsTheFirstFileOfASector) {
    FsNode root;
    root.is_folder = true;
    FsNode sub;
    sub.is_folder = true;
    sub.name = u"sub";
    sub.children = {file(u"deep", 10, 30 * 2048)};
    // Only a file that starts exactly on a sector gets a key, here 20 and 30. "odd" starts one
    // byte into sector 40, "zeros" has offset -1 and "empty" has no extent, so the three add
    // nothing. "same" shares sector 30 with "deep", which is met first.
    root.children = {file(u"a", 10, 20 * 2048), sub, file(u"same", 10, 30 * 2048), file(u"odd", 10, 40 * 2048 + 1),
                     file(u"zeros", 10, -1), file(u"empty", 0)};
    FileLbaMap map;
    map_file_lbas(root, map);
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map.at(20)->name, u"a");
    EXPECT_EQ(map.at(30)->name, u"deep");  // folders are walked where they stand
}

TEST(TreeChoice, LargerTreeWinsAndTiesGoToUdf) {
    struct ChoiceCase {
        const char* name;
        int iso_files;
        int64_t iso_size;
        int udf_files;
        int64_t udf_size;
        bool udf_wins;
    };
    const int64_t mib = 1048576;
    // Total bytes decide first and the number of files only breaks a tie: 20 files of half a MiB
    // equal 10 files of one MiB, so the side with 20 files wins. When both numbers are equal, UDF
    // is taken.
    const ChoiceCase cases[] = {
        {"the same ten files", 10, mib, 10, mib, true},
        {"ISO 9660 holds more bytes", 11, mib, 10, mib, false},
        {"UDF holds more bytes", 10, mib, 11, mib, true},
        {"equal bytes, ISO 9660 has more files", 20, mib / 2, 10, mib, false},
        {"equal bytes, UDF has more files", 10, mib, 20, mib / 2, true},
        {"both empty", 0, 0, 0, 0, true},
    };
    for (const ChoiceCase& c : cases) {
        ImageFsInfo info = combine_trees(iso_side(tree_of(c.iso_files, c.iso_size)),
                                         udf_tree(tree_of(c.udf_files, c.udf_size)));
        int64_t bytes = 0, files = 0;
        FsNode::count_files(info.root, bytes, files);
        // The file count tells the sides apart except where both hold the same number; there the
        // label check below shows which tree was chosen.
        EXPECT_EQ(files, c.udf_wins ? c.udf_files : c.iso_files) << c.name;
        EXPECT_EQ(info.label, c.udf_wins ? u"UDF LABEL" : u"ISO LABEL") << c.name;
        EXPECT_EQ(info.file_systems, u"UDF 1.02 + ISO9660 + Joliet") << c.name;
        EXPECT_TRUE(info.has_iso);
        EXPECT_TRUE(info.has_udf);
    }
}

TEST(TreeChoice, LabelsAndDescriptions) {
    struct LabelCase {
        const char* name;
        bool iso, udf;
        std::u16string udf_label, primary_label;
        bool joliet, rock_ridge;
        std::u16string label, file_systems;
    };
    // Where both sides are present their trees are equal, so UDF is chosen. Its empty label then
    // falls back to the primary label and not to the ISO tree's "ISO LABEL"; with both empty, the
    // label stays empty.
    const LabelCase cases[] = {
        {"ISO 9660 only", true, false, u"", u"PRIMARY", false, false, u"ISO LABEL", u"ISO9660"},
        {"with Joliet", true, false, u"", u"PRIMARY", true, false, u"ISO LABEL", u"ISO9660 + Joliet"},
        {"with Rock Ridge", true, false, u"", u"PRIMARY", false, true, u"ISO LABEL", u"ISO9660 + Rock Ridge"},
        {"UDF only", false, true, u"UDF LABEL", u"", false, false, u"UDF LABEL", u"UDF 1.02"},
        {"UDF only, no label", false, true, u"", u"", false, false, u"", u"UDF 1.02"},
        {"UDF chosen, its label empty", true, true, u"", u"PRIMARY", true, true, u"PRIMARY",
         u"UDF 1.02 + ISO9660 + Joliet + Rock Ridge"},
        {"UDF chosen, both labels empty", true, true, u"", u"", false, false, u"", u"UDF 1.02 + ISO9660"},
    };
    for (const LabelCase& c : cases) {
        // A side the image lacks is passed as an empty optional, not as an empty tree.
        std::optional<IsoSide> iso;
        std::optional<FsTree> udf;
        if (c.iso) iso = iso_side(tree_of(3, 10), u"ISO LABEL", c.primary_label, c.joliet, c.rock_ridge);
        if (c.udf) udf = udf_tree(tree_of(3, 10), c.udf_label);
        ImageFsInfo info = combine_trees(std::move(iso), std::move(udf));
        EXPECT_EQ(info.label, c.label) << c.name;
        EXPECT_EQ(info.file_systems, c.file_systems) << c.name;
        EXPECT_EQ(info.has_iso, c.iso) << c.name;
        EXPECT_EQ(info.has_udf, c.udf) << c.name;
        EXPECT_TRUE(info.root.is_folder) << c.name;
        // Three files give two in the root, plus the folder "sub" with the third: three children.
        EXPECT_EQ(info.root.children.size(), 3u) << c.name;
    }
}

// Boot entries are matched with the files of the tree that was chosen.
TEST(TreeChoice, BootEntriesTakeTheSizesOfTheChosenTreesFiles) {
    test::TempDir dir;
    test::IsoBuilder b(200);
    uint32_t root = b.directory(20, 20, {});
    b.volume_descriptor(16, 1, 20, root, "BOOT");
    b.terminator(17);
    b.save(dir / "b.iso");
    std::unique_ptr<ImageSource> source = ImageSource::open(dir.u16("b.iso"));

    // The two files start at sectors 100 and 1124, so sector 150 has no file.
    FsNode udf = tree_of(2, 777, 100 * 2048);
    std::vector<CatalogEntry> entries(2);
    entries[0].load_lba = 100;
    entries[0].sector_count = 4;
    entries[1].load_lba = 150;
    entries[1].sector_count = 4;
    size_boot_entries(*source, udf, entries);
    // The file's size wins over the sector count, which would have given 4 * 512 = 2048.
    EXPECT_EQ(entries[0].size, 777);
    EXPECT_EQ(entries[1].size, 2048);  // no file there: from its sector count
}

}  // namespace
}  // namespace qvx
