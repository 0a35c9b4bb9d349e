// The elevated restart through a fake pkexec that records what it was
// given and answers as told: the argument vector arrives unchanged and
// carries only the display variables, "declined" keeps the window as it
// was, the ready line ends the wait, an early end is an error, and Cancel
// stops the wait. Last, the real program started through it reports that
// it is up.
#include "app/elevation.h"

#include "app/core/core_exception.h"
#include "app/program.h"
#include "app/ui/language.h"
#include "tests/support/app/built_program.h"
#include "tests/support/app/fake_pkexec.h"
#include "tests/support/app/modal_script.h"
#include "tests/support/app/screenshot.h"
#include "tests/support/app/scripted_answers.h"
#include "tests/support/temp_dir.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace Quorvantilexis {
namespace {

namespace fs = std::filesystem;

// Quotes, a semicolon, a line break and both forms of shell substitution, so a shell or any
// splitting on spaces or lines would change it. The two touch commands use relative names, which
// lets a test look for x and y in the working directory.
const std::string kAwkwardPath = "/tmp/it's a \"quoted\" $(touch x) `touch y`\nsecond line; rm -rf ~.iso";

// Runs each test inside its own temporary folder, in English, with a fake pkexec in place. A test
// picks the fake's behaviour with Mode, calls Program::RestartElevated and then reads Received or
// the fake's process id.
class ElevationTest : public qvx::test::TempDirTest {
protected:
    void SetUp() override {
        previous_ = fs::current_path();
        // Relative names written by a stray shell land in the working directory, so it has to be
        // the folder where the tests look for x and y.
        fs::current_path(tmp.path());
        pkexec_.emplace(tmp.path());
        L::SetVietnamese(false);
    }
    void TearDown() override {
        // The fake goes first, while its folder is still the working directory.
        pkexec_.reset();
        // The working directory belongs to the whole process, so later tests would inherit the
        // temporary folder if it were not put back.
        fs::current_path(previous_);
        L::SetVietnamese(true);
    }
    void Mode(const char* mode) { pkexec_->Mode(mode); }
    std::vector<std::string> Received() const { return pkexec_->Received(); }

    fs::path previous_;
    // Optional so that SetUp can build it once the folder is current and TearDown can end it
    // before leaving that folder.
    std::optional<qvx::test::FakePkexec> pkexec_;
};

TEST(ElevationArguments, OnlyTheDisplayVariablesThenTheProgramAndTheArgument) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        // Both std::nullopt and a null QString mean no image: the "Wayland by name" case passes
        // QString() and expects the vector to end at --report-ready.
        std::optional<QString> argument;
        std::vector<std::string> expected;
    };
    const std::string program = "/usr/bin/quorvantilexis";
    // A bare Wayland name is joined to the runtime folder, so wayland-0 with /run/user/1000
    // becomes /run/user/1000/wayland-0, and XDG_RUNTIME_DIR itself is not passed on. A full path
    // stays as it is, and a name without a runtime folder is dropped. HOME, SECRET and LD_PRELOAD
    // never come through, and an empty value counts as unset.
    const Case cases[] = {
        {"nothing set", {}, std::nullopt, {"/usr/bin/env", program, "--report-ready"}},
        {"X",
         {{"DISPLAY", ":0"}, {"XAUTHORITY", "/run/user/1000/xauth"}, {"HOME", "/home/u"}, {"SECRET", "s3cr3t"},
          {"LD_PRELOAD", "/tmp/evil.so"}},
         QStringLiteral("/home/u/a b.iso"),
         {"/usr/bin/env", "DISPLAY=:0", "XAUTHORITY=/run/user/1000/xauth", program, "--report-ready",
          "/home/u/a b.iso"}},
        {"Wayland by name",
         {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_RUNTIME_DIR", "/run/user/1000"}, {"QT_QPA_PLATFORM", "wayland"}},
         QString(),
         {"/usr/bin/env", "WAYLAND_DISPLAY=/run/user/1000/wayland-0", "QT_QPA_PLATFORM=wayland", program,
          "--report-ready"}},
        {"Wayland by a full path", {{"WAYLAND_DISPLAY", "/tmp/socket"}}, std::nullopt,
         {"/usr/bin/env", "WAYLAND_DISPLAY=/tmp/socket", program, "--report-ready"}},
        {"Wayland by name without a runtime folder", {{"WAYLAND_DISPLAY", "wayland-1"}}, std::nullopt,
         {"/usr/bin/env", program, "--report-ready"}},
        {"empty values", {{"DISPLAY", ""}, {"XAUTHORITY", ""}}, std::nullopt,
         {"/usr/bin/env", program, "--report-ready"}},
    };
    for (const Case& c : cases) {
        // Replaces the real environment, so the result does not depend on the machine. An absent
        // name gives nullopt, which keeps it apart from a name set to an empty string.
        const auto lookup = [&](const char* name) -> std::optional<std::string> {
            const auto found = c.environment.find(name);
            if (found == c.environment.end()) return std::nullopt;
            return found->second;
        };
        EXPECT_EQ(Elevation::Arguments(program, c.argument, lookup), c.expected) << c.name;
    }
}

// HOME is only used to find .Xauthority, and the file must exist: the same lookup gives no
// XAUTHORITY before the file is written and names it afterwards.
TEST(ElevationArguments, WithoutXauthorityTheUsualCookieFileIsNamed) {
    qvx::test::TempDir home;
    const auto lookup = [&](const char* name) -> std::optional<std::string> {
        // Compared as std::string because == on two char pointers would compare addresses.
        if (std::string(name) == "DISPLAY") return ":1";
        if (std::string(name) == "HOME") return home.path().string();
        return std::nullopt;
    };
    EXPECT_EQ(Elevation::Arguments("/p", std::nullopt, lookup),
              (std::vector<std::string>{"/usr/bin/env", "DISPLAY=:1", "/p", "--report-ready"}));
    qvx::test::write_file(home / ".Xauthority", std::string("cookie"));
    EXPECT_EQ(Elevation::Arguments("/p", std::nullopt, lookup),
              (std::vector<std::string>{"/usr/bin/env", "DISPLAY=:1", "XAUTHORITY=" + (home / ".Xauthority").string(),
                                        "/p", "--report-ready"}));
}

TEST_F(ElevationTest, DeclinedKeepsTheWindowAndTheAwkwardPathArrivedUnchanged) {
    Mode("decline");
    QWidget owner;
    auto* box = new QLineEdit(&owner);
    (new QVBoxLayout(&owner))->addWidget(box);
    // Text that a closed or rebuilt window would lose.
    box->setText("unsaved label");
    owner.show();

    // Declining is an answer, not a failure: the call returns false, where the "refuse" mode
    // further down makes it throw.
    EXPECT_FALSE(Program::RestartElevated(QString::fromStdString(kAwkwardPath), &owner));
    EXPECT_TRUE(owner.isVisible());
    EXPECT_EQ(box->text(), "unsaved label");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    const std::vector<std::string> args = Received();
    // The least possible vector is env, the program, the flag and the path. The indexes below
    // count back from the unsigned size and rely on this.
    ASSERT_GE(args.size(), 4u);
    EXPECT_EQ(args.front(), "/usr/bin/env");
    // Counted from the end, because how many display variables stand in front depends on the
    // session running the test.
    EXPECT_EQ(args[args.size() - 3], "/opt/quorvantilexis/bin/quorvantilexis");
    EXPECT_EQ(args[args.size() - 2], "--report-ready");
    EXPECT_EQ(args.back(), kAwkwardPath);
    // Between env and the program only display variables.
    for (size_t i = 1; i + 3 < args.size(); ++i) {
        // The name is what stands before the first '='. An argument without one is compared whole
        // and fails the check below.
        const std::string name = args[i].substr(0, args[i].find('='));
        EXPECT_TRUE(name == "DISPLAY" || name == "XAUTHORITY" || name == "WAYLAND_DISPLAY" || name == "QT_QPA_PLATFORM")
            << args[i];
    }
    // Nothing ran the path through a shell.
    EXPECT_FALSE(fs::exists(tmp / "x"));
    // x would come from the $(...) form and y from the backticks, so both are checked.
    EXPECT_FALSE(fs::exists(tmp / "y"));
}

TEST_F(ElevationTest, TheReadyLineEndsTheWaitWhileTheWindowWasBlocked) {
    Mode("ready");
    QWidget owner;
    owner.show();
    bool blocked = false;
    QTimer probe;
    // RestartElevated does not return until the wait is over, so the dialog can only be seen from
    // a timer that fires in the event loop running meanwhile. The parent is compared too, since
    // the dialog must block this owner and no other window.
    QObject::connect(&probe, &QTimer::timeout, [&] {
        auto* wait = qobject_cast<ElevationWaitDialog*>(QApplication::activeModalWidget());
        if (wait && wait->parentWidget() == &owner && wait->isVisible()) blocked = true;
    });
    // Ticks every 20 ms, so the wait has to last long enough for one tick to find the dialog.
    probe.start(20);
    EXPECT_TRUE(Program::RestartElevated(std::nullopt, &owner));
    probe.stop();
    EXPECT_TRUE(blocked);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(Received().back(), "--report-ready");  // no argument without an image
}

// The process may already be gone when its output is read. The line must still win over the exit,
// which alone would be the error of the "early" mode. A null owner is allowed.
TEST_F(ElevationTest, AReadyLineWrittenJustBeforeTheEndStillCounts) {
    Mode("quick");
    EXPECT_TRUE(Program::RestartElevated(QStringLiteral("/a.iso"), nullptr));
}

// Every failure arrives as a CoreException, and the code tells the cause apart: -1 for an early
// end, -7 for refused rights, -6 for a launcher that is not there.
TEST_F(ElevationTest, AnEarlyEndARefusalAndAMissingPkexecAreErrors) {
    struct Case {
        const char* mode;
        int32_t code;
        const char* words;
    };
    const Case cases[] = {
        {"early", -1, "ended before its window opened (exit code 3)"},
        {"refuse", -7, "Administrator rights were not granted."},
    };
    for (const Case& c : cases) {
        Mode(c.mode);
        try {
            Program::RestartElevated(std::nullopt, nullptr);
            // The checks sit in the catch block, so without this line a call that returned
            // normally would pass unnoticed.
            ADD_FAILURE() << c.mode << ": no error";
        } catch (const Core::CoreException& e) {
            EXPECT_EQ(e.Code(), c.code) << c.mode;
            EXPECT_TRUE(e.Message().contains(c.words)) << e.Message().toStdString();
        }
    }

    Elevation::SetLauncher((tmp / "no-pkexec-here").string());
    // The message is made in the language in force when the error occurs, so this also covers the
    // Vietnamese text.
    L::SetVietnamese(true);
    try {
        Program::RestartElevated(std::nullopt, nullptr);
        ADD_FAILURE() << "no error without pkexec";
    } catch (const Core::CoreException& e) {
        EXPECT_EQ(e.Code(), -6);
        EXPECT_TRUE(e.Message().contains("không tìm thấy pkexec")) << e.Message().toStdString();
    }

    // The working launcher comes back first, so that the program path alone can cause the next
    // error.
    Elevation::SetLauncher(pkexec_->Launcher().string());
    // env takes leading arguments that contain '=' as variable assignments. It would read this
    // path as one and not run it, so the path has to be rejected.
    Elevation::SetProgram("/opt/a=b/quorvantilexis");
    EXPECT_THROW(Program::RestartElevated(std::nullopt, nullptr), Core::CoreException);
}

TEST_F(ElevationTest, CancelStopsTheWaitAndThePrompt) {
    Mode("hang");
    qvx::test::ModalScript script;
    // Runs once the wait dialog is up. The button is found by its English text, which depends on
    // the language chosen in SetUp.
    script.Then<ElevationWaitDialog>([](ElevationWaitDialog* wait) {
        for (QPushButton* button : wait->findChildren<QPushButton*>()) {
            if (button->text() == "Cancel") button->click();
        }
    });
    script.Start();
    EXPECT_FALSE(Program::RestartElevated(std::nullopt, nullptr));
    // Shows that the dialog really appeared, since false alone could also mean a declined prompt.
    EXPECT_TRUE(script.Finished());
    const int pid = pkexec_->Pid();
    // kill with 0 would address the test's own process group, so the id must be positive before it
    // is used.
    ASSERT_GT(pid, 0);
    // Ended by the cancel and then reaped: no zombie is left.
    EXPECT_TRUE(qvx::test::WaitUntil([pid] { return kill(pid, 0) != 0; }, 5000));
}

TEST_F(ElevationTest, TheRealProgramStartedThroughItReportsThatItIsUp) {
    const auto program = qvx::test::BuiltProgram();
    if (!program) GTEST_SKIP() << "the program is not built";
    Mode("run");
    Elevation::SetProgram(program->string());
    // The content is no valid image, yet the ready line is expected: it reports the program as up,
    // not the image as opened.
    qvx::test::write_file(tmp / "image.iso", std::string("not really an image"));
    EXPECT_TRUE(Program::RestartElevated(QString::fromStdString((tmp / "image.iso").string()), nullptr));
    EXPECT_EQ(Received().back(), (tmp / "image.iso").string());
}

TEST_F(ElevationTest, ScreenshotsOfTheWaitingWindow) {
    Mode("hang");
    qvx::test::ForEachLook([](const QString& look) {
        qvx::test::ScriptedAnswers answers;
        // The title is looked up inside the loop, so it matches the language in force for the look
        // being shown.
        answers.Handle(qvx::test::AskKind::Dialog, L::T("Administrator rights", "Quyền quản trị"), [&](QDialog& shown) {
            EXPECT_NE(qobject_cast<ElevationWaitDialog*>(&shown), nullptr);
            qvx::test::SaveScreenshot(shown, "elevation-wait-" + look);
            // Ends the wait as Cancel would, which lets the call below return false and the next
            // look begin.
            shown.reject();
        });
        EXPECT_FALSE(Program::RestartElevated(std::nullopt, nullptr));
        EXPECT_EQ(answers.Remaining(), 0);
    });
}

}  // namespace
}  // namespace Quorvantilexis
