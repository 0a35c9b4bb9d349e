// Reading ISO 9660, Joliet and Rock Ridge trees of images that xorriso and
// genisoimage made, checked against the source tree and the tools' own
// listings.
#include "engine/core/image_fs.h"
#include "engine/core/image_source.h"
#include "engine/core/text.h"

#include "tests/support/iso_fixtures.h"
#include "tests/support/peer_tools.h"
#include "tests/support/print_u16.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

namespace qvx {
namespace {

namespace fs = std::filesystem;
using test::fs_find;
using test::fs_paths;

// The parameterized test makes one small tree, has genisoimage or xorriso pack it with varying
// options, and reads the image back through read_fs. The paths found are compared with the listing
// of a peer tool and, where the options keep the names intact, with the source tree; times and
// file contents follow. The helpers put both sides into one form first, since the comparisons are
// of sorted path lists. The separate tool tests cover relocated folders, hidden files and a file
// too large for one record.
const std::string kLongName = "a_name_longer_than_sixty_four_characters_for_the_joliet_limit_0123456789.txt";

void make_name_tree(const fs::path& folder) {
    fs::create_directories(folder / "docs" / "deep");
    test::write_file(folder / "readme.txt", std::string("A small tree for image fixtures.\n"));
    // 5000 bytes are two full sectors and 904 bytes more, and the large file below is 150 sectors
    // and 17 bytes, so both end inside a sector and a reader that rounds to sectors is noticed.
    test::write_file(folder / "docs" / "notes.bin", test::pattern_bytes(5000, 2));
    test::write_file(folder / "docs" / "deep" / "large.bin", test::pattern_bytes(300 * 1024 + 17, 3));
    test::write_file(folder / "empty.dat", std::vector<uint8_t>());
    test::write_file(folder / "Mixed Case Name.Txt", std::string("case\n"));
    // The name has 76 characters: too long for the usual 64 of Joliet, but within the 103 that
    // -joliet-long allows. It is one of the names that decide which cases can expect the source
    // names.
    test::write_file(folder / kLongName, std::string("long\n"));
}

std::vector<std::string> source_paths(const fs::path& folder) {
    std::vector<std::string> paths;
    // Folders are listed as well as files. The iteration order is unspecified, so the sort is
    // needed before the list can be compared.
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        paths.push_back("/" + fs::relative(item.path(), folder).string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// What we make of a plain ISO 9660 listing: "/DOCS/NOTES.BIN;1" is
// "/DOCS/NOTES.BIN", "/EMPTY.;1" is "/EMPTY".
std::vector<std::string> without_versions(const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    for (const std::string& path : paths) {
        std::string result;
        size_t at = 0;
        while (at < path.size()) {
            // Each part keeps its leading slash, so the search starts one past it. For
            // "/DOCS/NOTES.BIN;1" the parts are "/DOCS" and "/NOTES.BIN;1", and joining them again
            // needs no separator.
            size_t next = path.find('/', at + 1);
            std::string part = path.substr(at, next == std::string::npos ? std::string::npos : next - at);
            if (size_t semicolon = part.find(';'); semicolon != std::string::npos) {
                part.resize(semicolon);
                // The period goes only when a version was cut, so a folder name that ends in a
                // period keeps it.
                if (!part.empty() && part.back() == '.') part.pop_back();
            }
            result += part;
            at = next == std::string::npos ? path.size() : next;
        }
        out.push_back(result);
    }
    // Cutting can change the order: "/A.1;1" sorts before "/A.;1", but "/A" sorts before "/A.1".
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<uint8_t> content(ImageSource& source, const FsNode& file) {
    std::vector<uint8_t> bytes;
    for (const Extent& extent : file.extents) {
        // The buffer starts as zeros, and an extent with a negative offset, which stands for data
        // the image lacks, is not read, so it yields zeros of its length.
        std::vector<uint8_t> part(static_cast<size_t>(extent.length), 0);
        if (extent.offset >= 0) source.read_at(extent.offset, part.data(), part.size());
        bytes.insert(bytes.end(), part.begin(), part.end());
    }
    return bytes;
}

void expect_times(const FsNode& folder, const std::string& path = "") {
    // The check starts with the children, so the folder passed in is not tested itself. Every file
    // and folder below it must carry the one fixture time, which the image maker therefore has to
    // set.
    for (const FsNode& child : folder.children) {
        std::string here = path + "/" + wide_to_utf8(child.name);
        EXPECT_EQ(child.mtime, test::kFixtureFiletime) << here;
        if (child.is_folder) expect_times(child, here);
    }
}

// Selects the listing that counts as the truth for a case: isoinfo without options, with -J or
// with -R, or xorriso's own.
enum class Peer { IsoinfoPlain, IsoinfoJoliet, IsoinfoRockRidge, Xorriso };

struct ReadCase {
    const char* name;
    const char* tool;
    std::vector<std::string> args;
    // The description the reader must give of the image. It also tells which tree was read, since
    // the names differ between the trees.
    const char16_t* file_systems;
    Peer peer;
    bool source_names;  // the names are the source tree's exactly
};

// GoogleTest finds this overload by its name and prints the case's name on failure instead of the
// raw bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

class IsoReadTest : public test::TempDirTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(IsoReadTest, ReadsTheTreeThePeersList) {
    const ReadCase& c = GetParam();
    QVX_REQUIRE_TOOL(c.tool);
    QVX_REQUIRE_TOOL("isoinfo");
    QVX_REQUIRE_TOOL("xorriso");
    make_name_tree(tmp / "tree");
    ASSERT_TRUE(test::make_iso_with(c.tool, tmp / "tree", tmp / "x.iso", c.args));

    ImageFsInfo info = test::read_fs(tmp / "x.iso");
    EXPECT_TRUE(info.has_iso);
    EXPECT_FALSE(info.has_udf);
    EXPECT_EQ(info.file_systems, c.file_systems);
    EXPECT_EQ(info.label, u"QVX LABEL");
    EXPECT_TRUE(info.boot_entries.empty());
    EXPECT_TRUE(info.root.is_folder);

    std::vector<std::string> ours = fs_paths(info.root);
    // Only the plain isoinfo listing shows raw identifiers with versions and empty extensions, so
    // it alone is normalized before the comparison.
    switch (c.peer) {
        case Peer::IsoinfoPlain: EXPECT_EQ(ours, without_versions(test::isoinfo_paths(tmp / "x.iso", {}))); break;
        case Peer::IsoinfoJoliet: EXPECT_EQ(ours, test::isoinfo_paths(tmp / "x.iso", {"-J"})); break;
        case Peer::IsoinfoRockRidge: EXPECT_EQ(ours, test::isoinfo_paths(tmp / "x.iso", {"-R"})); break;
        case Peer::Xorriso: EXPECT_EQ(ours, test::xorriso_paths(tmp / "x.iso")); break;
    }
    // Plain ISO changes case and characters, and ordinary Joliet cuts the long name, so those
    // cases can be compared with the peer alone.
    if (c.source_names) {
        EXPECT_EQ(ours, source_paths(tmp / "tree"));
    }
    expect_times(info.root);

    // Every file holds the bytes of its source, found by its name ignoring case.
    std::unique_ptr<ImageSource> source = ImageSource::open(tmp.u16("x.iso"));
    for (const auto& item : fs::recursive_directory_iterator(tmp / "tree")) {
        std::string path = "/" + fs::relative(item.path(), tmp / "tree").string();
        const FsNode* node = nullptr;
        for (const std::string& candidate : ours) {
            // Ignoring case lets "/DOCS/NOTES.BIN" stand for "/docs/notes.bin" in the plain
            // images.
            if (iequals(utf8_to_wide(candidate), utf8_to_wide(path))) node = fs_find(info.root, candidate);
        }
        // Names that were cut or had characters replaced find no partner here; they are covered by
        // the listing comparison but not by the content check.
        if (!node) continue;  // a shortened name
        EXPECT_EQ(node->is_folder, item.is_directory()) << path;
        if (item.is_directory()) continue;
        std::vector<uint8_t> expected = test::read_file(item.path());
        EXPECT_EQ(node->size, static_cast<int64_t>(expected.size())) << path;
        // An empty file has no extent at all, rather than one of length zero.
        EXPECT_EQ(node->extents.size(), expected.empty() ? 0u : 1u) << path;
        EXPECT_TRUE(content(*source, *node) == expected) << path;
    }
}

const std::vector<std::string> kLabel = {"-V", "QVX LABEL"};

std::vector<std::string> with_label(std::vector<std::string> args) {
    // The label goes in front of the case's own options, so each image carries the label that the
    // test expects.
    args.insert(args.begin(), kLabel.begin(), kLabel.end());
    return args;
}

// When an image has both Joliet and Rock Ridge, the reader is expected to take Joliet and to leave
// Rock Ridge out of the description. xorriso writes Rock Ridge unless told --norock, which is why
// its case without options expects it. The source names are expected where Rock Ridge is read or
// where -joliet-long leaves room for the long name.
INSTANTIATE_TEST_SUITE_P(
    Tools, IsoReadTest,
    ::testing::Values(
        ReadCase{"GenisoimagePlain", "genisoimage", with_label({}), u"ISO9660", Peer::IsoinfoPlain, false},
        ReadCase{"GenisoimageJoliet", "genisoimage", with_label({"-J"}), u"ISO9660 + Joliet", Peer::IsoinfoJoliet,
                 false},
        ReadCase{"GenisoimageRockRidge", "genisoimage", with_label({"-R"}), u"ISO9660 + Rock Ridge",
                 Peer::IsoinfoRockRidge, true},
        ReadCase{"GenisoimageJolietRockRidge", "genisoimage", with_label({"-J", "-R"}), u"ISO9660 + Joliet",
                 Peer::IsoinfoJoliet, false},
        ReadCase{"GenisoimageJolietLong", "genisoimage", with_label({"-J", "-joliet-long"}), u"ISO9660 + Joliet",
                 Peer::IsoinfoJoliet, true},
        ReadCase{"XorrisoNoRockRidge", "xorriso", with_label({"--norock"}), u"ISO9660", Peer::Xorriso, false},
        ReadCase{"XorrisoRockRidge", "xorriso", with_label({}), u"ISO9660 + Rock Ridge", Peer::Xorriso, true},
        ReadCase{"XorrisoJolietLong", "xorriso", with_label({"-J", "-joliet-long"}), u"ISO9660 + Joliet",
                 Peer::IsoinfoJoliet, true},
        ReadCase{"XorrisoLevel3", "xorriso", with_label({"-iso-level", "3"}), u"ISO9660 + Rock Ridge", Peer::Xorriso,
                 true}),
    [](const auto& info) { return std::string(info.param.name); });

class IsoToolTest : public test::TempDirTest {};

// genisoimage moves folders deeper than eight levels into rr_moved and
// leaves a CL entry where each stood; the tree reads as it was written.
TEST_F(IsoToolTest, RockRidgeRelocatedFoldersStandWhereTheyWereWritten) {
    QVX_REQUIRE_TOOL("genisoimage");
    QVX_REQUIRE_TOOL("xorriso");
    fs::path deep = tmp / "tree";
    // Eleven nested folders go past the limit of eight levels, so the lower ones have to be
    // relocated.
    for (int i = 1; i <= 11; ++i) deep /= "level" + std::to_string(i);
    fs::create_directories(deep);
    test::write_file(deep / "bottom.txt", std::string("bottom\n"));
    test::write_file(tmp / "tree" / "top.txt", std::string("top\n"));
    ASSERT_TRUE(test::make_iso_with("genisoimage", tmp / "tree", tmp / "x.iso", {"-R"}));

    ImageFsInfo info = test::read_fs(tmp / "x.iso");
    EXPECT_EQ(fs_paths(info.root), source_paths(tmp / "tree"));
    std::vector<std::string> peer = test::xorriso_paths(tmp / "x.iso");
    // Our tree is compared with the source first and has no such folder, so the peer's extra entry
    // must go before the two can be equal.
    std::erase(peer, "/rr_moved");  // xorriso shows the emptied folder
    EXPECT_EQ(fs_paths(info.root), peer);
    const FsNode* bottom = fs_find(info.root, "/" + fs::relative(deep / "bottom.txt", tmp / "tree").string());
    ASSERT_NE(bottom, nullptr);
    EXPECT_EQ(bottom->size, 7);
    expect_times(info.root);
}

TEST_F(IsoToolTest, HiddenFilesAreFlaggedAndHiddenNamesLeftOut) {
    QVX_REQUIRE_TOOL("genisoimage");
    QVX_REQUIRE_TOOL("isoinfo");
    make_name_tree(tmp / "tree");
    const std::string notes = (tmp / "tree" / "docs" / "notes.bin").string();
    const std::string readme = (tmp / "tree" / "readme.txt").string();

    // -hide takes the name out of the ISO 9660 tree, -hide-joliet out of the Joliet one.
    ASSERT_TRUE(test::make_iso_with("genisoimage", tmp / "tree", tmp / "hide.iso",
                                    {"-J", "-R", "-hide", notes, "-hide-joliet", notes}));
    ImageFsInfo hide = test::read_fs(tmp / "hide.iso");
    // The file is hidden from both trees, so it must be absent whichever one the reader takes; its
    // neighbour below shows that only that file went.
    EXPECT_EQ(fs_paths(hide.root), test::isoinfo_paths(tmp / "hide.iso", {"-J"}));
    EXPECT_EQ(fs_find(hide.root, "/docs/notes.bin"), nullptr);
    EXPECT_NE(fs_find(hide.root, "/docs/deep/large.bin"), nullptr);

    // -hidden sets the existence bit of the ISO 9660 record.
    ASSERT_TRUE(test::make_iso_with("genisoimage", tmp / "tree", tmp / "hidden.iso", {"-R", "-hidden", readme}));
    ImageFsInfo hidden = test::read_fs(tmp / "hidden.iso");
    // Made with -R and without -J, this image is read through its ISO tree, where the flag is set,
    // and still shows the source names.
    EXPECT_EQ(fs_paths(hidden.root), source_paths(tmp / "tree"));
    for (const std::string& path : fs_paths(hidden.root)) {
        // The comparison works both ways: the one file must be flagged and no other entry may be.
        EXPECT_EQ(fs_find(hidden.root, path)->hidden, path == "/readme.txt") << path;
    }
}

// A file of 4 GiB and a little is recorded in two records, the first with
// bit 7; the image of the sparse file is kept sparse on disk.
TEST_F(IsoToolTest, MultiExtentFileIsOneNodeWithTwoExtents) {
    QVX_REQUIRE_TOOL("xorriso");
    const int64_t size = (int64_t{4} << 30) + 100;
    fs::create_directories(tmp / "tree");
    {
        test::write_file(tmp / "tree" / "small.txt", std::string("small\n"));
        const int fd = open((tmp / "tree" / "huge.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // Only the two marks are written, and ftruncate then sets the full length. The gap between
        // them stays a hole, so the source takes little disk space. Later the marks show that both
        // ends of the file are found.
        ASSERT_EQ(pwrite(fd, "BEGIN", 5, 0), 5);
        ASSERT_EQ(pwrite(fd, "END", 3, size - 50), 3);
        ASSERT_EQ(ftruncate(fd, size), 0);
        close(fd);
    }
    ASSERT_TRUE(test::make_sparse_iso_with("xorriso", tmp / "tree", tmp / "x.iso", {"-iso-level", "3"}));

    ImageFsInfo info = test::read_fs(tmp / "x.iso");
    EXPECT_EQ(fs_paths(info.root), test::xorriso_paths(tmp / "x.iso"));
    const FsNode* huge = fs_find(info.root, "/huge.bin");
    ASSERT_NE(huge, nullptr);
    EXPECT_EQ(huge->size, size);
    ASSERT_EQ(huge->extents.size(), 2u);
    EXPECT_EQ(huge->extents[0].length + huge->extents[1].length, size);
    // A first extent of whole sectors is what lets the second continue the file without a gap.
    EXPECT_EQ(huge->extents[0].length % 2048, 0);
    std::unique_ptr<ImageSource> source = ImageSource::open(tmp.u16("x.iso"));
    char begin[5], end[3];
    source->read_at(huge->extents[0].offset, begin, 5);
    // The mark's position in the file is turned into one within the second extent. With a first
    // extent of 4294965248 bytes, for example, it would lie 4294967346 - 4294965248 = 2098 bytes
    // in.
    source->read_at(huge->extents[1].offset + (size - 50 - huge->extents[0].length), end, 3);
    EXPECT_EQ(std::string(begin, 5), "BEGIN");
    EXPECT_EQ(std::string(end, 3), "END");
    const FsNode* small = fs_find(info.root, "/small.txt");
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->extents.size(), 1u);
}

}  // namespace
}  // namespace qvx
