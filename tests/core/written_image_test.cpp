// Whole images written by build_image from trees on disk, judged by every
// validator we have (our checker and tag walker, isoinfo, xorriso, 7z,
// udfinfo), extracted by 7z and read back by our own readers.
#include "engine/core/image_writer.h"

#include "engine/core/disk_file.h"
#include "engine/core/image_fs.h"
#include "engine/core/image_project.h"
#include "engine/core/iso_tree_reader.h"
#include "engine/core/text.h"
#include "engine/core/udf_reader.h"
#include "tests/support/fake_clock.h"
#include "tests/support/image_checks.h"
#include "tests/support/iso_test_writer.h"
#include "tests/support/peer_tools.h"
#include "tests/support/plain_source.h"
#include "tests/support/temp_dir.h"
#include "tests/support/udf_tag_walker.h"
#include "tests/support/udf_tree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>

namespace qvx {
namespace {

namespace fs = std::filesystem;
// Id of the project's root folder; the tests add items beneath it and extract from it.
constexpr int32_t kRoot = 1;
// Counted in units of 100 ns since 1601-01-01 UTC: 13385538367.89 s less the 11644473600 s up to
// 1970 leaves 1741064767.89 s, the date given here.
constexpr int64_t kBuildTime = 133855383678900000LL;  // 2025-03-04 05:06:07.890 UTC

// A test fills src() through make, hands it to the project with add_source, then calls build. The
// order matters: a file made after add_source is on disk but was never offered to the project.
class WrittenImageTest : public test::TempDirTest {
protected:
    void SetUp() override { fs::create_directories(src()); }
    fs::path src() const { return tmp / "src"; }
    fs::path image() const { return tmp / "image.iso"; }
    // Creates missing parent folders but records the file's path alone: "docs/a/b/c/deep.bin" adds
    // one entry to paths and none for docs, a, b or c.
    void make(const std::string& relative, size_t size) {
        fs::path path = src() / relative;
        fs::create_directories(path.parent_path());
        // The seed mixes size and name length, so two files of equal size still get different
        // seeds when their names differ in length, and swapped contents can be noticed.
        test::write_file(path, test::pattern_bytes(size, static_cast<uint32_t>(size + relative.size())));
        paths.push_back("/" + relative);
    }
    // The iterator does not descend, so add_path gets top-level entries and has to bring in what
    // lies beneath a folder itself. The iteration order is unspecified; no test may rely on it.
    void add_source() {
        for (const auto& entry : fs::directory_iterator(src())) p.add_path(kRoot, test::u16(entry.path()), false);
    }
    // Names that need care in one tree or another (outside ASCII, equal
    // but for case once cut, with dots), an empty file and folder, a deep
    // folder, a folder whose entries fill several blocks, and a file over a
    // few megabytes so that its data moves in pieces.
    void make_varied_tree() {
        make("readme", 10);
        make("Report.doc", 3000);
        make("report-2.doc", 4096);
        make("empty.txt", 0);
        make("archive.tar.gz", 70000);
        make("Ünïcödé файл 😀.txt", 123);
        make("docs/a/b/c/deep.bin", 2049);
        make("docs/Bilder/photo.jpeg", 1);
        make("my.dir/inner.txt", 77);
        // Five bytes past 9 MiB, so the last block is partly filled: 9437189 = 4608 * 2048 + 5.
        make("large.bin", (9 << 20) + 5);
        // Sizes run from 0 to 59, so number 0 is another empty file. With one byte a character, a
        // UDF identifier here takes 80 or 84 bytes, and sixty of them come to about 5000 bytes,
        // over two blocks of 2048.
        for (int i = 0; i < 60; ++i) make("many/a very long file name that collides " + std::to_string(i) + ".dat", i);
        // make cannot leave a folder empty, so this one is created and entered in paths by hand,
        // before add_source reads the disk.
        fs::create_directories(src() / "empty folder");
        paths.push_back("/empty folder");
        add_source();
    }
    // Flags are bits: 1 for ISO 9660, 2 for Joliet, 4 for UDF. The returned writer still holds the
    // layout it chose, which tests use to find structures in the image.
    ImageWriter build(int32_t flags) { return test::build_test_image(p, image(), flags); }

    // Members are constructed in the order declared, so the fake clock exists before the project
    // and outlives it.
    test::FakeClock clock{1000, kBuildTime};
    ImageProject p;
    // What the image should contain, as absolute paths with "/" between parts; handed to
    // expect_sound_image.
    std::vector<std::string> paths;
};

TEST_F(WrittenImageTest, EveryValidatorAcceptsEachCombinationOfFileSystems) {
    make_varied_tree();
    // No value has bit 2 without bit 1, since Joliet is an addition to an ISO 9660 volume. One
    // project serves all five builds, so a build that changed it would upset the later rounds.
    for (int32_t flags : {1, 3, 4, 5, 7}) {
        SCOPED_TRACE(flags);
        build(flags);
        test::expect_sound_image(image(), {.joliet = (flags & 2) != 0, .udf = (flags & 4) != 0}, paths);
    }
}

TEST_F(WrittenImageTest, SevenZipExtractsBothTreesByteForByte) {
    make_varied_tree();
    build(7);
    // The same image holds both trees, so the type has to be named to choose which one 7z reads.
    test::expect_7z_extracts(image(), "iso", src(), tmp / "from_joliet");
    test::expect_7z_extracts(image(), "udf", src(), tmp / "from_udf");
}

TEST_F(WrittenImageTest, OurReadersGiveBackTheTree) {
    make_varied_tree();
    ImageWriter w = build(7);
    // The readers below take a raw pointer to this source, so it has to stay alive until the last
    // of them is done.
    std::unique_ptr<ImageSource> source = test::plain_source(image());

    UdfTree udf;
    UdfReader reader{source.get(), nullptr};
    ASSERT_TRUE(reader.open_volume(udf));
    EXPECT_EQ(udf.label, u"NEW_VOLUME");
    EXPECT_EQ(udf.file_systems, u"UDF 1.02");
    test::expect_tree_matches_folder(*source, udf.root, src());

    FsTree joliet;
    Progress silent{};
    IsoTreeReader iso{source.get(), &silent, true};
    iso.sector_count = w.total_sectors;
    // The root's place and size come from the writer's node 0, not from a descriptor in the image,
    // so this judges the directory records themselves. read_image_fs below gets nothing but the
    // source.
    iso.read_root(joliet, w.nodes[0].joliet_lba, w.nodes[0].joliet_size);
    test::expect_tree_matches_folder(*source, joliet.root, src());

    Progress progress{};
    ImageFsInfo info = read_image_fs(*source, progress);
    EXPECT_EQ(info.file_systems, u"UDF 1.02 + ISO9660 + Joliet");
    EXPECT_TRUE(info.boot_entries.empty());
}

// UDF keeps names Joliet has to cut: up to 254 units, or 127 of 16 bits.
TEST_F(WrittenImageTest, LongNamesStayWholeInUdf) {
    // With ".txt" this makes 204 units: too many for 16-bit storage with its limit of 127, so the
    // name fits if kept at 8 bits a character.
    const std::string long_ascii(200, 'n');
    std::string long_wide;
    // Each letter is two bytes in UTF-8, so the name is 240 bytes on disk, within the usual limit
    // of 255, and 120 units of 16 bits in UDF.
    for (int i = 0; i < 120; ++i) long_wide += "ж";
    make(long_ascii + ".txt", 5);
    make(long_wide, 6);
    add_source();
    build(7);
    // The path list stays empty because Joliet shows these names cut; whole names are judged in
    // the UDF tree below.
    test::expect_sound_image(image(), {}, {});
    test::UdfRead read = test::read_udf(image());
    ASSERT_TRUE(read.ok);
    test::expect_tree_matches_folder(*read.source, read.tree.root, src());
    test::expect_7z_extracts(image(), "udf", src(), tmp / "x");
}

// A disk name that is not UTF-8 stays in the project losslessly, its odd
// bytes as lone surrogates, which are not UTF-16 and which no reader of
// Joliet or UDF can convert. Those trees, and the labels, get "_" for each,
// as for any other unit they cannot hold; the peers read every name as
// written, and extraction from the project gives the disk names back.
TEST_F(WrittenImageTest, NamesThatAreNotUtf8GetUnderscoresInJolietAndUdf) {
    QVX_REQUIRE_TOOL("xorriso");
    QVX_REQUIRE_TOOL("7z");
    make("caf\xe9.txt", 10);
    make("\xff\xfe name", 20);
    make("d\x80r/inner.txt", 30);
    add_source();
    // The literal is split because a hex escape takes in all hex digits that follow, and B and E
    // are hex digits: unsplit, they would become part of the escape.
    p.label = u"L\xDC80" u"BEL";
    ImageWriter w = build(7);

    // A copy of the source tree under the names a peer should see, one "_" for each odd byte: the
    // two bytes FF FE become "__". The paths list cannot serve here, as it holds the raw disk
    // names.
    const fs::path seen = tmp / "seen";
    fs::create_directories(seen / "d_r");
    fs::copy_file(src() / "caf\xe9.txt", seen / "caf_.txt");
    fs::copy_file(src() / "\xff\xfe name", seen / "__ name");
    fs::copy_file(src() / "d\x80r/inner.txt", seen / "d_r/inner.txt");
    const std::vector<std::string> seen_paths = {"/caf_.txt", "/__ name", "/d_r", "/d_r/inner.txt"};
    test::expect_sound_image(image(), {}, seen_paths);
    test::expect_7z_extracts(image(), "iso", seen, tmp / "from_joliet");
    test::expect_7z_extracts(image(), "udf", seen, tmp / "from_udf");
    test::ToolRun find = test::run_tool("xorriso", {"-indev", image().string(), "-find", "/"});
    EXPECT_EQ(find.exit_code, 0) << find.output;
    // A zero exit code is not enough: xorriso can complain about a name and still succeed.
    EXPECT_EQ(find.output.find("WARNING"), std::string::npos) << find.output;

    test::UdfRead read = test::read_udf(image());
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.tree.label, u"L_BEL");
    const std::vector<uint8_t> bytes = test::read_file(image());
    const uint8_t* svd = bytes.data() + w.svd_lba * 2048;
    // The volume identifier starts at byte 40 of the descriptor, and Joliet stores it as 16-bit
    // units, high byte first. The last pair is the first space of the padding, so a longer label
    // would fail too.
    const uint8_t label[] = {0, 'L', 0, '_', 0, 'B', 0, 'E', 0, 'L', 0, ' '};
    EXPECT_TRUE(std::equal(label, label + sizeof label, svd + 40));

    Progress progress{};
    p.extract({kRoot}, tmp.u16("back"), progress);
    test::expect_same_folders(src(), tmp / "back");
}

TEST_F(WrittenImageTest, HiddenItemsAreMarkedInEveryTree) {
    make("shown.txt", 3);
    make("secret.txt", 4);
    make("veiled/inner.txt", 5);
    add_source();
    // Must come after add_source, which creates the nodes, and before build. The file inside
    // veiled is left unmarked, so the exact set expected below also shows that the flag does not
    // spread to a folder's contents.
    for (ProjectNode& n : p.nodes) n.hidden = n.name == u"secret.txt" || n.name == u"veiled";
    build(7);
    test::UdfWalk walk = test::walk_udf_tags(image());
    EXPECT_TRUE(walk.problems.empty()) << test::problems_text(walk);
    std::set<std::string> hidden;
    for (const test::UdfWalkEntry& e : walk.entries) {
        if (e.hidden) hidden.insert(e.path);
    }
    EXPECT_EQ(hidden, (std::set<std::string>{"/secret.txt", "/veiled"}));
    test::UdfRead read = test::read_udf(image());
    ASSERT_TRUE(read.ok);
    EXPECT_TRUE(test::find_node(read.tree.root, "secret.txt")->hidden);
    EXPECT_FALSE(test::find_node(read.tree.root, "shown.txt")->hidden);
    test::ToolRun l = test::run_tool("isoinfo", {"-l", "-J", "-i", image().string()});
    // Hiding marks an item but must not drop it from the Joliet listing.
    EXPECT_NE(l.output.find("secret.txt"), std::string::npos) << l.output;
}

// Random small trees: what our UDF reader finds is the project, name for
// name (listing order), size for size, byte for byte.
TEST_F(WrittenImageTest, RandomTreesRoundTripThroughOurUdfReader) {
    const std::u16string alphabet = u"abcdefghijklmnopqrstuvwxyz0123456789 _-.äöüßжщ中文";
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        // The standard fixes this generator's output for a given seed, and plain remainders are
        // used in place of library distributions, whose results may differ between
        // implementations. A failing seed therefore gives the same draws again.
        std::mt19937 random(seed);
        ImageProject project;
        std::vector<int32_t> folders{kRoot};
        std::map<int32_t, std::vector<uint8_t>> contents;
        const int items = 5 + static_cast<int>(random() % 60);
        for (int i = 0; i < items; ++i) {
            const int32_t parent = folders[random() % folders.size()];
            std::u16string name;
            // The alphabet has no character outside the 16-bit range, so picking single units
            // cannot split a surrogate pair.
            for (size_t n = 1 + random() % 20; n > 0; --n) name.push_back(alphabet[random() % alphabet.size()]);
            name = trim_spaces(name);
            // Trimming can leave nothing, and short names repeat; such draws are skipped, so a
            // tree may hold fewer than the drawn 5 to 64 items.
            if (!is_valid_name(name) || project.find_child(parent, name) != 0) continue;
            if (random() % 4 == 0) {
                folders.push_back(project.new_folder(parent, name));
                continue;
            }
            // At least a third of the files are empty; the rest reach 8999 bytes, which is five
            // blocks.
            const size_t size = random() % 3 == 0 ? 0 : random() % 9000;
            // The disk file is named by its number; the random name goes to the project alone and
            // so never has to suit the host's file system.
            const fs::path disk = tmp / ("seed" + std::to_string(seed)) / std::to_string(i);
            fs::create_directories(disk.parent_path());
            // i stays below 64, so seed * 1000 + i is different for each file of the whole test.
            test::write_file(disk, test::pattern_bytes(size, seed * 1000 + static_cast<uint32_t>(i)));
            const int32_t id = project.add_disk_item(parent, test::u16(disk), name, 1);
            contents[id] = test::read_file(disk);
        }
        const fs::path out_path = tmp / ("seed" + std::to_string(seed) + ".iso");
        {
            // The inner block ends the file object's life before the image is read back.
            DiskFile out = DiskFile::create(test::u16(out_path));
            // Both choices include bit 4, as the checks below read UDF.
            build_image(project, &out, random() % 2 ? 7 : 4, nullptr);
        }
        test::UdfRead read = test::read_udf(out_path);
        ASSERT_TRUE(read.ok);
        // A std::function, so that the lambda can call itself. A failed ASSERT inside leaves just
        // the current call; the folders above it go on comparing.
        std::function<void(const FsNode&, int32_t)> compare = [&](const FsNode& read_folder, int32_t folder) {
            const std::vector<int32_t> children = project.sorted_children(folder);
            ASSERT_EQ(read_folder.children.size(), children.size()) << wide_to_utf8(project.path_of(folder));
            for (size_t i = 0; i < children.size(); ++i) {
                const ProjectNode& n = project.node(children[i]);
                // Matching by index makes order part of the test: the image must list children as
                // sorted_children does.
                const FsNode& r = read_folder.children[i];
                EXPECT_EQ(r.name, n.name);
                ASSERT_EQ(r.is_folder, n.is_folder) << wide_to_utf8(n.name);
                if (n.is_folder) {
                    compare(r, n.id);
                } else {
                    EXPECT_EQ(r.size, n.size);
                    // Compared inside EXPECT_TRUE so that a mismatch prints the name and not
                    // thousands of bytes.
                    EXPECT_TRUE(test::node_content(*read.source, r) == contents[n.id]) << wide_to_utf8(n.name);
                }
            }
        };
        compare(read.tree.root, kRoot);
        test::UdfWalk walk = test::walk_udf_tags(out_path);
        EXPECT_TRUE(walk.problems.empty()) << test::problems_text(walk);
    }
}

// The tag walker is only worth its verdict if it accepts a peer's volume
// and notices each kind of damage to a tag.
TEST_F(WrittenImageTest, TheTagWalkerAcceptsAPeerAndNoticesDamage) {
    QVX_REQUIRE_TOOL("genisoimage");
    for (int i = 0; i < 40; ++i) make("folder/a name of some length to fill blocks " + std::to_string(i), 10);
    make("b.txt", 3000);
    const fs::path peer = tmp / "peer.iso";
    test::ToolRun run = test::run_tool("genisoimage", {"-quiet", "-J", "-udf", "-o", peer.string(), src().string()});
    ASSERT_EQ(run.exit_code, 0) << run.output;
    test::UdfWalk theirs = test::walk_udf_tags(peer);
    EXPECT_TRUE(theirs.problems.empty()) << test::problems_text(theirs);
    // 40 files in folder, folder itself, b.txt and the root.
    EXPECT_EQ(theirs.entries.size(), 43u);

    add_source();
    ImageWriter w = build(4);
    const std::vector<uint8_t> good = test::read_file(image());
    const test::UdfWalk walk = test::walk_udf_tags(image());
    ASSERT_TRUE(walk.problems.empty()) << test::problems_text(walk);
    // Node 0 is the root and node 1 its first child in the writer's order, here folder and not
    // b.txt.
    const WriterNode& folder = w.nodes[1];
    // Block numbers in UDF count from the start of the partition, which lies at sector 257 of
    // these images.
    const size_t root_entry = static_cast<size_t>(257 + w.nodes[0].udf_fe_block) * 2048;
    const size_t folder_data = static_cast<size_t>(257 + folder.udf_dir_block) * 2048;
    // The first identifier that starts in the folder's second block.
    size_t second = 0;
    for (size_t at = 0; at < static_cast<size_t>(folder.udf_dir_size);) {
        if (at >= 2048) {
            second = folder_data + at;
            break;
        }
        const uint8_t* f = good.data() + folder_data + at;
        // An identifier is 38 fixed bytes, the name (length at byte 19) and the implementation use
        // (length at 36, low byte first), rounded up to 4. A 38-character name with its leading
        // compression byte gives 38 + 39 + 3 = 80. After the parent's 40 bytes, 25 such entries
        // end at 2040; the next crosses the boundary, and the one at 2120 is chosen.
        at += (38 + f[19] + (f[36] | f[37] << 8) + 3) / 4 * 4;
    }
    // Zero means the loop found none, which would happen if the folder fitted in one block.
    ASSERT_NE(second, 0u);
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* expected;
    };
    // The two location cases seal the tag again, so checksum and CRC hold and the location alone
    // is wrong. The CRC case changes a byte past the 16-byte tag, the checksum case the stored sum
    // itself, and the last one the tag of the final sector.
    const Case cases[] = {
        {"an entry's location", [&](auto& b) { b[root_entry + 12] += 1, test::udf_seal_tag(b, root_entry); },
         "tag location"},
        {"an identifier's location", [&](auto& b) { b[second + 12] -= 1, test::udf_seal_tag(b, second); },
         "tag location"},
        {"a CRC", [&](auto& b) { b[root_entry + 100] ^= 1; }, "descriptor CRC"},
        {"a checksum", [&](auto& b) { b[folder_data + 4] ^= 1; }, "tag checksum"},
        {"the closing anchor", [&](auto& b) { b[b.size() - 2048] = 0; }, "closing anchor"},
    };
    for (const Case& c : cases) {
        // Each case starts from the intact bytes, so damage does not add up.
        std::vector<uint8_t> bad = good;
        c.damage(bad);
        test::write_file(image(), bad);
        const std::string problems = test::problems_text(test::walk_udf_tags(image()));
        EXPECT_NE(problems.find(c.expected), std::string::npos) << c.what << ":\n" << problems;
    }
}

// The one slow test: a file of 4 GiB and a byte, written for real (its
// source is a sparse file of zeros). ISO 9660 records it in two pieces,
// UDF in five allocation descriptors; the readers must join them.
TEST_F(WrittenImageTest, AFileOverFourGigabytesIsRecordedInPiecesReadersJoin) {
    QVX_REQUIRE_TOOL("xorriso");
    QVX_REQUIRE_TOOL("7z");
    const int64_t size = (int64_t{4} << 30) + 1;
    const fs::path big = src() / "big.bin";
    test::write_file(big, std::string());
    // Growing an empty file by resizing writes no data, so the source takes hardly any disk space
    // where sparse files are supported.
    fs::resize_file(big, static_cast<uintmax_t>(size));
    make("small.txt", 100);
    add_source();
    ImageWriter w = build(7);
    const WriterNode& n = w.nodes[1];
    ASSERT_EQ(n.size, size);

    test::expect_sound_image(image(), {}, {"/big.bin", "/small.txt"});
    test::UdfWalk walk = test::walk_udf_tags(image());
    const test::UdfWalkEntry* entry = nullptr;
    for (const test::UdfWalkEntry& e : walk.entries) entry = e.path == "/big.bin" ? &e : entry;
    ASSERT_NE(entry, nullptr);
    const uint32_t first = static_cast<uint32_t>(n.data_lba - 257);
    // A descriptor's length has 30 bits, so the largest whole number of blocks is 524287, or
    // 1073739776 bytes. Four of those cover 4294959104 bytes and leave 8193, four blocks and one
    // byte. Each piece starts 524287 blocks after the one before.
    EXPECT_EQ(entry->pieces, (std::vector<std::pair<uint32_t, uint32_t>>{{first, 1073739776u},
                                                                          {first + 524287, 1073739776u},
                                                                          {first + 2 * 524287, 1073739776u},
                                                                          {first + 3 * 524287, 1073739776u},
                                                                          {first + 4 * 524287, 8193u}}));

    test::ToolRun x = test::run_tool("xorriso", {"-indev", image().string(), "-find", "/big.bin", "-exec", "lsdl"});
    // The spaces on both sides keep the number from matching as part of a longer one.
    EXPECT_NE(x.output.find(" 4294967297 "), std::string::npos) << x.output;
    for (const char* type : {"-tiso", "-tudf"}) {
        test::ToolRun z = test::run_tool("7z", {"l", type, "-slt", image().string()});
        EXPECT_NE(z.output.find("Size = 4294967297\n"), std::string::npos) << type << "\n" << z.output;
    }
    test::UdfRead read = test::read_udf(image());
    ASSERT_TRUE(read.ok);
    const FsNode* found = test::find_node(read.tree.root, "big.bin");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->size, size);
    int64_t covered = 0;
    for (const Extent& e : found->extents) covered += e.length;
    EXPECT_EQ(covered, size);
    // The last byte of the data and the small file after it.
    std::vector<uint8_t> tail(1);
    // Byte 4294967296 of the file, alone in its last block; its place in the image is past what 32
    // bits can hold.
    read.source->read_at(found->extents.back().offset + found->extents.back().length - 1, tail.data(), 1);
    EXPECT_EQ(tail[0], 0);
    const FsNode* small = test::find_node(read.tree.root, "small.txt");
    ASSERT_NE(small, nullptr);
    EXPECT_TRUE(test::node_content(*read.source, *small) == test::read_file(src() / "small.txt"));
    // Gives back over 4 GiB of disk as soon as the checks are done.
    fs::remove(image());
}

}  // namespace
}  // namespace qvx
