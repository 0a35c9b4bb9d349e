// A save over its own source killed at any moment: the source is either
// the old image, byte for byte, or the whole new one. A child process
// saves and is killed with SIGKILL at several points of the save.
#include "engine/core/image_project.h"
#include "engine/core/image_writer.h"

#include "tests/support/failing_rename.h"
#include "tests/support/peer_tools.h"
#include "tests/support/progress_recorder.h"
#include "tests/support/project_images.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qvx {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kAll = kFsIso9660 | kFsJoliet | kFsUdf;

struct KillPoint {
    const char* name;
    std::u16string status;  // killed when this status is reported; empty: at the rename
    bool saved;             // the new image is in place by then
};

void PrintTo(const KillPoint& p, std::ostream* out) { *out << p.name; }

void edit(ImageProject& project, const fs::path& dir) {
    project.new_folder(1, u"made before the crash");
    project.delete_node(project.find_path(u"\\docs\\big.bin"));
    test::write_file(dir / "added.txt", std::string("added\n"));
    project.add_path(1, test::u16(dir / "added.txt"), false);
}

// Runs in the child: open, edit, save over the source, dying at the point.
[[noreturn]] void save_and_die(const fs::path& dir, const KillPoint& point) {
    try {
        test::RunningClock clock;
        auto project = test::open_project(dir / "x.iso");
        edit(*project, dir);
        test::Recorder recorder;
        recorder.answer = [&](const test::Recorder::Call& c) {
            if (!point.status.empty() && c.text == point.status) raise(SIGKILL);
            return 0;
        };
        test::FailingRename rename(0);
        if (point.status.empty()) rename.on_try([] { raise(SIGKILL); });
        Progress progress = recorder.progress();
        project->save(test::u16(dir / "x.iso"), kAll, progress);
        _exit(0);
    } catch (...) {
        _exit(3);
    }
}

class SaveCrashTest : public test::TempDirTest, public ::testing::WithParamInterface<KillPoint> {};

TEST_P(SaveCrashTest, SourceIsTheOldImageOrTheWholeNewOne) {
    QVX_REQUIRE_TOOL("xorriso");
    const KillPoint& point = GetParam();
    ASSERT_TRUE(test::make_project_image(tmp / "tree", tmp / "x.iso"));
    const std::vector<uint8_t> original = test::read_file(tmp / "x.iso");
    std::vector<std::string> edited;
    {
        auto project = test::open_project(tmp / "x.iso");
        edit(*project, tmp.path());
        edited = test::project_listing(*project);
    }

    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) save_and_die(tmp.path(), point);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child status " << status;

    if (point.saved) {
        auto reopened = test::open_project(tmp / "x.iso");
        EXPECT_EQ(test::project_listing(*reopened), edited);
        EXPECT_EQ(test::node_bytes(*reopened, u"\\added.txt"), test::read_file(tmp / "added.txt"));
    } else {
        EXPECT_EQ(test::read_file(tmp / "x.iso"), original);
    }

    // Whatever the crash left, the next save over the source succeeds and
    // leaves no temporary file.
    auto project = test::open_project(tmp / "x.iso");
    project->new_folder(1, u"after the crash");
    Progress progress{};
    project->save(tmp.u16("x.iso"), kAll, progress);
    struct stat st {};
    EXPECT_NE(lstat((tmp / "x.iso.qvxtmp").c_str(), &st), 0);
    EXPECT_GT(project->find_path(u"\\after the crash"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Points, SaveCrashTest,
    ::testing::Values(KillPoint{"StartOfWrite", u"Writing image...", false},
                      KillPoint{"MidWrite", u"Writing \\docs\\Tiếng Việt.txt", false},
                      KillPoint{"AtTheRename", u"", false},
                      KillPoint{"AfterTheRename", u"Saved. Re-opening the new image...", true},
                      KillPoint{"DuringTheReopen", u"Reading image file system...", true}),
    [](const ::testing::TestParamInfo<KillPoint>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qvx
