// Extracting items of a project to a disk folder: the bytes and times 7z
// gives for the same image, the progress, cancellation, and names and
// folders that would write outside the destination or over another file.
#include "engine/core/image_project.h"
#include "engine/core/image_writer.h"
#include "engine/core/text.h"

#include "tests/support/catch_error.h"
#include "tests/support/iso_fixtures.h"
#include "tests/support/peer_tools.h"
#include "tests/support/print_u16.h"
#include "tests/support/progress_recorder.h"
#include "tests/support/project_images.h"
#include "tests/support/project_tree.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace qvx {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kRoot = 1;

// Every entry below the folder: "docs/" for a folder, "docs/a.txt" for a
// file, "link@" for anything else; links are not followed.
std::map<std::string, std::vector<uint8_t>> folder_contents(const fs::path& folder) {
    std::map<std::string, std::vector<uint8_t>> out;
    if (!fs::exists(folder)) return out;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        std::string name = fs::relative(item.path(), folder).string();
        if (item.is_symlink()) out[name + "@"] = {};
        else if (item.is_directory()) out[name + "/"] = {};
        else if (item.is_regular_file()) out[name] = test::read_file(item.path());
        else out[name + "@"] = {};
    }
    return out;
}

int64_t mtime_seconds(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_mtim.tv_sec;
}

class ProjectExtractTest : public test::TempDirTest {
protected:
    // The fixture image, opened.
    std::unique_ptr<ImageProject> open_fixture() {
        EXPECT_TRUE(test::make_project_image(tmp / "tree", tmp / "x.iso"));
        return test::open_project(tmp / "x.iso");
    }

    void extract(ImageProject& project, const std::vector<int32_t>& ids, const fs::path& to) {
        Progress progress{};
        project.extract(ids, test::u16(to), progress);
    }
};

TEST_F(ProjectExtractTest, RootMatchesWhat7zExtracts) {
    QVX_REQUIRE_TOOL("xorriso");
    QVX_REQUIRE_TOOL("7z");
    auto project = open_fixture();
    extract(*project, {kRoot}, tmp / "ours");
    test::ToolRun run = test::run_tool("7z", {"x", "-y", "-o" + (tmp / "7z").string(), (tmp / "x.iso").string()});
    ASSERT_EQ(run.exit_code, 0) << run.output;
    // 7z puts the boot images it finds in the catalog in a folder of its own.
    fs::remove_all(tmp / "7z" / "[BOOT]");

    auto ours = folder_contents(tmp / "ours");
    auto theirs = folder_contents(tmp / "7z");
    EXPECT_EQ(ours, theirs);
    EXPECT_EQ(ours["docs/big.bin"], test::read_file(tmp / "tree" / "docs" / "big.bin"));
    for (const auto& [name, bytes] : ours) {
        if (name.back() == '/') continue;
        // The catalog is the tool's own, with a time of its own.
        if (name != "boot.catalog") {
            EXPECT_EQ(mtime_seconds(tmp / "ours" / name), test::kFixtureUnixTime) << name;
        }
        EXPECT_EQ(mtime_seconds(tmp / "ours" / name), mtime_seconds(tmp / "7z" / name)) << name;
    }
}

TEST_F(ProjectExtractTest, ItemsGoStraightIntoTheFolderWithProgress) {
    QVX_REQUIRE_TOOL("xorriso");
    auto project = open_fixture();
    const int32_t deep = project->find_path(u"\\docs\\deep");
    const int32_t readme = project->find_path(u"\\readme.txt");
    test::RunningClock clock;
    test::Recorder recorder;
    Progress progress = recorder.progress();
    // The destination and its missing parents are made.
    project->extract({deep, readme}, test::u16(tmp / "out" / "sub"), progress);

    std::map<std::string, std::vector<uint8_t>> expected = {
        {"deep/", {}}, {"deep/deeper/", {}}, {"deep/deeper/leaf.txt", test::read_file(tmp / "tree" / "readme.txt")}};
    expected["deep/deeper/leaf.txt"] = test::read_file(tmp / "tree" / "docs" / "deep" / "deeper" / "leaf.txt");
    expected["readme.txt"] = test::read_file(tmp / "tree" / "readme.txt");
    EXPECT_EQ(folder_contents(tmp / "out" / "sub"), expected);

    ASSERT_FALSE(recorder.calls.empty());
    EXPECT_EQ(recorder.calls.back().total, 5 + 13);
    EXPECT_EQ(recorder.calls.back().done, 5 + 13);
    auto has_status = [&](const std::u16string& text) {
        return std::any_of(recorder.calls.begin(), recorder.calls.end(),
                           [&](const test::Recorder::Call& c) { return c.text == text; });
    };
    EXPECT_TRUE(has_status(u"Extracting \\docs\\deep\\deeper\\leaf.txt"));
    EXPECT_TRUE(has_status(u"Extracting \\readme.txt"));
}

TEST_F(ProjectExtractTest, UnknownIdFailsWithMinus6) {
    ImageProject project;
    Progress progress{};
    EXPECT_EQ(test::catch_error([&] { project.extract({42}, tmp.u16("out"), progress); }).code, -6);
    EXPECT_EQ(test::catch_error([&] { project.extract_node(0, tmp.u16(), progress); }).code, -6);
}

// A cancelled or failed extraction keeps the files it finished and never
// leaves a cut one behind; the image is not touched.
TEST_F(ProjectExtractTest, CancelKeepsFinishedFilesOnly) {
    QVX_REQUIRE_TOOL("xorriso");
    auto project = open_fixture();
    const std::vector<uint8_t> image = test::read_file(tmp / "x.iso");
    test::RunningClock clock;
    test::Recorder recorder;
    recorder.answer = [](const test::Recorder::Call& c) { return c.done > 5 * 1024 * 1024 ? 1 : 0; };
    Progress progress = recorder.progress();
    Error e = test::catch_error([&] { project->extract({kRoot}, tmp.u16("out"), progress); });
    EXPECT_EQ(e.code, -2);
    EXPECT_EQ(e.message, u"Operation cancelled.");
    auto out = folder_contents(tmp / "out");
    EXPECT_EQ(out.count("docs/big.bin"), 0u);
    EXPECT_EQ(out["boot/bios.img"], test::node_bytes(*project, u"\\boot\\bios.img"));
    EXPECT_EQ(test::read_file(tmp / "x.iso"), image);

    // A source that cannot be read any more fails the same way.
    project->source->file.close();
    fs::remove_all(tmp / "again");
    e = test::catch_error([&] { project->extract({kRoot}, tmp.u16("again"), progress); });
    EXPECT_LT(e.code, 0);
    for (const auto& [name, bytes] : folder_contents(tmp / "again")) EXPECT_EQ(name.back(), '/') << name;
}

TEST_F(ProjectExtractTest, UnsafeNamesFailWithMinus5AndWriteNothing) {
    const std::u16string unsafe[] = {u"..", u".", u"a/b", u"/", u"", std::u16string(u"a\0b", 3)};
    for (const std::u16string& name : unsafe) {
        SCOPED_TRACE(::testing::PrintToString(name));
        for (bool is_folder : {false, true}) {
            ImageProject project;
            const int32_t id = test::add_item(project, kRoot, name, is_folder, 10);
            if (is_folder) test::add_item(project, id, u"inside.txt", false, 10);
            const fs::path out = tmp / "out";
            fs::remove_all(out);
            Progress progress{};
            Error e = test::catch_error([&] { project.extract({kRoot}, test::u16(out), progress); });
            EXPECT_EQ(e.code, -5);
            EXPECT_EQ(e.message, u"The image contains an unsafe file name: " + name);
            EXPECT_TRUE(folder_contents(out).empty());
        }
    }
}

// Names this system can hold are written as they stand, however another
// system would take them; each is one entry of a folder we opened.
TEST_F(ProjectExtractTest, NamesThatAreSafeHereAreWrittenAsTheyStand) {
    const std::u16string names[] = {u" ", u"...", u"q?.txt", u"a|b", u"x.", u"trail ", u"a\\b", u"CON",
                                    u"x:y", u"a*b", u"<\"quoted\">", u"\x01control"};
    for (bool is_folder : {false, true}) {
        SCOPED_TRACE(is_folder);
        ImageProject project;
        std::map<std::string, std::vector<uint8_t>> expected;
        for (const std::u16string& name : names) {
            const int32_t id = test::add_item(project, kRoot, name, is_folder, 7);
            if (is_folder) {
                test::add_item(project, id, u"inside.txt", false, 3);
                expected[wide_to_utf8(name) + "/"] = {};
                expected[wide_to_utf8(name) + "/inside.txt"] = std::vector<uint8_t>(3, 0);
            } else {
                expected[wide_to_utf8(name)] = std::vector<uint8_t>(7, 0);
            }
        }
        const fs::path out = tmp / (is_folder ? "folders" : "files");
        Progress progress{};
        project.extract({kRoot}, test::u16(out), progress);
        EXPECT_EQ(folder_contents(out), expected);
    }
}

// The names an image made here from a Linux folder holds come back out of
// it unchanged.
TEST_F(ProjectExtractTest, AnImageOfALinuxFolderExtractsItsOwnNames) {
    const std::vector<std::string> names = {" ", "...", "q?.txt", "a|b", "x."};
    fs::create_directories(tmp / "src");
    std::map<std::string, std::vector<uint8_t>> expected;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::vector<uint8_t> bytes = test::pattern_bytes(100 + i, static_cast<uint32_t>(i));
        test::write_file(tmp / "src" / names[i], bytes);
        expected[names[i]] = bytes;
    }
    ImageProject project;
    project.add_path(kRoot, tmp.u16("src"), false);
    Progress progress{};
    project.save(tmp.u16("names.iso"), kFsIso9660 | kFsJoliet | kFsUdf, progress);
    const int32_t folder = project.find_path(u"\\src");
    ASSERT_GT(folder, 0);
    project.extract({folder}, tmp.u16("out"), progress);
    std::map<std::string, std::vector<uint8_t>> with_folder;
    for (const auto& [name, bytes] : expected) with_folder["src/" + name] = bytes;
    with_folder["src/"] = {};
    EXPECT_EQ(folder_contents(tmp / "out"), with_folder);
}

// Two items that come to one disk name fail instead of one overwriting the
// other: names that differ only in bytes that are not UTF-8, and one item
// asked for twice.
TEST_F(ProjectExtractTest, ItemsMeetingAtOneDiskNameFail) {
    ImageProject project;
    const int32_t first = test::add_item(project, kRoot, u"\u00e9", false, 5);
    const int32_t second = test::add_item(project, kRoot, u"\xdcc3\xdca9", true);
    Progress progress{};
    Error e = test::catch_error([&] { project.extract({kRoot}, tmp.u16("out"), progress); });
    EXPECT_EQ(e.code, -9);
    EXPECT_EQ(e.message, u"Two items of the image have the same name on disk: " + tmp.u16("out") + u"/\xdcc3\xdca9");
    EXPECT_EQ(folder_contents(tmp / "out").at("\xc3\xa9"), std::vector<uint8_t>(5, 0));

    for (const std::vector<int32_t>& ids : {std::vector<int32_t>{first, first}, {second, second}}) {
        fs::remove_all(tmp / "twice");
        EXPECT_EQ(test::catch_error([&] { project.extract(ids, tmp.u16("twice"), progress); }).code, -9);
    }

    // What an earlier extraction left is replaced, folders merged into.
    fs::remove_all(tmp / "out");
    project.extract({first}, tmp.u16("out"), progress);
    project.extract({first}, tmp.u16("out"), progress);
    ImageProject folders;
    const int32_t folder = test::add_item(folders, kRoot, u"f", true);
    test::add_item(folders, folder, u"in.txt", false, 3);
    folders.extract({kRoot}, tmp.u16("out"), progress);
    folders.extract({kRoot}, tmp.u16("out"), progress);
    EXPECT_EQ(folder_contents(tmp / "out").size(), 3u);
}

// Links, FIFOs and devices standing in the destination are never written
// through, and a file's hard link elsewhere keeps its bytes.
TEST_F(ProjectExtractTest, NothingInTheDestinationIsWrittenThrough) {
    ImageProject project;
    const int32_t docs = test::add_item(project, kRoot, u"docs", true);
    test::add_item(project, docs, u"a.txt", false, 7);
    const int32_t readme = test::add_item(project, kRoot, u"readme.txt", false, 9);
    fs::create_directories(tmp / "outside");
    test::write_file(tmp / "victim.txt", std::string("victim"));
    Progress progress{};

    struct Planted {
        const char* name;
        std::function<void(const fs::path&)> plant;
        int32_t id;
    };
    const std::vector<Planted> cases = {
        {"folder link", [&](const fs::path& at) { fs::create_directory_symlink(tmp / "outside", at / "docs"); }, docs},
        {"file link", [&](const fs::path& at) { fs::create_symlink(tmp / "victim.txt", at / "readme.txt"); }, readme},
        {"dangling link", [&](const fs::path& at) { fs::create_symlink(tmp / "nothing", at / "readme.txt"); }, readme},
        {"fifo", [&](const fs::path& at) { ASSERT_EQ(mkfifo((at / "readme.txt").c_str(), 0600), 0); }, readme},
        {"fifo at a folder's name", [&](const fs::path& at) { ASSERT_EQ(mkfifo((at / "docs").c_str(), 0600), 0); },
         docs},
        {"file at a folder's name", [&](const fs::path& at) { test::write_file(at / "docs", std::string("x")); }, docs},
        {"folder at a file's name", [&](const fs::path& at) { fs::create_directory(at / "readme.txt"); }, readme},
    };
    for (const Planted& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = tmp / "out";
        fs::remove_all(out);
        fs::create_directories(out);
        c.plant(out);
        const auto before = folder_contents(out);
        EXPECT_EQ(test::catch_error([&] { project.extract({c.id}, test::u16(out), progress); }).code, -3);
        EXPECT_EQ(folder_contents(out), before);
        EXPECT_TRUE(folder_contents(tmp / "outside").empty());
        EXPECT_FALSE(fs::exists(tmp / "nothing"));
    }
    EXPECT_EQ(test::read_file(tmp / "victim.txt"), std::vector<uint8_t>({'v', 'i', 'c', 't', 'i', 'm'}));

    if (geteuid() == 0) {
        const fs::path out = tmp / "device";
        fs::create_directories(out);
        // A block device no driver answers for: refused before any open.
        ASSERT_EQ(mknod((out / "readme.txt").c_str(), S_IFBLK | 0600, makedev(240, 77)), 0);
        EXPECT_EQ(test::catch_error([&] { project.extract({readme}, test::u16(out), progress); }).code, -3);
    }

    const fs::path out = tmp / "linked";
    fs::create_directories(out);
    test::write_file(tmp / "shared.txt", std::string("shared"));
    fs::create_hard_link(tmp / "shared.txt", out / "readme.txt");
    project.extract({readme}, test::u16(out), progress);
    EXPECT_EQ(test::read_file(out / "readme.txt"), std::vector<uint8_t>(9, 0));
    EXPECT_EQ(test::read_file(tmp / "shared.txt"), std::vector<uint8_t>({'s', 'h', 'a', 'r', 'e', 'd'}));
}

// A file the extraction reads from (the source image, a disk file of the
// project) is never replaced, whatever name it has in the destination.
TEST_F(ProjectExtractTest, InputFilesAreNeverReplaced) {
    QVX_REQUIRE_TOOL("xorriso");
    auto project = open_fixture();
    const std::vector<uint8_t> image = test::read_file(tmp / "x.iso");
    fs::create_directories(tmp / "out");
    fs::create_hard_link(tmp / "x.iso", tmp / "out" / "readme.txt");
    Progress progress{};
    Error e = test::catch_error([&] { project->extract({kRoot}, tmp.u16("out"), progress); });
    EXPECT_EQ(e.code, -3);
    EXPECT_EQ(e.message, u"The target is a file this operation reads from: " + tmp.u16("out") + u"/readme.txt");
    EXPECT_EQ(test::read_file(tmp / "x.iso"), image);

    fs::create_directories(tmp / "disk");
    test::write_file(tmp / "disk" / "notes.txt", std::string("notes"));
    ImageProject from_disk;
    const int32_t id = from_disk.add_path(kRoot, tmp.u16("disk/notes.txt"), false);
    EXPECT_EQ(test::catch_error([&] { from_disk.extract({id}, tmp.u16("disk"), progress); }).code, -3);
    EXPECT_EQ(test::read_file(tmp / "disk" / "notes.txt"), std::vector<uint8_t>({'n', 'o', 't', 'e', 's'}));
    from_disk.extract({id}, tmp.u16("copy"), progress);
    EXPECT_EQ(test::read_file(tmp / "copy" / "notes.txt"), std::vector<uint8_t>({'n', 'o', 't', 'e', 's'}));
}

// Names patched into a real image's Joliet records: the reader drops those
// that hold separators or dots alone, extraction refuses the rest, and
// nothing lands outside the destination.
TEST_F(ProjectExtractTest, PatchedNamesInAnImage) {
    QVX_REQUIRE_TOOL("xorriso");
    struct PatchCase {
        std::u16string name;  // four units, replacing "abcd"
        std::string on_disk;  // the file's name on disk, when the reader keeps it as it stands
    };
    const std::vector<PatchCase> cases = {{u"a*cd", "a*cd"}, {u"nul ", "nul "}, {u"ab\\d", ""},
                                          {u"../x", ""},     {u"x/..", ""},     {u"..\0\0", ""}};
    for (const PatchCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.name));
        const fs::path dir = tmp / "case";
        fs::remove_all(dir);
        fs::create_directories(dir / "tree" / "sub");
        test::write_file(dir / "tree" / "sub" / "abcd", std::string("patched"));
        test::write_file(dir / "tree" / "keep.txt", std::string("kept"));
        ASSERT_TRUE(test::make_iso_with("xorriso", dir / "tree", dir / "x.iso", {"-J"}));
        std::vector<uint8_t> image = test::read_file(dir / "x.iso");
        const uint8_t from[] = {0, 'a', 0, 'b', 0, 'c', 0, 'd'};
        int patched = 0;
        for (size_t i = 0; i + 8 <= image.size(); ++i) {
            if (std::equal(from, from + 8, image.begin() + i)) {
                for (int k = 0; k < 4; ++k) {
                    image[i + 2 * k] = static_cast<uint8_t>(c.name[k] >> 8);
                    image[i + 2 * k + 1] = static_cast<uint8_t>(c.name[k]);
                }
                ++patched;
            }
        }
        ASSERT_EQ(patched, 1);
        test::write_file(dir / "x.iso", image);
        auto project = test::open_project(dir / "x.iso");
        Progress progress{};
        const fs::path out = dir / "out" / "inner";
        project->extract({kRoot}, test::u16(out), progress);
        EXPECT_EQ(folder_contents(out).count("sub/"), 1u);
        if (!c.on_disk.empty()) {
            EXPECT_EQ(folder_contents(out)["sub/" + c.on_disk], test::read_file(dir / "tree" / "sub" / "abcd"));
        }
        for (const auto& [name, bytes] : folder_contents(dir / "out")) {
            EXPECT_EQ(name.rfind("inner", 0), 0u) << name;
        }
        EXPECT_FALSE(fs::exists(dir / "x"));
    }
}

}  // namespace
}  // namespace qvx
