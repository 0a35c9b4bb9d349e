// Images assembled from the writer's ISO 9660 and Joliet pieces, judged by
// our structural checker and by the peer readers: isoinfo, xorriso and 7z
// must list them, and 7z must give back the bytes we put in.
#include "engine/core/image_project.h"

#include "engine/core/iso_structures.h"
#include "engine/core/text.h"
#include "tests/support/fake_clock.h"
#include "tests/support/iso_checker.h"
#include "tests/support/iso_test_writer.h"
#include "tests/support/peer_tools.h"
#include "tests/support/print_u16.h"
#include "tests/support/temp_dir.h"


#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <algorithm>
#include <map>
#include <sstream>

namespace qvx {
namespace {

namespace fs = std::filesystem;
// The tests build a source tree on disk, add it to an ImageProject, have write_test_image write it
// to one image file, and read that file back with check_iso_image or an external tool. The fixture
// holds the shared state: the project, a fake clock and a map from paths in the image to source
// paths. Files must exist before add_source runs, because it lists the folder at that moment. The
// ImageWriter that comes back supplies expected sectors and sizes, so readers are compared with
// the layout itself. The last two tests turn round and judge the checker, first on a peer's image
// and then on damaged copies.
constexpr int32_t kRoot = 1;

// 2025-03-04 05:06:07.890 UTC.
constexpr int64_t kBuildTime = 133855383678900000LL;

class IsoImageTest : public test::TempDirTest {
protected:
    // The sources and the image live in sibling folders, so neither add_source nor genisoimage,
    // which both read src, can pick up the image being written.
    void SetUp() override {
        fs::create_directories(tmp / "src");
        fs::create_directories(tmp / "out");
    }
    // `in_image` is the path Joliet shows, when its name had to be cut.
    void make(const std::string& relative, size_t size, const std::string& in_image = "") {
        // `relative` may name folders that do not exist yet; they are created on the way, so a
        // single call can add a deep path.
        fs::path path = tmp / "src" / relative;
        fs::create_directories(path.parent_path());
        // The second argument mixes the size with the byte length of the path, so "readme" with 10
        // bytes passes 16. Files of equal size can thus still get different arguments.
        test::write_file(path, test::pattern_bytes(size, static_cast<uint32_t>(size + relative.size())));
        // Only the 7z test reads this map. It looks up the extracted file by the key and the
        // original by the value, so a name that Joliet cuts needs its cut form passed in.
        files_[in_image.empty() ? relative : in_image] = relative;
    }
    void add_source() {
        // Only the top level is listed; the contents of a folder have to come in through add_path
        // itself. The iteration order is unspecified, so no test may rely on the order in which
        // entries are added. A second call would add the same paths again.
        for (const auto& entry : fs::directory_iterator(tmp / "src")) p.add_path(kRoot, test::u16(entry.path()), false);
    }
    // A tree with the names that need the most care: long ones, ones that
    // collide once cut or upper-cased, ones outside ASCII, an empty file, an
    // empty folder, a folder deep enough to need several path-table levels,
    // and a folder whose records fill more than one sector.
    void make_varied_tree() {
        // The sizes sit around sector borders: 3000 bytes need a second, partly filled sector,
        // 4096 fill exactly two, and 2049 spill a single byte into a second one. "readme" has no
        // extension, which in the ISO tree must give "README.;1".
        make("readme", 10);
        make("Report.doc", 3000);
        make("report-2.doc", 4096);
        make("empty.txt", 0);
        make("archive.tar.gz", 70000);
        make("Ünïcödé файл 😀.txt", 123);
        // Joliet allows 64 characters: 59 letters plus the five of ".html" fill that exactly, so
        // 11 of the 70 letters go and the extension stays.
        make(std::string(70, 'L') + ".html", 5, std::string(59, 'L') + ".html");
        make("docs/a/b/c/deep.bin", 2049);
        make("docs/Bilder/photo.jpeg", 1);
        make("my.dir/inner.txt", 77);
        // The loop index is also the size, so file 0 is empty. The names share their first 36
        // characters and differ only in the number after them, which is what a cut removes first.
        for (int i = 0; i < 60; ++i) make("many/a very long file name that collides " + std::to_string(i) + ".dat", i);
        // make() creates files only, so this folder is made by hand and is missing from files_;
        // the 7z test checks for it separately.
        fs::create_directories(tmp / "src" / "empty folder");
        add_source();
    }
    std::string image_path() const { return (tmp / "out" / "test.iso").string(); }

    // The clock is not handed to write_test_image, yet advancing it must change the image, so it
    // takes effect by existing. Declared before the project, it is already in place when the
    // project is constructed.
    test::FakeClock clock{1000, kBuildTime};
    ImageProject p;
    std::map<std::string, std::string> files_;  // path in the image -> source path
};

TEST_F(IsoImageTest, TheCheckerFindsNothingWrong) {
    make_varied_tree();
    ImageWriter w = test::write_test_image(p, image_path());
    test::IsoReport report = test::check_iso_image(image_path());
    EXPECT_TRUE(report.problems.empty()) << test::problems_text(report);
    // The volume size stored in the descriptor must equal the number of sectors the writer laid
    // out.
    EXPECT_EQ(report.volume_space_size, w.total_sectors);
    EXPECT_TRUE(report.joliet.present);
    // Every file and folder of the project is in both trees.
    EXPECT_EQ(report.iso.entries.size(), w.nodes.size() - 1);
    // nodes[0] is the root, which the checker does not list as an entry, hence one less.
    EXPECT_EQ(report.joliet.entries.size(), w.nodes.size() - 1);
    // The tree has eight folders below the root and the path table lists the root as well, so the
    // bound leaves some slack.
    EXPECT_GT(report.iso.path_table.size(), 5u);
    const test::IsoEntry* many = test::find_entry(report.iso, "/MANY");
    ASSERT_NE(many, nullptr);
    // A directory record takes 33 bytes plus its identifier. Even identifiers of ten characters
    // give 44 bytes once padded to an even length, and 60 of those come to 2640.
    EXPECT_GT(many->size, 2048u) << "the folder of 60 files should take more than one sector";
    EXPECT_NE(test::find_entry(report.joliet, "/Ünïcödé файл 😀.txt"), nullptr);
    // In the ISO tree, files are looked up in upper case and with their version; the Joliet lookup
    // above uses the name as it was given.
    EXPECT_NE(test::find_entry(report.iso, "/DOCS/A/B/C/DEEP.BIN;1"), nullptr);
}

TEST_F(IsoImageTest, IsoinfoReadsTheDescriptorsAndBothTrees) {
    QVX_REQUIRE_TOOL("isoinfo");
    make_varied_tree();
    // The label must be set before the image is written. The primary descriptor is expected to
    // hold it in upper case with underscores for the spaces.
    p.label = u"My Disc 2025";
    test::write_test_image(p, image_path());

    test::ToolRun d = test::run_tool("isoinfo", {"-d", "-i", image_path()});
    ASSERT_EQ(d.exit_code, 0) << d.output;
    EXPECT_NE(d.output.find("Volume id: MY_DISC_2025"), std::string::npos) << d.output;
    EXPECT_NE(d.output.find("Logical block size is: 2048"), std::string::npos) << d.output;
    EXPECT_NE(d.output.find("Joliet with UCS level 3 found"), std::string::npos) << d.output;
    EXPECT_NE(d.output.find("Application id: QUORVANTILEXIS"), std::string::npos) << d.output;

    test::ToolRun l = test::run_tool("isoinfo", {"-l", "-i", image_path()});
    ASSERT_EQ(l.exit_code, 0) << l.output;
    // The ISO names show the mapping rules: a hyphen or space becomes an underscore, only the last
    // period of a file name survives as the separator, and a folder such as "my.dir" loses its
    // period and gets no version.
    for (const char* name : {"REPORT.DOC;1", "REPORT_2.DOC;1", "ARCHIVE_TAR.GZ;1", "README.;1", "DEEP.BIN;1",
                             "MY_DIR", "EMPTY_FOLDER"})
        EXPECT_NE(l.output.find(name), std::string::npos) << name << "\n" << l.output;

    test::ToolRun j = test::run_tool("isoinfo", {"-l", "-J", "-i", image_path()});
    ASSERT_EQ(j.exit_code, 0) << j.output;
    // With -J isoinfo lists the Joliet tree, where case, hyphens and inner periods must come
    // through unchanged.
    for (const char* name : {"Report.doc", "report-2.doc", "archive.tar.gz", "my.dir", "inner.txt", "deep.bin"})
        EXPECT_NE(j.output.find(name), std::string::npos) << name << "\n" << j.output;

    // The path table as isoinfo prints it names every folder.
    test::ToolRun t = test::run_tool("isoinfo", {"-p", "-J", "-i", image_path()});
    ASSERT_EQ(t.exit_code, 0) << t.output;
    for (const char* name : {"docs", "Bilder", "empty folder", "many"})
        EXPECT_NE(t.output.find(name), std::string::npos) << name << "\n" << t.output;
}

// xorriso's "File data lba: <extent> , <lba> , <blocks> , <size> , '<path>'",
// one line per file, in any order: path -> (LBA, size).
std::map<std::string, std::pair<int64_t, int64_t>> reported_lbas(const std::string& output) {
    std::map<std::string, std::pair<int64_t, int64_t>> placed;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        // The run's output also holds xorriso's own messages; just the lines with this prefix are
        // parsed. The prefix is 14 characters long, which is where the fields start.
        if (!line.starts_with("File data lba:")) continue;
        std::istringstream fields(line.substr(14));
        int64_t extent = 0, lba = 0, blocks = 0, size = 0;
        char comma = 0;
        // Extraction skips the blanks, and each comma is read into a throwaway character. After
        // the last comma the rest of the line is the quoted path, which getline takes whole
        // because it may contain spaces.
        fields >> extent >> comma >> lba >> comma >> blocks >> comma >> size >> comma;
        std::string path;
        std::getline(fields, path);
        // Everything up to the opening quote goes, then the closing quote at the end.
        path = path.substr(path.find('\'') + 1);
        path.pop_back();
        // A second line for the same path would replace the first; the files of the varied tree
        // are small enough to need one extent each.
        placed[path] = {lba, size};
    }
    return placed;
}

// A node's path in one tree as xorriso shows it: Joliet names as they are,
// ISO names without ";1" and without the dot of an empty extension.
std::string tree_path(const ImageWriter& w, int32_t index, bool iso) {
    // The path is built backwards, from the node up through its parents, each name put in front.
    // The walk stops at index 0, the root, which adds no name, so the result starts with a single
    // slash.
    std::string path;
    for (; index > 0; index = w.nodes[index].parent) {
        const WriterNode& n = w.nodes[index];
        std::string name = iso ? n.iso_ident : wide_to_utf8(n.joliet_ident);
        if (iso && !n.is_folder) {
            // The last two characters are the ";1" that ISO file identifiers end in, so
            // "README.;1" first becomes "README." and then "README". Folders have no version and
            // are left alone.
            name.resize(name.size() - 2);
            if (name.ends_with('.')) name.pop_back();
        }
        path = "/" + name + path;
    }
    return path;
}

TEST_F(IsoImageTest, XorrisoPlacesEveryFileWhereTheRecordsSay) {
    QVX_REQUIRE_TOOL("xorriso");
    make_varied_tree();
    ImageWriter w = test::write_test_image(p, image_path());
    for (bool iso : {false, true}) {
        // "ecma119" makes xorriso read the plain ISO tree; "norock" leaves Rock Ridge aside, so it
        // takes Joliet. The settings stand before -indev because that command loads the image.
        test::ToolRun run = test::run_tool("xorriso", {"-abort_on", "NEVER", "-return_with", "SORRY", "0", "-read_fs",
                                                       iso ? "ecma119" : "norock", "-indev", image_path(), "-find",
                                                       "/", "-exec", "report_lba", "--"});
        ASSERT_EQ(run.exit_code, 0) << run.output;
        // NEVER and the exit value 0 let xorriso carry on past problems and still report success,
        // so the exit code alone is weak evidence and the text is searched too.
        EXPECT_EQ(run.output.find("FAILURE"), std::string::npos) << run.output;
        auto placed = reported_lbas(run.output);
        size_t files = 0;
        for (size_t i = 1; i < w.nodes.size(); ++i) {
            const WriterNode& n = w.nodes[i];
            if (n.is_folder) continue;
            ++files;
            std::string path = tree_path(w, static_cast<int32_t>(i), iso);
            // This must come before placed[path] below: indexing a map with a missing key would
            // insert an empty entry and spoil the count after the loop.
            ASSERT_TRUE(placed.count(path)) << path << "\n" << run.output;
            EXPECT_EQ(placed[path], std::make_pair(n.data_lba, n.size)) << path;
        }
        // Equal counts mean that xorriso reports no file the writer does not know, and that no two
        // files ended up under one path.
        EXPECT_EQ(placed.size(), files);
    }

    // Without any read settings xorriso chooses the tree itself; the mixed-case name shows that it
    // is not the plain ISO one.
    test::ToolRun list = test::run_tool("xorriso", {"-indev", image_path(), "-find", "/", "-exec", "lsdl"});
    ASSERT_EQ(list.exit_code, 0) << list.output;
    EXPECT_NE(list.output.find("Report.doc"), std::string::npos) << list.output;
}

TEST_F(IsoImageTest, SevenZipExtractsTheBytesWePutIn) {
    QVX_REQUIRE_TOOL("7z");
    make_varied_tree();
    test::write_test_image(p, image_path());
    test::ToolRun list = test::run_tool("7z", {"l", image_path()});
    ASSERT_EQ(list.exit_code, 0) << list.output;
    EXPECT_NE(list.output.find("Report.doc"), std::string::npos) << list.output;

    fs::path out = tmp / "extracted";
    // 7z wants the output folder attached to -o without a space, and -y answers its questions so
    // that the run cannot wait for input.
    test::ToolRun x = test::run_tool("7z", {"x", "-y", "-o" + out.string(), image_path()});
    ASSERT_EQ(x.exit_code, 0) << x.output;
    for (const auto& [in_image, relative] : files_) {
        fs::path extracted = out / in_image;
        ASSERT_TRUE(fs::exists(extracted)) << in_image << "\n" << x.output;
        EXPECT_EQ(test::read_file(extracted), test::read_file(tmp / "src" / relative)) << relative;
    }
    EXPECT_TRUE(fs::is_directory(out / "empty folder"));
}

TEST_F(IsoImageTest, AFileOverFourGigabytesIsRecordedInPiecesThatReadersJoin) {
    QVX_REQUIRE_TOOL("xorriso");
    QVX_REQUIRE_TOOL("7z");
    // A sparse disk file: its content is zeros, so the image may leave its
    // data as a hole and stay sparse too.
    const int64_t size = 4294965249LL;
    fs::path big = tmp / "src" / "big.bin";
    // The file is created empty and then extended, which writes no data; on a file system with
    // sparse files it takes almost no disk space.
    test::write_file(big, std::string());
    fs::resize_file(big, static_cast<uintmax_t>(size));
    p.add_path(kRoot, test::u16(big), false);
    ImageWriter w = test::write_test_image(p, image_path(), {.holes_for_data = true});

    test::IsoReport report = test::check_iso_image(image_path());
    EXPECT_TRUE(report.problems.empty()) << test::problems_text(report);
    for (const test::IsoTree* tree : {&report.iso, &report.joliet}) {
        // Two directory records describe the file, but the checker must join them into a single
        // entry in each tree.
        ASSERT_EQ(tree->entries.size(), 1u);
        const test::IsoEntry& e = tree->entries[0];
        EXPECT_EQ(e.size, static_cast<uint64_t>(size));
        // A record's length field has 32 bits, and 4294965248, or 2097151 sectors of 2048 bytes,
        // is the largest whole number of sectors it can hold. The file is one byte longer, so a
        // second record of length 1 starts 2097151 sectors after the first.
        EXPECT_EQ(e.pieces, (std::vector<std::pair<uint32_t, uint32_t>>{
                                {static_cast<uint32_t>(w.nodes[1].data_lba), 4294965248u},
                                {static_cast<uint32_t>(w.nodes[1].data_lba + 2097151), 1u}}));
        // Bit 7 says that another record of the same file follows, so it is set on the first piece
        // and clear on the last.
        EXPECT_EQ(e.flags, (std::vector<uint8_t>{0x80, 0}));
    }

    test::ToolRun x = test::run_tool("xorriso", {"-indev", image_path(), "-find", "/", "-exec", "lsdl"});
    ASSERT_EQ(x.exit_code, 0) << x.output;
    // The blanks around the number make sure that the whole field matches, not a part of a longer
    // number.
    EXPECT_NE(x.output.find(" 4294965249 "), std::string::npos) << x.output;
    test::ToolRun z = test::run_tool("7z", {"l", image_path()});
    ASSERT_EQ(z.exit_code, 0) << z.output;
    EXPECT_NE(z.output.find("4294965249"), std::string::npos) << z.output;
}

TEST_F(IsoImageTest, WithoutJolietOnlyTheIsoTreeIsThere) {
    QVX_REQUIRE_TOOL("isoinfo");
    make_varied_tree();
    // With an empty label the volume identifier is expected to fall back to "CDROM", which is
    // checked below.
    p.label.clear();
    test::write_test_image(p, image_path(), {.joliet = false});
    test::IsoReport report = test::check_iso_image(image_path());
    EXPECT_TRUE(report.problems.empty()) << test::problems_text(report);
    EXPECT_FALSE(report.joliet.present);
    test::ToolRun d = test::run_tool("isoinfo", {"-d", "-i", image_path()});
    EXPECT_NE(d.output.find("NO Joliet present"), std::string::npos) << d.output;
    EXPECT_NE(d.output.find("Volume id: CDROM"), std::string::npos) << d.output;
}

TEST_F(IsoImageTest, TheSameProjectAndClockGiveTheSameBytes) {
    make_varied_tree();
    test::write_test_image(p, image_path());
    std::vector<uint8_t> first = test::read_file(image_path());
    // With the old image gone, the bytes compared next can only come from the second write.
    fs::remove(image_path());
    test::write_test_image(p, image_path());
    EXPECT_EQ(test::read_file(image_path()), first);
    // The build's time is in every volume date.
    clock.advance(10);
    // Directory records store whole seconds while volume dates store hundredths, so even a short
    // step of the clock can show in the latter.
    test::write_test_image(p, image_path());
    EXPECT_NE(test::read_file(image_path()), first);
}

// The checker is only worth its verdict if it accepts a peer's image and
// notices each kind of damage.
TEST_F(IsoImageTest, TheCheckerAcceptsAPeersImage) {
    QVX_REQUIRE_TOOL("genisoimage");
    make("docs/guide.txt", 100);
    make("docs/img/a.png", 3000);
    make("readme.txt", 7);
    make("empty.bin", 0);
    // genisoimage reads the source folder directly, so add_source is not called and the project
    // stays unused.
    test::ToolRun run = test::run_tool("genisoimage", {"-quiet", "-J", "-o", image_path(), (tmp / "src").string()});
    ASSERT_EQ(run.exit_code, 0) << run.output;
    test::IsoReport report = test::check_iso_image(image_path());
    EXPECT_TRUE(report.problems.empty()) << test::problems_text(report);
    EXPECT_TRUE(report.joliet.present);
    EXPECT_NE(test::find_entry(report.joliet, "/docs/img/a.png"), nullptr);
}

TEST_F(IsoImageTest, TheCheckerNoticesDamage) {
    make("docs/guide.txt", 100);
    make("docs/img/a.png", 3000);
    make("Readme.txt", 7);
    add_source();
    ImageWriter w = test::write_test_image(p, image_path());
    // The undamaged bytes are kept so that each case starts from a good image and carries its own
    // damage alone.
    const std::vector<uint8_t> good = test::read_file(image_path());
    // The primary volume descriptor is at sector 16. Its volume size is stored twice,
    // little-endian from byte 80 and big-endian from byte 84, so bytes 80 and 87 are the low bytes
    // of the two copies.
    const size_t pvd = 16 * 2048;
    // The root folder begins with "." and "..", 34 bytes each, so its first child, DOCS, starts at
    // byte 68 and its identifier 33 bytes later. The sector of ".." is stored in both byte orders,
    // with low bytes at 2 and 9 of the record.
    const size_t root = static_cast<size_t>(w.nodes[0].iso_lba) * 2048;
    // The root's path-table record takes 10 bytes, so the second record starts there. Its parent
    // number is in bytes 6 and 7, with the low byte first in the L table and last in the M table.
    const size_t l_table = static_cast<size_t>(w.iso_path_l_lba) * 2048;
    const size_t m_table = static_cast<size_t>(w.iso_path_m_lba) * 2048;
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* expected;
    };
    // To reach a rule beyond the comparison of copies, a case changes both copies alike. The
    // volume size goes up by one in each byte order, for example, while the first case flips one
    // copy and must be caught as a mismatch. The offsets hold for the three files made above;
    // other names would move the records.
    const Case cases[] = {
        {"a big-endian copy", [&](auto& b) { b[pvd + 87] ^= 1; }, "copies differ"},
        {"the volume size", [&](auto& b) { b[pvd + 80] += 1, b[pvd + 87] += 1; }, "does not match the file size"},
        {"an M table number", [&](auto& b) { b[m_table + 5] ^= 1; }, "M path table differs"},
        {"a path-table parent", [&](auto& b) { b[l_table + 10 + 6] = 2, b[m_table + 10 + 7] = 2; }, "parent number"},
        {"a record length", [&](auto& b) { b[root + 68] += 2; }, "has length"},
        {"the parent record", [&](auto& b) { b[root + 34 + 2] ^= 1, b[root + 34 + 9] ^= 1; }, "'..' does not point"},
        {"a lower-case identifier", [&](auto& b) { b[root + 68 + 33] = 'd'; }, "d-character"},
        {"a record's padding", [&](auto& b) { b[root + 2047] = 1; }, "nonzero padding"},
        {"the terminator", [&](auto& b) { b[w.terminator_lba * 2048] = 7; }, "unknown descriptor type"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        c.damage(bad);
        test::write_file(image_path(), bad);
        test::IsoReport report = test::check_iso_image(image_path());
        // One piece of damage may raise several problems, so it is enough that the expected text
        // appears among them.
        EXPECT_NE(test::problems_text(report).find(c.expected), std::string::npos)
            << c.what << ":\n" << test::problems_text(report);
    }
}

}  // namespace
}  // namespace qvx
