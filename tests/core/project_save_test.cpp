// Saving and exporting projects opened from xorriso images: straight to a
// new file, over the source (through the ".qvxtmp" file, whatever name the
// source is reached by), the retried replace, refusals of targets that are
// inputs or not regular files, and cancelled or failed writes that leave
// nothing behind and the source as it was.
#include "engine/core/el_torito.h"
#include "engine/core/image_output.h"
#include "engine/core/image_project.h"
#include "engine/core/image_writer.h"
#include "engine/core/paths.h"
#include "engine/core/text.h"

#include "tests/support/catalog_bytes.h"
#include "tests/support/catch_error.h"
#include "tests/support/failing_rename.h"
#include "tests/support/fake_clock.h"
#include "tests/support/image_checks.h"
#include "tests/support/iso_fixtures.h"
#include "tests/support/log_capture.h"
#include "tests/support/memory_limit.h"
#include "tests/support/peer_tools.h"
#include "tests/support/print_u16.h"
#include "tests/support/progress_recorder.h"
#include "tests/support/project_images.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace qvx {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kAll = kFsIso9660 | kFsJoliet | kFsUdf;
constexpr int32_t kRoot = 1;

// A boot entry as a save must keep it: the content's place is compared by
// the file it names.
std::string describe(const ImageProject& project, const BootEntry& e) {
    return std::to_string(e.platform) + " " + std::to_string(e.emulation) + " " + std::to_string(e.load_sectors) +
           " " + std::to_string(e.patch_boot_info_table) + " " + std::to_string(e.size) + " " +
           wide_to_utf8(project.path_of(e.node_id));
}

std::vector<std::string> boot_list(const ImageProject& project) {
    std::vector<std::string> out;
    for (const BootEntry& e : project.boot_entries) out.push_back(describe(project, e));
    return out;
}

// The bytes of every file, the BIOS image's boot info table left out: it
// names the image's new place.
std::map<std::u16string, std::vector<uint8_t>> contents(ImageProject& project) {
    auto out = test::project_contents(project);
    auto bios = out.find(u"\\boot\\bios.img");
    if (bios != out.end()) std::fill(bios->second.begin() + 8, bios->second.begin() + 64, 0);
    return out;
}

bool exists_any(const fs::path& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

class ProjectSaveTest : public test::TempDirTest {
protected:
    void SetUp() override {
        if (!test::find_tool("xorriso")) GTEST_SKIP() << "peer tool 'xorriso' is not installed";
        ASSERT_TRUE(test::make_project_image(tmp / "tree", tmp / "x.iso"));
        original = test::read_file(tmp / "x.iso");
        project = test::open_project(tmp / "x.iso");
    }

    // Adds a disk file, renames one item and deletes a folder.
    void edit() {
        test::write_file(tmp / "added.txt", std::string("added from disk\n"));
        project->add_path(kRoot, tmp.u16("added.txt"), false);
        project->rename(project->find_path(u"\\readme.txt"), u"READ ME.txt");
        project->delete_node(project->find_path(u"\\docs\\deep"));
        project->new_folder(kRoot, u"new folder");
    }

    std::vector<uint8_t> original;
    std::unique_ptr<ImageProject> project;
};

TEST_F(ProjectSaveTest, UnchangedSaveElsewhereKeepsTreeAndBootEntries) {
    const auto listing = test::project_listing(*project);
    const auto bytes = contents(*project);
    const auto boot = boot_list(*project);
    test::RunningClock clock;
    test::Recorder recorder;
    // Writing straight to the target: no temporary file, and the old
    // source stays open until the new image is opened.
    recorder.answer = [&](const test::Recorder::Call&) {
        EXPECT_FALSE(exists_any(tmp / "other.iso.qvxtmp"));
        EXPECT_FALSE(exists_any(tmp / "x.iso.qvxtmp"));
        return 0;
    };
    const ImageSource* old_source = project->source.get();
    recorder.answer = [&, check = recorder.answer](const test::Recorder::Call& c) {
        if (c.text == u"Writing image...") {
            EXPECT_EQ(project->source.get(), old_source);
        }
        return check(c);
    };
    test::LogCapture log;
    Progress progress = recorder.progress();
    project->save(tmp.u16("other.iso"), kAll, progress);

    EXPECT_EQ(project->source_path, tmp.u16("other.iso"));
    EXPECT_EQ(project->source->image_path, tmp.u16("other.iso"));
    EXPECT_FALSE(project->modified);
    EXPECT_EQ(project->file_systems, u"UDF 1.02 + ISO9660 + Joliet");
    EXPECT_EQ(test::project_listing(*project), listing);
    EXPECT_EQ(contents(*project), bytes);
    EXPECT_EQ(boot_list(*project), boot);
    EXPECT_TRUE(log.contains(u"Saved. Re-opening the new image..."));
    EXPECT_TRUE(log.contains(u"other.iso: ISO, UDF 1.02 + ISO9660 + Joliet, 2 boot entries"))
        << ::testing::PrintToString(log.lines());
    EXPECT_EQ(test::read_file(tmp / "x.iso"), original);

    test::expect_sound_image(tmp / "other.iso", {true, true, true, true}, {"/docs/big.bin", "/boot/bios.img"});
    // xorriso sees the same two entries in the new catalog.
    const auto lines = test::xorriso_boot_lines(tmp / "other.iso");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("BIOS"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("UEFI"), std::string::npos) << lines[1];
}

TEST_F(ProjectSaveTest, EditedSaveOverTheSourceGoesThroughTheTemporaryFile) {
    fs::permissions(tmp / "x.iso", fs::perms(0604));
    edit();
    const auto listing = test::project_listing(*project);
    const auto bytes = contents(*project);
    test::RunningClock clock;
    test::Recorder recorder;
    bool seen_temporary = false;
    recorder.answer = [&](const test::Recorder::Call& c) {
        if (c.text == u"Writing \\docs\\big.bin") {
            // The new image is written beside the source, which is untouched.
            seen_temporary = fs::is_regular_file(tmp / "x.iso.qvxtmp");
            EXPECT_EQ(test::read_file(tmp / "x.iso"), original);
        }
        return 0;
    };
    Progress progress = recorder.progress();
    project->save(tmp.u16("x.iso"), kAll, progress);

    EXPECT_TRUE(seen_temporary);
    EXPECT_FALSE(exists_any(tmp / "x.iso.qvxtmp"));
    EXPECT_NE(test::read_file(tmp / "x.iso"), original);
    EXPECT_EQ(fs::status(tmp / "x.iso").permissions(), fs::perms(0604));
    EXPECT_FALSE(project->modified);
    EXPECT_EQ(project->source_path, tmp.u16("x.iso"));
    EXPECT_EQ(test::project_listing(*project), listing);
    EXPECT_EQ(contents(*project), bytes);
    EXPECT_EQ(project->nodes[project->find_path(u"\\added.txt")].origin, NodeOrigin::FromImage);

    // Read again from the file alone, by us and by the peers.
    auto reopened = test::open_project(tmp / "x.iso");
    EXPECT_EQ(test::project_listing(*reopened), listing);
    EXPECT_EQ(reopened->boot_entries.size(), 2u);
    test::expect_sound_image(tmp / "x.iso", {true, true, true, true}, {"/READ ME.txt", "/added.txt", "/new folder"});
    EXPECT_TRUE(test::isoinfo_paths(tmp / "x.iso", {"-J"}).size() > 5);
}

// A hard link, a symbolic link or another spelling of the source is the
// source: a save goes through the temporary file beside the name given (so
// the source is never cut while it is read), an export is refused.
TEST_F(ProjectSaveTest, OtherNamesOfTheSourceAreTheSource) {
    fs::create_hard_link(tmp / "x.iso", tmp / "hard.iso");
    fs::create_symlink(tmp / "x.iso", tmp / "link.iso");
    fs::create_directory_symlink(tmp.path(), tmp / "alias");
    Progress progress{};
    for (const char* name : {"hard.iso", "link.iso", "alias/x.iso", "alias/../x.iso", "./x.iso"}) {
        SCOPED_TRACE(name);
        Error e = test::catch_error([&] { project->export_image(tmp.u16(name), kAll, progress); });
        EXPECT_EQ(e.code, -3);
        EXPECT_EQ(e.message, u"Cannot export over the source image.");
        EXPECT_EQ(test::read_file(tmp / "x.iso"), original);
    }

    for (const char* name : {"hard.iso", "link.iso", "alias/x.iso"}) {
        SCOPED_TRACE(name);
        fs::remove(tmp / "x.iso");
        test::write_file(tmp / "x.iso", original);
        fs::remove(tmp / "hard.iso");
        fs::create_hard_link(tmp / "x.iso", tmp / "hard.iso");
        fs::remove(tmp / "link.iso");
        fs::create_symlink(tmp / "x.iso", tmp / "link.iso");
        project = test::open_project(tmp / "x.iso");
        edit();
        const auto listing = test::project_listing(*project);
        const auto bytes = contents(*project);
        const fs::path temp = tmp / (std::string(name) + ".qvxtmp");
        test::RunningClock clock;
        test::Recorder recorder;
        bool seen_temporary = false;
        recorder.answer = [&](const test::Recorder::Call& c) {
            if (c.text == u"Writing \\docs\\big.bin") seen_temporary = fs::is_regular_file(temp);
            return 0;
        };
        Progress watched = recorder.progress();
        project->save(tmp.u16(name), kAll, watched);
        EXPECT_TRUE(seen_temporary);
        EXPECT_FALSE(exists_any(temp));
        EXPECT_EQ(test::project_listing(*project), listing);
        EXPECT_EQ(contents(*project), bytes);
        auto reopened = test::open_project(tmp / name);
        EXPECT_EQ(contents(*reopened), bytes);
    }
}

TEST_F(ProjectSaveTest, ExportWritesANewFileAndLeavesTheProject) {
    edit();
    const auto listing = test::project_listing(*project);
    Progress progress{};
    // Names differ by case on this system: X.ISO is another file.
    project->export_image(tmp.u16("X.ISO"), kAll, progress);
    EXPECT_EQ(test::read_file(tmp / "x.iso"), original);
    EXPECT_TRUE(project->modified);
    EXPECT_EQ(project->source_path, tmp.u16("x.iso"));
    EXPECT_EQ(test::project_listing(*project), listing);
    EXPECT_EQ(test::project_listing(*test::open_project(tmp / "X.ISO")), listing);

    struct FlagCase {
        int32_t flags;
        test::ImageKinds kinds;
    };
    for (const FlagCase& c : {FlagCase{kFsIso9660, {false, false, true, true}},
                              FlagCase{kFsUdf, {false, true, true, true}}}) {
        SCOPED_TRACE(c.flags);
        const fs::path out = tmp / ("flags" + std::to_string(c.flags) + ".iso");
        project->export_image(test::u16(out), c.flags, progress);
        test::expect_sound_image(out, c.kinds);
    }
}

// Any other file the image is made from is never a target, by any name.
TEST_F(ProjectSaveTest, InputFilesAreRefusedAsTargets) {
    fs::create_directories(tmp / "disk");
    test::write_file(tmp / "disk" / "notes.txt", std::string("notes"));
    test::write_file(tmp / "boot.img", std::vector<uint8_t>(4096, 7));
    project->add_path(kRoot, tmp.u16("disk"), false);
    project->set_boot(0x02, tmp.u16("boot.img").c_str(), 0, 0, 4, false);
    fs::create_symlink(tmp / "boot.img", tmp / "boot.link");
    Progress progress{};
    for (const char* name : {"disk/notes.txt", "boot.img", "boot.link"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> before = test::read_file(tmp / name);
        for (bool save : {true, false}) {
            Error e = test::catch_error([&] {
                if (save) project->save(tmp.u16(name), kAll, progress);
                else project->export_image(tmp.u16(name), kAll, progress);
            });
            EXPECT_EQ(e.code, -3);
            EXPECT_EQ(e.message, u"The target is a file this operation reads from: " + absolute_path(tmp.u16(name)));
            EXPECT_EQ(test::read_file(tmp / name), before);
            EXPECT_FALSE(exists_any(tmp / (std::string(name) + ".qvxtmp")));
        }
    }
    EXPECT_TRUE(project->modified);
}

TEST_F(ProjectSaveTest, TargetsThatAreNotRegularFilesAreRefused) {
    ASSERT_EQ(mkfifo((tmp / "fifo").c_str(), 0600), 0);
    fs::create_symlink(tmp / "fifo", tmp / "fifo.link");
    fs::create_directory(tmp / "folder");
    std::vector<std::string> names = {"fifo", "fifo.link", "folder"};
    if (geteuid() == 0) {
        ASSERT_EQ(mknod((tmp / "block").c_str(), S_IFBLK | 0600, makedev(240, 79)), 0);
        names.push_back("block");
    }
    Progress progress{};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        for (bool save : {true, false}) {
            Error e = test::catch_error([&] {
                if (save) project->save(tmp.u16(name), kAll, progress);
                else project->export_image(tmp.u16(name), kAll, progress);
            });
            EXPECT_EQ(e.code, -3);
            EXPECT_FALSE(exists_any(tmp / (name + ".qvxtmp")));
        }
    }
    EXPECT_TRUE(fs::is_fifo(tmp / "fifo"));
    EXPECT_EQ(test::read_file(tmp / "x.iso"), original);
}

// The replace fails ten times 100 ms apart: the original stays, no
// temporary file is left, and the project reads from the old image.
TEST_F(ProjectSaveTest, FailedReplaceKeepsTheOriginalAndTheProject) {
    edit();
    const auto listing = test::project_listing(*project);
    const auto bytes = contents(*project);
    Progress progress{};
    {
        test::FakeClock clock;
        test::FailingRename rename(10, EBUSY);
        Error e = test::catch_error([&] { project->save(tmp.u16("x.iso"), kAll, progress); });
        EXPECT_EQ(e.code, -7);
        EXPECT_EQ(e.message.rfind(u"Cannot replace the original image: " + tmp.u16("x.iso") + u"\r\n", 0), 0u)
            << e.message;
        EXPECT_EQ(rename.tries(), 10);
        EXPECT_EQ(clock.slept_ms(), 1000u);
    }
    EXPECT_FALSE(exists_any(tmp / "x.iso.qvxtmp"));
    EXPECT_EQ(test::read_file(tmp / "x.iso"), original);
    EXPECT_TRUE(project->modified);
    EXPECT_EQ(test::project_listing(*project), listing);
    EXPECT_EQ(contents(*project), bytes);

    // Fails at the tenth try too little: the eleventh is never made.
    {
        test::FakeClock clock;
        test::FailingRename rename(9, EBUSY);
        project->save(tmp.u16("x.iso"), kAll, progress);
        EXPECT_EQ(rename.tries(), 10);
        EXPECT_EQ(clock.slept_ms(), 900u);
    }
    EXPECT_EQ(test::project_listing(*project), listing);
}

// The system refuses the rename itself: an immutable source.
TEST_F(ProjectSaveTest, ImmutableSourceCannotBeReplaced) {
    if (geteuid() != 0) GTEST_SKIP() << "chattr +i needs root";
    QVX_REQUIRE_TOOL("chattr");
    if (test::run_tool("chattr", {"+i", (tmp / "x.iso").string()}).exit_code != 0)
        GTEST_SKIP() << "this file system has no immutable flag";
    struct Unfreeze {
        fs::path path;
        ~Unfreeze() { test::run_tool("chattr", {"-i", path.string()}); }
    } unfreeze{tmp / "x.iso"};
    edit();
    const auto bytes = contents(*project);
    test::FakeClock clock;
    Progress progress{};
    Error e = test::catch_error([&] { project->save(tmp.u16("x.iso"), kAll, progress); });
    EXPECT_EQ(e.code, -7);
    EXPECT_EQ(e.message.rfind(u"Cannot replace the original image: ", 0), 0u) << e.message;
    EXPECT_FALSE(exists_any(tmp / "x.iso.qvxtmp"));
    EXPECT_EQ(test::read_file(tmp / "x.iso"), original);
    EXPECT_EQ(contents(*project), bytes);
}

// Cancelled or failed saves and exports delete their output; the source
// and the project stay as they were.
TEST_F(ProjectSaveTest, CancelOrFailureLeavesNoOutput) {
    edit();
    const auto listing = test::project_listing(*project);
    test::RunningClock clock;
    test::Recorder recorder;
    recorder.answer = [](const test::Recorder::Call& c) { return c.done > 3 * 1024 * 1024 ? 1 : 0; };
    struct Case {
        const char* name;
        bool save;
        const char* target;
    };
    for (const Case& c : {Case{"save over the source", true, "x.iso"}, Case{"save elsewhere", true, "other.iso"},
                          Case{"export", false, "other.iso"}}) {
        SCOPED_TRACE(c.name);
        Progress progress = recorder.progress();
        Error e = test::catch_error([&] {
            if (c.save) project->save(tmp.u16(c.target), kAll, progress);
            else project->export_image(tmp.u16(c.target), kAll, progress);
        });
        EXPECT_EQ(e.code, -2);
        EXPECT_FALSE(exists_any(tmp / "other.iso"));
        EXPECT_FALSE(exists_any(tmp / (std::string(c.target) + ".qvxtmp")));
        EXPECT_EQ(test::read_file(tmp / "x.iso"), original);
        EXPECT_EQ(test::project_listing(*project), listing);
        EXPECT_TRUE(project->modified);
    }

    // A disk file that changed since it was added fails the write.
    test::write_file(tmp / "added.txt", std::string("longer than it was when added\n"));
    Progress progress{};
    for (const char* target : {"x.iso", "other.iso"}) {
        SCOPED_TRACE(target);
        Error e = test::catch_error([&] { project->save(tmp.u16(target), kAll, progress); });
        EXPECT_EQ(e.code, -4);
        EXPECT_EQ(e.message, u"File changed on disk since it was added: " + tmp.u16("added.txt"));
        EXPECT_FALSE(exists_any(tmp / "other.iso"));
        EXPECT_FALSE(exists_any(tmp / (std::string(target) + ".qvxtmp")));
        EXPECT_EQ(test::read_file(tmp / "x.iso"), original);
    }
}

// The image is on disk when the reopening fails: the error says so, and
// the project goes on reading what it read before.
TEST_F(ProjectSaveTest, FailedReopenSaysTheImageWasSaved) {
    edit();
    const auto bytes = contents(*project);
    for (const char* target : {"other.iso", "x.iso"}) {
        SCOPED_TRACE(target);
        test::RunningClock clock;
        test::Recorder recorder;
        bool saved = false;
        recorder.answer = [&](const test::Recorder::Call& c) {
            saved = saved || c.text == u"Saved. Re-opening the new image...";
            return saved ? 1 : 0;
        };
        Progress progress = recorder.progress();
        Error e = test::catch_error([&] { project->save(tmp.u16(target), kAll, progress); });
        EXPECT_EQ(e.code, -2);
        EXPECT_EQ(e.message, u"The image was saved but could not be re-opened: " + tmp.u16(target) +
                                 u"\r\nOperation cancelled.");
        EXPECT_TRUE(project->modified);
        EXPECT_EQ(contents(*project), bytes);
        EXPECT_FALSE(exists_any(tmp / (std::string(target) + ".qvxtmp")));
        auto reopened = test::open_project(tmp / target);
        EXPECT_EQ(contents(*reopened), bytes);
    }
}

// A catalog's entries may claim far more than the image holds: 126
// hidden no-emulation entries of 0xFFFF virtual sectors (32 MiB each) in
// an image of 446 KB. Each image is sized within the image's end, and a
// save copies them in pieces, never whole in memory.
TEST_F(ProjectSaveTest, HiddenBootImagesClaimingMoreThanTheImageSaveInBoundedMemory) {
    QVX_REQUIRE_TOOL("xorriso");
    constexpr size_t kSectors = 218;
    std::vector<std::vector<uint8_t>> entries;
    for (uint32_t i = 0; i < 126; ++i) entries.push_back(test::catalog::entry(200 + i % 18, 0xFFFF));
    test::IsoBuilder b = test::image_with_catalog(kSectors, test::catalog_of(entries));
    for (size_t lba = 200; lba < kSectors; ++lba) b.put(lba * 2048, std::vector<uint8_t>(2048, static_cast<uint8_t>(lba)));
    b.save(tmp / "many.iso");

    test::LimitedRun run = test::run_with_memory_limit(300 << 20, [&] {
        ImageProject project;
        Progress progress{};
        project.open_image(tmp.u16("many.iso"), progress);
        project.save(tmp.u16("saved.iso"), kAll, progress);
    });
    EXPECT_TRUE(run.finished) << run.failure << " (peak " << run.peak_bytes << " bytes)";
    ASSERT_TRUE(fs::exists(tmp / "saved.iso"));
    // 32 images of at most 18 sectors, and the file systems around them.
    EXPECT_LT(fs::file_size(tmp / "saved.iso"), 2u << 20);
    EXPECT_EQ(test::xorriso_boot_lines(tmp / "saved.iso").size(), 32u);
    auto saved = test::open_project(tmp / "saved.iso");
    ASSERT_EQ(saved->boot_entries.size(), 32u);
    std::vector<uint8_t> data;
    saved->boot_image_data(saved->boot_entries[3], data);
    // The fourth entry loads from 203: its image ran to the end, 15 sectors
    // (the saved image's end lies further on, and the entry reads on to it).
    ASSERT_GE(data.size(), (kSectors - 203) * 2048);
    for (size_t i = 0; i < (kSectors - 203) * 2048; ++i) ASSERT_EQ(data[i], static_cast<uint8_t>(203 + i / 2048)) << i;
}

}  // namespace
}  // namespace qvx
