/*
 * Opens UDF images with UdfReader and compares the UdfTree it fills with what the images were made
 * from. Two tests get their images from outside tools, mkudffs and genisoimage; the others lay
 * theirs out with build_udf from a UdfImagePlan. Apart from the mkudffs and cancellation tests,
 * which drive the reader by hand, they go through read_udf, which hands back the tree together
 * with its source. The two belong together, because an extent is only an offset and a length, and
 * a file's content has to be fetched through the source.
 */
#include "engine/core/datetime.h"
#include "engine/core/error.h"
#include "engine/core/format.h"
#include "engine/core/text.h"
#include "engine/core/udf_reader.h"

#include "tests/support/log_capture.h"
#include "tests/support/peer_tools.h"
#include "tests/support/print_u16.h"
#include "tests/support/temp_dir.h"
#include "tests/support/udf_builder.h"
#include "tests/support/udf_tree.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace qvx {
namespace {

using test::udf_file;
using test::udf_folder;
using test::UdfFilePlan;
using test::UdfImagePlan;

class UdfReaderTest : public test::TempDirTest {};

// One of everything the builder can lay out.
UdfFilePlan sample_tree() {
    // 300 bytes fit in the entry's own 2048-byte block behind a header of 176 or 216 bytes, so the
    // data needs no block of its own.
    UdfFilePlan embedded = udf_file("embedded.txt", 300, 2);
    embedded.layout = UdfFilePlan::Layout::Embedded;
    // The 17 bytes past three blocks leave the last block partly used, which shows up a size
    // rounded to whole blocks.
    UdfFilePlan sparse = udf_file("sparse.bin", 3 * 2048 + 17, 3);
    sparse.layout = UdfFilePlan::Layout::Sparse;
    // Five unrecorded blocks between two recorded parts; the tree is expected to show them as a
    // middle extent of 10240 bytes at offset -1.
    sparse.hole_bytes = 5 * 2048;
    UdfFilePlan chained = udf_file("chained.bin", 6 * 2048 + 5, 4);
    // The file's descriptors run on through three further places, so the reader has to follow a
    // chain to collect the whole content.
    chained.continuations = 3;
    UdfFilePlan hidden = udf_file("hidden.dat", 10, 5);
    hidden.hidden = true;
    UdfFilePlan root;
    root.children = {
        udf_file("plain.txt", 5000),
        embedded,
        sparse,
        chained,
        hidden,
        udf_file("empty", 0),
        udf_file("Tiếng Việt ổ.txt", 33, 6),
        udf_folder("folder", {udf_file("inner.bin", 70000, 7), udf_folder("nested", {udf_file("deep.txt", 1, 8)})}),
        udf_folder("empty folder", {})};
    return root;
}

// Volumes freshly made by mkudffs hold no files, so this covers recognition, label, revision and
// partition maps, with an empty root folder as the expected tree.
TEST_F(UdfReaderTest, MkudffsShapes) {
    QVX_REQUIRE_TOOL("mkudffs");
    struct Case {
        std::vector<std::string> args;
        std::u16string label;
        std::u16string file_systems;
        bool sparable;
    } cases[] = {
        {{"--media-type=hd", "--udfrev=0x0102", "--label=Plain"}, u"Plain", u"UDF 1.02", false},
        {{"--media-type=hd", "--udfrev=0x0201", "--label=Extended"}, u"Extended", u"UDF 2.01", false},
        {{"--media-type=cdrw", "--label=Sparable"}, u"Sparable", u"UDF 2.01", true},
        {{"--media-type=hd", "--udfrev=0x0201", "--label="}, u"", u"UDF 2.01", false},
        {{"--utf8", "--media-type=hd", "--label=Tiếng Việt ổ"}, u"Tiếng Việt ổ", u"UDF 2.01", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::filesystem::path image = tmp / ("mk" + std::to_string(n++) + ".img");
        std::vector<std::string> args = c.args;
        // 3000 blocks of 2048 bytes make an image of about 6 MB. The options have to come before
        // the image name and the block count.
        args.insert(args.end(), {"-b", "2048", "--new-file", image.string(), "3000"});
        test::ToolRun made = test::run_tool("mkudffs", args);
        ASSERT_EQ(made.exit_code, 0) << made.output;

        auto source = ImageSource::open(test::u16(image));
        // The reader gets a bare pointer, so the source is declared first and is destroyed after
        // it. The null second argument means that no progress is reported.
        UdfReader reader{source.get(), nullptr};
        UdfTree tree;
        ASSERT_TRUE(reader.open_volume(tree)) << image;
        EXPECT_EQ(tree.label, c.label);
        EXPECT_EQ(tree.file_systems, c.file_systems);
        EXPECT_TRUE(tree.root.is_folder);
        EXPECT_TRUE(tree.root.children.empty());
        EXPECT_GT(tree.root.mtime, 0);
        bool sparable = false;
        // Metadata partitions are described by type 2 maps as well, so the type alone would not
        // single out a sparable one.
        for (const PartitionMapInfo& m : reader.partition_maps) sparable |= m.type == 2 && !m.is_metadata;
        EXPECT_EQ(sparable, c.sparable);
    }
}

TEST_F(UdfReaderTest, GenisoimageTreeReadsWhole) {
    QVX_REQUIRE_TOOL("genisoimage");
    std::filesystem::path src = tmp / "src";
    // Names of 60 units make identifiers of 100 bytes, so the 21st starts
    // 8 bytes before a block boundary and runs across it.
    std::filesystem::create_directories(src / "many");
    // The parent entry takes 40 bytes, so after 20 names the next entry starts at 40 + 20 * 100 =
    // 2040, just short of 2048. With 61 names the folder runs over three block boundaries.
    for (int i = 1; i <= 61; ++i) {
        std::string name = "file number " + std::to_string(i) + " ";
        // Padding to 56 and adding ".txt" gives the 60 units. An identifier is 38 fixed bytes, one
        // compression byte and the 60 units, which makes 99, rounded up to 100. The number stands
        // before the padding, so the names stay distinct.
        name.resize(56, '-');
        test::write_file(src / "many" / (name + ".txt"), "x" + std::to_string(i));
    }
    std::filesystem::create_directories(src / "sub" / "deep");
    test::write_file(src / "sub" / "deep" / "big.bin", test::pattern_bytes(300000));
    test::write_file(src / "Tiếng Việt.txt", "xin chào");
    test::write_file(src / "empty.txt", "");
    std::filesystem::create_directories(src / "empty dir");
    std::filesystem::path image = tmp / "g.iso";
    test::ToolRun made = test::run_tool("genisoimage", {"-quiet", "-udf", "-input-charset", "utf-8", "-V", "QVX GENISO",
                                                        "-o", image.string(), src.string()});
    ASSERT_EQ(made.exit_code, 0) << made.output;

    test::UdfRead read = test::read_udf(image);
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.tree.label, u"QVX GENISO");
    EXPECT_EQ(read.tree.file_systems, u"UDF 1.02");
    const FsNode* many = test::find_node(read.tree.root, "many");
    ASSERT_NE(many, nullptr);
    // The parent entry is not a child. An entry lost where it crosses a block boundary would make
    // this count fall short.
    EXPECT_EQ(many->children.size(), 61u);
    test::expect_tree_matches_folder(*read.source, read.tree.root, src);
}

TEST_F(UdfReaderTest, BuiltShapesMatchWhatTheyWereMadeOf) {
    QVX_REQUIRE_TOOL("udfinfo");
    QVX_REQUIRE_TOOL("7z");
    struct Case {
        const char* what;
        uint16_t revision;
        bool extended_entries;
        bool metadata;
        // Picks the allocation descriptor form: 0 is short, 1 is long and 2 is extended.
        int kind;
        // -1 keeps the metadata file in one run; other values break it in two after that many
        // blocks, with the hole below between the runs.
        int64_t split_at;
        int64_t hole;
        bool with_7z;  // 7z reads neither extended descriptors nor metadata files of several runs
    } cases[] = {
        {"1.02, short descriptors", 0x0102, false, false, 0, -1, 0, true},
        {"1.02, long descriptors", 0x0102, false, false, 1, -1, 0, true},
        {"2.01, extended file entries", 0x0201, true, false, 0, -1, 0, true},
        {"2.01, extended descriptors", 0x0201, true, false, 2, -1, 0, false},
        {"2.50, metadata partition", 0x0250, true, true, 0, -1, 0, true},
        {"2.50, metadata in two runs", 0x0250, true, true, 0, 5, 0, false},
        {"2.60, metadata runs around unrecorded blocks", 0x0260, true, true, 1, 4, 3, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UdfImagePlan plan;
        plan.revision = c.revision;
        plan.extended_entries = c.extended_entries;
        plan.metadata_partition = c.metadata;
        plan.descriptor_kind = c.kind;
        plan.metadata_split_at = c.split_at;
        plan.metadata_hole_blocks = c.hole;
        plan.root = sample_tree();
        test::UdfImage built = test::build_udf(plan);
        std::filesystem::path image = tmp / ("built" + std::to_string(n++) + ".img");
        // This is the only call given both the path and the bytes, so it has to run before the
        // other programs are pointed at the image.
        test::UdfRead read = test::read_udf(image, built.bytes);
        test::expect_peers_accept(image, plan.root, c.with_7z);
        ASSERT_TRUE(read.ok);
        EXPECT_EQ(read.tree.label, u"QVX_UDF");
        // The revision holds its digits in hexadecimal, so 0x0250 splits into 2 and 0x50 and
        // prints as "2.50"; %02x keeps the zero in "1.02".
        EXPECT_EQ(read.tree.file_systems, format_text(u"UDF %x.%02x", c.revision >> 8, c.revision & 0xFF));
        test::expect_tree_matches_plan(*read.source, read.tree.root, plan.root);

        const FsNode* embedded = test::find_node(read.tree.root, "embedded.txt");
        ASSERT_NE(embedded, nullptr);
        ASSERT_EQ(embedded->extents.size(), 1u);
        // Embedded data starts right behind the entry's fixed part, 176 bytes for a file entry and
        // 216 for an extended one. An entry in sector 300 would put it at 300 * 2048 + 176 =
        // 614576.
        EXPECT_EQ(embedded->extents[0].offset,
                  built.entry_sectors.at("/embedded.txt") * 2048 + (c.extended_entries ? 216 : 176));
        const FsNode* sparse = test::find_node(read.tree.root, "sparse.bin");
        ASSERT_NE(sparse, nullptr);
        ASSERT_EQ(sparse->extents.size(), 3u);
        EXPECT_GE(sparse->extents[0].offset, 0);
        EXPECT_EQ(sparse->extents[1].offset, -1);
        EXPECT_EQ(sparse->extents[1].length, 5 * 2048);
        EXPECT_GE(sparse->extents[2].offset, 0);
        const FsNode* empty = test::find_node(read.tree.root, "empty");
        ASSERT_NE(empty, nullptr);
        // An empty file is expected to have no extent at all, not one of length zero.
        EXPECT_TRUE(empty->extents.empty());
    }
}

TEST_F(UdfReaderTest, TimesAndZones) {
    UdfImagePlan plan;
    UdfFilePlan east = udf_file("east", 1), none = udf_file("none", 1);
    // The last number is the zone in minutes east of UTC: 09:10 at +120 is 07:10 UTC.
    east.mtime = {2021, 7, 8, 9, 10, 11, 120};
    // -2047 is the standard's mark for a time without a zone; such a time is taken as it stands,
    // as if it were UTC.
    none.mtime = {2021, 7, 8, 9, 10, 11, -2047};
    plan.root.children = {east, none};
    test::UdfRead read = test::read_udf(tmp / "t.img", test::build_udf(plan).bytes);
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(test::find_node(read.tree.root, "east")->mtime, datetime_to_filetime(2021, 7, 8, 7, 10, 11, 0));
    EXPECT_EQ(test::find_node(read.tree.root, "none")->mtime, datetime_to_filetime(2021, 7, 8, 9, 10, 11, 0));
    EXPECT_EQ(read.tree.root.mtime, datetime_to_filetime(2024, 5, 6, 7, 8, 9, 0));
}

TEST_F(UdfReaderTest, SizeIsBoundByInformationLengthAndExtents) {
    UdfImagePlan plan;
    UdfFilePlan shorter = udf_file("shorter", 5000), longer = udf_file("longer", 5000),
                embedded = udf_file("embedded", 100);
    // The recorded length is the data's size plus this change, here 4000 for 5000 bytes of data.
    // The size in the tree is the smaller of the recorded length and what is really held.
    shorter.length_change = -1000;
    longer.length_change = 100000;
    embedded.layout = UdfFilePlan::Layout::Embedded;
    // Records 150 bytes for 100 embedded ones, so the bound has to hold for data inside the entry
    // too, not just for extents.
    embedded.length_change = 50;
    plan.root.children = {shorter, longer, embedded};
    // Has to exist before the image is read, since the warning comes while the tree is being
    // built.
    test::LogCapture log;
    test::UdfRead read = test::read_udf(tmp / "s.img", test::build_udf(plan).bytes);
    ASSERT_TRUE(read.ok);

    const FsNode* s = test::find_node(read.tree.root, "shorter");
    EXPECT_EQ(s->size, 4000);
    EXPECT_TRUE(test::node_content(*read.source, *s) ==
                std::vector<uint8_t>(shorter.data.begin(), shorter.data.begin() + 4000));
    // More than the extents hold would read bytes that are not the file's.
    const FsNode* l = test::find_node(read.tree.root, "longer");
    EXPECT_EQ(l->size, 5000);
    EXPECT_TRUE(test::node_content(*read.source, *l) == longer.data);
    EXPECT_TRUE(log.contains(u"\"longer\" records 105000 bytes but its extents hold only 5000"));
    EXPECT_EQ(test::find_node(read.tree.root, "embedded")->size, 100);
    // A length below what the extents hold is ordinary, as the last block is seldom full, so it
    // brings no warning.
    EXPECT_FALSE(log.contains(u"\"shorter\""));
}

TEST_F(UdfReaderTest, ContinuationChainsUpTo32Levels) {
    UdfImagePlan plan;
    // 33 continuations and the entry itself make 34 places for descriptors; 34 blocks of data are
    // enough to give each of them one.
    UdfFilePlan ok = udf_file("32 levels", 34 * 2048, 1), too_deep = udf_file("33 levels", 34 * 2048, 2);
    ok.continuations = 32;
    too_deep.continuations = 33;
    plan.root.children = {ok, too_deep, udf_file("after", 10)};
    test::UdfRead read = test::read_udf(tmp / "c.img", test::build_udf(plan).bytes);
    ASSERT_TRUE(read.ok);
    const FsNode* read_ok = test::find_node(read.tree.root, "32 levels");
    ASSERT_NE(read_ok, nullptr);
    EXPECT_TRUE(test::node_content(*read.source, *read_ok) == ok.data);
    // A file whose chain is too long is left out whole, not kept with part of its content, and the
    // entries after it are still read.
    EXPECT_EQ(test::find_node(read.tree.root, "33 levels"), nullptr);
    EXPECT_NE(test::find_node(read.tree.root, "after"), nullptr);
}

TEST_F(UdfReaderTest, LabelFallsBackToThePrimaryVolumeDescriptor) {
    // The logical volume's name wins if it has one, and the primary volume's is used otherwise.
    // Trailing spaces are trimmed from either, and two empty names give an empty label, not a
    // failure.
    struct Case {
        std::string logical, volume;
        std::u16string label;
    } cases[] = {
        {"", "PVD LABEL   ", u"PVD LABEL"},
        {"LOGICAL  ", "PVD", u"LOGICAL"},
        {"", "", u""},
    };
    for (const Case& c : cases) {
        UdfImagePlan plan;
        plan.logical_volume_id = c.logical;
        plan.volume_id = c.volume;
        test::UdfRead read = test::read_udf(tmp / "l.img", test::build_udf(plan).bytes);
        ASSERT_TRUE(read.ok);
        EXPECT_EQ(read.tree.label, c.label);
    }
}

TEST_F(UdfReaderTest, EntriesLeftOutOrKeptByKind) {
    UdfImagePlan plan;
    UdfFilePlan link = udf_file("link", 5);
    // Type 12 is a symbolic link in the standard; the entry is left out.
    link.file_type = 12;
    UdfFilePlan quiet = udf_folder("folder without the bit", {udf_file("inside", 3)});
    // The folder's identifier no longer says it is a directory, but its file entry still does, and
    // that is what counts.
    quiet.directory_bit = false;
    UdfFilePlan odd = udf_file("odd type", 7);
    // A type that is neither a directory nor plain data is kept as a file with its size.
    odd.file_type = 9;
    plan.root.children = {link,
                          quiet,
                          odd,
                          udf_file("a:b", 1),
                          udf_file("x/y", 1),
                          udf_file("tab\there", 1),
                          udf_file("..", 1),
                          udf_file(".", 1),
                          udf_file("fine", 1)};
    test::UdfRead read = test::read_udf(tmp / "k.img", test::build_udf(plan).bytes);
    ASSERT_TRUE(read.ok);
    std::vector<std::u16string> names;
    for (const FsNode& c : read.tree.root.children) names.push_back(c.name);
    // The comparison includes the order, so what is kept has to stay in the order of the
    // directory. Names with a separator, a colon or a control character are gone, as are "." and
    // "..".
    EXPECT_EQ(names, (std::vector<std::u16string>{u"folder without the bit", u"odd type", u"fine"}));
    const FsNode* f = test::find_node(read.tree.root, "folder without the bit");
    EXPECT_TRUE(f->is_folder);
    EXPECT_NE(test::find_node(*f, "inside"), nullptr);
    EXPECT_EQ(test::find_node(read.tree.root, "odd type")->size, 7);
}

TEST_F(UdfReaderTest, DirectoriesUpTo64MiB) {
    UdfImagePlan plan;
    UdfFilePlan big = udf_folder("63 MiB", {udf_file("kept", 4)}), huge = udf_folder("70 MiB", {udf_file("lost", 4)});
    // The hole sets the directory's length: 63 << 20 is 66060288 bytes, just below the limit of
    // 67108864, while 70 << 20 is 73400320 and above it.
    big.hole_bytes = 63 << 20;
    huge.hole_bytes = 70 << 20;
    plan.root.children = {big, huge};
    test::UdfRead read = test::read_udf(tmp / "d.img", test::build_udf(plan).bytes);
    ASSERT_TRUE(read.ok);
    EXPECT_NE(test::find_node(read.tree.root, "63 MiB/kept"), nullptr);
    const FsNode* h = test::find_node(read.tree.root, "70 MiB");
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(h->is_folder);
    // A directory over the limit stays in the tree as an empty folder, and the volume still opens.
    EXPECT_TRUE(h->children.empty());
}

// A result other than zero asks for the work to stop, so the first report already cancels.
int32_t cancel_always(void*, int64_t, int64_t, const char16_t*) { return 1; }

TEST_F(UdfReaderTest, CancellationIsThrown) {
    UdfImagePlan plan;
    plan.root.children = {udf_file("a", 1)};
    test::write_file(tmp / "x.img", test::build_udf(plan).bytes);
    auto source = ImageSource::open(tmp.u16("x.img"));
    Progress progress{};
    progress.callback = cancel_always;
    UdfReader reader{source.get(), &progress};
    UdfTree tree;
    try {
        reader.open_volume(tree);
        // Reached only if open_volume returns, which would mean the cancellation was lost on the
        // way.
        ADD_FAILURE() << "not cancelled";
    } catch (const Error& e) {
        EXPECT_EQ(e.code, static_cast<int32_t>(ErrorCode::Cancelled));
    }
}

}  // namespace
}  // namespace qvx
