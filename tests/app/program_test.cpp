// Start-up: the settings read into the language (the engine's too) and the
// theme and written back, the boxes of last resort, the main window, and
// the program itself started without a display and with one.
#include "app/program.h"

#include "app/core/core_exception.h"
#include "app/core/iso_core_native.h"
#include "app/command_line.h"
#include "app/elevation.h"
#include "app/main_window.h"
#include "app/program_errors.h"
#include "app/program_system.h"
#include "app/theme.h"
#include "app/ui/language.h"
#include "tests/support/app/built_program.h"
#include "tests/support/app/modal_script.h"
#include "tests/support/app/screenshot.h"
#include "tests/support/iso_maker.h"
#include "tests/support/peer_tools.h"
#include "tests/support/temp_dir.h"

#include "qvx.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>

namespace Quorvantilexis {
namespace {

namespace fs = std::filesystem;

// The settings of this test program live in a folder of its own from the
// first call on.
const qvx::test::TempDir& ConfigHome() {
    // The lambda runs once, on the first call, and sets XDG_CONFIG_HOME before the path is handed
    // out. The folder object is made with new and never deleted, so the reference stays good until
    // the process ends. A test that touches the settings has to reach this function first, or the
    // paths resolve against the real user's configuration.
    static qvx::test::TempDir* const home = [] {
        auto* dir = new qvx::test::TempDir;
        setenv("XDG_CONFIG_HOME", dir->path().c_str(), 1);
        return dir;
    }();
    return *home;
}

// Asking for this path goes through ConfigHome(), so the environment is already redirected by the
// time the caller uses it.
fs::path SettingsFile() { return ConfigHome() / "Quorvantilexis/settings.cfg"; }

std::string ReadText(const fs::path& path) {
    const auto bytes = qvx::test::read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

// The engine's message for a file that is not there, in its language.
QString EngineMessage() {
    // The open has to fail, since the returned text is whatever the engine recorded for its last
    // error. That text follows the language the engine holds at this moment, so comparing two
    // results shows whether the engine's language changed in between.
    QvxProject* project = nullptr;
    EXPECT_LT(qvx_project_open(u"/no/such/image.iso", &project, nullptr, nullptr), 0);
    return Core::Native::Str(qvx_last_error());
}

TEST(ProgramSettings, DefaultsWithoutAFileThenTheSavedOnesAndBack) {
    // The redirection comes before the removal, which also clears a settings file that an earlier
    // test in this process may have saved.
    ConfigHome();
    fs::remove_all(ConfigHome() / "Quorvantilexis");
    EXPECT_EQ(Program::UserSettingsPath(), QString::fromStdString(SettingsFile().string()));

    // Both flags start as the opposite of the expected defaults, so a load that left them alone
    // when no file exists would fail the two checks below.
    L::SetVietnamese(false);
    AppTheme::SetIsDark(false);
    Program::LoadSettings();
    EXPECT_TRUE(L::Vietnamese());
    EXPECT_TRUE(AppTheme::IsDark());
    const QString vietnamese = EngineMessage();

    fs::create_directories(SettingsFile().parent_path());
    // One input covers a UTF-8 mark, blanks around key and value, and capitals: " Language = EN "
    // must still come out as English, and "Light" as the light theme.
    qvx::test::write_file(SettingsFile(), std::string("\xEF\xBB\xBF Language = EN \r\nStyle=Light\r\n"));
    Program::LoadSettings();
    EXPECT_FALSE(L::Vietnamese());
    EXPECT_FALSE(AppTheme::IsDark());
    const QString english = EngineMessage();
    EXPECT_NE(english, vietnamese);

    // The engine is told the language even when the flag stays the same.
    qvx_set_vietnamese(1);
    // The flag is already English here while the engine was just put back to Vietnamese. A load
    // that skipped the engine when the flag does not change would leave the two apart.
    Program::LoadSettings();
    EXPECT_EQ(EngineMessage(), english);

    // The theme is still light from the last load, so this save must write "vi" with "light"; the
    // next one changes the theme alone. The comparison at the end shows that the engine went back
    // to Vietnamese along with the flag.
    L::SetVietnamese(true);
    Program::SaveSettings();
    EXPECT_EQ(ReadText(SettingsFile()), "Language=vi\r\nStyle=light\r\n");
    AppTheme::SetIsDark(true);
    Program::SaveSettings();
    EXPECT_EQ(ReadText(SettingsFile()), "Language=vi\r\nStyle=dark\r\n");
    EXPECT_EQ(EngineMessage(), vietnamese);
}

TEST(ProgramErrors, ExceptionsAreDescribedByTypeAndMessage) {
    // The description is asked for inside the handler, because an exception is current only while
    // it is being handled. The empty string after the block is reached when nothing was thrown,
    // and it matches none of the expected texts.
    const auto describe = [](auto thrower) {
        try {
            thrower();
        } catch (...) {
            return DescribeCurrentException();
        }
        return QString();
    };
    L::SetVietnamese(false);
    EXPECT_EQ(describe([] { throw std::runtime_error("disk on fire"); }), "std::runtime_error: disk on fire");
    EXPECT_EQ(describe([] { throw Core::CoreException(-7, "Access denied."); }),
              "Quorvantilexis::Core::CoreException (-7): Access denied.");
    EXPECT_EQ(describe([] { throw std::bad_alloc(); }), "Out of memory.");
    // An int has no type name or message to show, so the general sentence is expected. It is also
    // checked in Vietnamese, as it depends on the current language.
    EXPECT_EQ(describe([] { throw 42; }), "Unexpected internal error.");
    L::SetVietnamese(true);
    EXPECT_EQ(describe([] { throw 42; }), "Lỗi nội bộ không xác định.");
    EXPECT_EQ(describe([] { throw std::bad_alloc(); }), "Không đủ bộ nhớ.") << "the engine's words";
}

TEST(ProgramErrors, AnErrorRaisedWhileABoxIsShowingOpensNoSecondBox) {
    int boxes = 0;
    bool returned = false;
    qvx::test::ModalScript script;
    // The handler runs while the first ShowError is still blocked in its box, which is the
    // situation under test: two more errors arrive before the first was answered.
    script.Then<QMessageBox>([&](QMessageBox* box) {
        ++boxes;
        EXPECT_EQ(box->windowTitle(), "Quorvantilexis — Error");
        EXPECT_EQ(box->text(), "first");
        Program::ShowError("second");  // would block here if it opened a box
        Program::ShowFatalError("third");
        returned = true;
        // Accepting the box is what lets the outer ShowError return. The flag set just before
        // tells that both inner calls came back first.
        box->accept();
    });
    // The script has to be running before the box opens, because ShowError does not return until
    // something closes it.
    script.Start();
    Program::ShowError("first");
    EXPECT_TRUE(script.Finished());
    EXPECT_TRUE(returned);
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(ProgramWindow, TheMainWindowOwnsAnEmptyProjectUntilItCloses) {
    // The window's background is compared with the theme further down, so the theme has to be
    // installed before the window is built.
    AppTheme::Install(*qApp);
    MainWindow window;
    ASSERT_TRUE(window.HasProject());
    QvxProjectInfo info{};
    EXPECT_GE(qvx_project_info(window.Project().Handle(), &info), 0);
    EXPECT_EQ(info.fileCount, 0);
    EXPECT_TRUE(window.windowTitle().endsWith(" \u2014 Quorvantilexis v" + MainWindow::Version()))
        << window.windowTitle().toStdString();
    window.show();
    // The margin between the sidebar and the folder tree shows the window's own background.
    EXPECT_EQ(window.grab().toImage().pixelColor(window.SidebarBorder()->width() + 8, window.height() / 2),
              AppTheme::Current().Bg);
    // Closing gives up the project, so its handle may be used before this line but not after it.
    window.close();
    EXPECT_FALSE(window.HasProject());
}

TEST(ProgramWindow, ScreenshotsOfTheEmptyMainWindow) {
    qvx::test::ForEachLook([](const QString& look) {
        MainWindow window;
        window.resize(640, 400);
        window.show();
        // The look is part of the picture's name, so the pictures of different looks do not
        // overwrite each other.
        qvx::test::SaveScreenshot(window, "main-window-empty-" + look);
    });
}

TEST(ProgramStart, WithoutADisplayTheFatalErrorGoesToStandardErrorAndTheExitCodeIs1) {
    const auto program = qvx::test::BuiltProgram();
    if (!program) GTEST_SKIP() << "the program is not built";
    qvx::test::TempDir home;
    fs::create_directories(home / "Quorvantilexis");
    // The expected message is English while the default language is Vietnamese, so the child
    // process needs a settings file of its own that says so.
    qvx::test::write_file(home / "Quorvantilexis/settings.cfg", std::string("Language=en\r\n"));
    const std::string config = "XDG_CONFIG_HOME=" + home.path().string();
    struct Case {
        std::vector<std::string> display;
        const char* qtWords;  // what Qt itself said, when it got that far
    };
    // The first case sets no display at all; the second names one that is expected to refuse the
    // connection. An empty text is found at position 0 of any output, so the first case asks
    // nothing of Qt's own words.
    const Case cases[] = {
        {{}, ""},
        {{"DISPLAY=:93"}, "could not connect to display"},
    };
    for (const Case& c : cases) {
        // The order matters to env: first the variables to remove, then the assignments, and the
        // program last, because the first argument that is neither an option nor an assignment is
        // taken as the command.
        std::vector<std::string> args{"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM", config};
        args.insert(args.end(), c.display.begin(), c.display.end());
        args.push_back(program->string());
        const qvx::test::ToolRun run = qvx::test::run_tool("env", args, 60000);
        EXPECT_EQ(run.exit_code, 1) << run.output;
        EXPECT_NE(run.output.find("Quorvantilexis — Fatal Error: Cannot open a window: no display is available"),
                  std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find(c.qtWords), std::string::npos) << run.output;
    }
}

// Whether the process holds the file open, as an opened image's project does
// until the window closes.
bool HoldsOpen(int pid, const fs::path& file) {
    // With an error code, a process that is already gone gives an empty loop and the answer false
    // instead of an exception.
    std::error_code error;
    for (const auto& link : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        std::error_code unreadable;
        // The entries are links, and equivalent follows them and compares the files themselves, so
        // the image is recognised even under a differently spelled path. An entry that cannot be
        // examined counts as no match.
        if (fs::equivalent(link.path(), file, unreadable)) return true;
    }
    return false;
}

TEST(ProgramStart, OffscreenTheProgramComesUpWithItsWindowAndOpensTheImageItWasGiven) {
    const auto program = qvx::test::BuiltProgram();
    if (!program) GTEST_SKIP() << "the program is not built";
    QVX_REQUIRE_TOOL("xorriso");
    qvx::test::TempDir tmp;
    fs::create_directories(tmp / "tree");
    qvx::test::write_file(tmp / "tree" / "a.txt", std::string("a"));
    const fs::path image = tmp / "given.iso";
    ASSERT_TRUE(qvx::test::make_plain_iso(tmp / "tree", image));
    System::Child child;
    ASSERT_EQ(
        System::StartWithOutputPipe(program->string(), {kReportReadyOption, "--no-screenfit", image.string()}, &child),
        0);
    std::string output;
    bool eof = false;
    // The output arrives in pieces and is gathered until the ready line is in it. End of file
    // stops the wait too, so a child that dies early does not use up the whole limit. The result
    // is therefore true in both cases, and the exact comparison below tells them apart.
    const bool up = qvx::test::WaitUntil(
        [&] {
            output += System::ReadAvailable(child.output, &eof);
            return output.find(Elevation::kReadyLine) != std::string::npos || eof;
        },
        60000);
    EXPECT_TRUE(up);
    EXPECT_EQ(output, std::string(Elevation::kReadyLine) + "\n");
    EXPECT_FALSE(System::ExitCodeIfEnded(child.pid).has_value());
    // The ready line says nothing about the image, so its opening is waited for separately.
    EXPECT_TRUE(qvx::test::WaitUntil([&] { return HoldsOpen(child.pid, image); }, 60000))
        << "the image named on the command line was not opened";
    kill(child.pid, SIGTERM);
    EXPECT_TRUE(qvx::test::WaitUntil([&] { return System::ExitCodeIfEnded(child.pid).has_value(); }, 20000));
    // The reading end stays open until the process has ended, so output written during its
    // shutdown does not meet a closed pipe.
    System::Close(child.output);
}

}  // namespace
}  // namespace Quorvantilexis
