// The window's events end to end: closing with and without unsaved changes,
// a close while a job runs, the clean-up of temporary files, drops, and
// keys that reach the window past the widget that has the focus.
#include "app/dialogs/progress_dialog.h"
#include "app/dialogs/save_dialog.h"
#include "app/file_list_model.h"
#include "app/label_box.h"
#include "app/main_window.h"
#include "app/temp_folder.h"
#include "app/ui/language.h"
#include "tests/support/app/main_window_fixture.h"
#include "tests/support/app/modal_script.h"
#include "tests/support/app/qt_path.h"
#include "tests/support/app/scripted_answers.h"
#include "tests/support/app/window_actions.h"
#include "tests/support/peer_tools.h"
#include "tests/support/temp_dir.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace {

using namespace Quorvantilexis;
using qvx::test::AskKind;
using qvx::test::ScriptedAnswers;
using qvx::test::ToQ;
namespace fs = std::filesystem;

// Adds to the window fixture a ready state with everything a close has to deal with: an unsaved
// change, a filled temporary folder and a temporary ISO. Tests that need a clean window call
// Window() directly instead of Modified().
class WindowEvents : public qvx::test::WindowCommandsTest {
protected:
    // A window with a file added from disk, so that it has unsaved changes,
    // and something in the private temporary folder and the ISO list.
    MainWindow& Modified() {
        const fs::path src = MakeTree("src", {{"file.txt", 10}});
        MainWindow& w = Window();
        w.Guard([&] { w.AddPathsAsync({ToQ(src / "file.txt")}); });
        const QString entry = TempFolder::NewEntryFolder();
        // A file inside the folder means that the clean-up has to remove a folder that is not
        // empty.
        qvx::test::write_file(fs::path(entry.toStdString()) / "opened.txt", "x");
        iso_ = TempFolder::NewIsoPath();
        qvx::test::write_file(iso_.toStdString(), "iso");
        // Registers the ISO by hand, as if the window had made it, because the window's clean-up
        // is tested through this list.
        w.TemporaryIsoFiles().push_back(iso_);
        return w;
    }
    // The test's own copy of the path, for checking on disk that the ISO is gone after the window
    // has closed.
    QString iso_;
};

TEST_F(WindowEvents, ClosingWithUnsavedChangesAsksOnceAndCancelKeepsTheWindow) {
    MainWindow& w = Modified();
    ScriptedAnswers answers;
    // Starts with the failing value, so the test cannot pass if the handler never runs.
    bool secondAsked = true;
    answers.Handle(AskKind::Question, "Unsaved changes", [&](QDialog& d) {
        // Another click on the close button while the question is up.
        w.close();
        // Lets events run for a while, so that a second question would have time to appear before
        // it is looked for.
        qvx::test::RunCommands(30);
        secondAsked = answers.Asks().size() > 1;
        qvx::test::ButtonWithText(d, "Cancel")->click();
    });
    w.close();
    ASSERT_TRUE(answers.WaitUntilUsed());
    qvx::test::RunCommands();
    EXPECT_FALSE(secondAsked);
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.HasProject());
    EXPECT_TRUE(TempFolder::Made());
    // Fixes the button order that the other tests rely on when they answer by index: 0 saves, 1
    // discards, 2 cancels.
    EXPECT_EQ(answers.Asks()[0].buttons, (QStringList{"Save", "Discard", "Cancel"}));
}

TEST_F(WindowEvents, DiscardClosesAndRemovesEveryTemporaryFile) {
    MainWindow& w = Modified();
    // Read before the close, while the folder still exists, so that its removal can be checked by
    // path.
    const QString folder = TempFolder::Path();
    ScriptedAnswers answers;
    answers.Answer(AskKind::Question, "Unsaved changes", 1);
    w.close();
    ASSERT_TRUE(answers.WaitUntilUsed());
    qvx::test::RunCommands();
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(w.HasProject());
    EXPECT_FALSE(fs::exists(folder.toStdString()));
    EXPECT_FALSE(fs::exists(iso_.toStdString()));
    EXPECT_TRUE(fs::exists(tmp / "src" / "file.txt")) << "only our own files go";
}

TEST_F(WindowEvents, SaveSavesFirstThenCloses) {
    MainWindow& w = Modified();
    ScriptedAnswers answers;
    answers.Answer(AskKind::Question, "Unsaved changes", 0)
        .Answer(AskKind::Dialog, "Save image as ISO", SaveOptions{ToQ(tmp / "kept.iso"), 7});
    w.close();
    ASSERT_TRUE(answers.WaitUntilUsed());
    qvx::test::RunCommands(50);
    // The file proves that the save ran to its end before the window went away.
    EXPECT_TRUE(fs::exists(tmp / "kept.iso"));
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(TempFolder::Made());

    // A save closed without a result keeps the window.
    Reopen();
    MainWindow& again = Modified();
    answers.Answer(AskKind::Question, "Unsaved changes", 0).Answer(AskKind::Dialog, "Save image as ISO");
    // Save was chosen but its dialog gave no options, so nothing was saved. Closing now would lose
    // the changes.
    again.close();
    ASSERT_TRUE(answers.WaitUntilUsed());
    qvx::test::RunCommands();
    EXPECT_TRUE(again.isVisible());
}

TEST_F(WindowEvents, AFailingSaveWhileClosingIsShownAndTheWindowStays) {
    MainWindow& w = Modified();
    ScriptedAnswers answers;
    // The folder tmp/no/such does not exist, so the save fails after its dialog was accepted. The
    // error message must be answered as well before the close is given up.
    answers.Answer(AskKind::Question, "Unsaved changes", 0)
        .Answer(AskKind::Dialog, "Save image as ISO", SaveOptions{ToQ(tmp / "no" / "such" / "x.iso"), 7})
        .Answer(AskKind::Info, "Error", 0);
    w.close();
    ASSERT_TRUE(answers.WaitUntilUsed());
    qvx::test::RunCommands();
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.HasProject());
}

TEST_F(WindowEvents, AFlagThatCannotBeReadStillAsks) {
    MainWindow& w = Window();
    // With the project disposed of, its modified flag cannot be read. The window must then ask as
    // if there were changes, rather than close silently.
    w.Project().Dispose();
    ScriptedAnswers answers;
    answers.Answer(AskKind::Question, "Unsaved changes", 2);
    w.close();
    ASSERT_TRUE(answers.WaitUntilUsed());
    qvx::test::RunCommands();
    EXPECT_TRUE(w.isVisible());
    // Discard still has to work in this state, or the window could never be closed.
    answers.Answer(AskKind::Question, "Unsaved changes", 1);
    w.close();
    ASSERT_TRUE(answers.WaitUntilUsed());
    qvx::test::RunCommands();
    EXPECT_FALSE(w.isVisible());
}

TEST_F(WindowEvents, ACloseWhileAJobRunsIsRefusedThenAllowed) {
    MainWindow& w = Window();
    ScriptedAnswers answers;
    // Atomic because the handler sets it while the job's own loop is reading it.
    std::atomic<bool> release{false};
    // Both start with the failing values, so a handler that never ran shows up below.
    bool refused = false, asked = true;
    answers.Handle(AskKind::Progress, "Held job", [&](QDialog&) {
        w.close();
        qvx::test::RunCommands(30);
        refused = w.isVisible();
        asked = answers.Asks().size() > 1;
        // Set last, after both observations, since the job ends soon afterwards. Without it the
        // job would wait forever and Guard would not return.
        release = true;
    });
    w.Guard([&] {
        ProgressDialog::RunAsync(&w, "Held job", [&](const ProgressDialog::Sink&) {
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    });
    EXPECT_TRUE(refused);
    EXPECT_FALSE(asked) << "refused without a message";
    // The count must be back at 0 before the second close, which would otherwise be refused like
    // the first.
    EXPECT_EQ(ProgressDialog::RunningCount(), 0);
    TempFolder::Path();
    w.close();
    qvx::test::RunCommands();
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(TempFolder::Made());
}

TEST_F(WindowEvents, AConfirmedCloseIsStillRefusedWhileAJobRuns) {
    MainWindow& w = Modified();
    ScriptedAnswers answers;
    // Another job is still running when the save the question asked for
    // has ended and the window closes.
    answers.Answer(AskKind::Question, "Unsaved changes", 0)
        .Handle(AskKind::Dialog, "Save image as ISO", [&](QDialog& d) {
            // The handler gets a plain QDialog, and the cast holds because the dialog with this
            // title is the SaveDialog. Handle scripts no result, so the path is typed and the
            // button clicked here.
            static_cast<SaveDialog&>(d).PathBox()->setText(ToQ(tmp / "held.iso"));
            // Raises the count of running jobs without starting one. It is done before Save is
            // clicked, so that the count is still above 0 when the save itself has ended.
            ProgressDialog::JobStarted();
            qvx::test::ButtonWithText(d, "Save")->click();
        });
    w.close();
    ASSERT_TRUE(answers.WaitUntilUsed());
    qvx::test::RunCommands(50);
    EXPECT_TRUE(fs::exists(tmp / "held.iso"));
    EXPECT_TRUE(w.isVisible()) << "the other job holds the close";
    EXPECT_TRUE(w.HasProject());
    // Balances the JobStarted above. The refused close is not repeated by itself, so the test
    // closes the window again.
    ProgressDialog::JobEnded();
    w.close();
    qvx::test::RunCommands();
    EXPECT_FALSE(w.isVisible()) << "confirmed already: no second question";
    EXPECT_FALSE(w.HasProject());
}

TEST_F(WindowEvents, AWindowClosedUnderARunningCommandFreesTheProjectOnlyAfterIt) {
    QVX_REQUIRE_TOOL("xorriso");
    Open(MakeImage("open", {{"a.txt", 1}, {"b.txt", 2}}));
    MainWindow& w = Window();
    ScriptedAnswers answers;
    bool hiddenButKept = false;
    answers.Handle(AskKind::Question, "Delete", [&](QDialog& d) {
        // Nothing unsaved: the close goes through while the question is up.
        w.close();
        // Read straight after close(), inside the command's own question: the window has already
        // gone, but DeleteAsync will still use the project once the question is answered.
        hiddenButKept = !w.isVisible() && w.HasProject();
        // Goes on with the deletion, so that the command really touches the project after the
        // window was closed.
        qvx::test::ButtonWithText(d, "Delete")->click();
    });
    qvx::test::SelectEntries(w, {"a.txt"});
    w.Guard([&] { w.DeleteAsync(); });
    EXPECT_TRUE(hiddenButKept);
    EXPECT_FALSE(w.HasProject()) << "freed once the command using it had returned";
}

TEST_F(WindowEvents, AnUnchangedWindowClosesWithoutAQuestion) {
    MainWindow& w = Window();
    ScriptedAnswers answers;
    // Gives the close something to clean up although there is nothing to save.
    TempFolder::NewEntryFolder();
    w.close();
    qvx::test::RunCommands();
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(TempFolder::Made());
}

TEST_F(WindowEvents, DropsOpenOrAddAsTheyShould) {
    QVX_REQUIRE_TOOL("xorriso");
    const fs::path image = MakeImage("one", {{"inside.txt", 3}});
    // The capital extension checks that an image is recognised whatever the case of its name.
    fs::rename(image, tmp / "ONE.ISO");
    const fs::path second = MakeImage("two", {{"x.txt", 1}});
    const fs::path folder = MakeTree("photos", {{"a.jpg", 5}, {"sub/b.jpg", 6}});
    MainWindow& w = Window();
    ScriptedAnswers answers;

    // Cancel, or closing the question, changes nothing.
    for (int answer : {2, -1}) {
        answers.Answer(AskKind::Question, "ONE.ISO", answer);
        qvx::test::DropFiles(w, {ToQ(tmp / "ONE.ISO")});
        ASSERT_TRUE(answers.WaitUntilUsed());
        EXPECT_TRUE(qvx::test::EntryNames(w).isEmpty());
        EXPECT_EQ(w.CurrentImagePath(), "");
    }
    // "Add as file" adds the image file itself.
    answers.Answer(AskKind::Question, "ONE.ISO", 1);
    qvx::test::DropFiles(w, {ToQ(tmp / "ONE.ISO")});
    ASSERT_TRUE(answers.WaitUntilUsed());
    EXPECT_EQ(qvx::test::EntryNames(w), QStringList{"ONE.ISO"});

    // Two images are added without a question, a folder with its tree.
    qvx::test::DropFiles(w, {ToQ(second), ToQ(tmp / "one.tree" / "inside.txt")});
    qvx::test::DropFiles(w, {ToQ(folder)});
    // Still the three questions from above: one cancelled, one closed and one answered with "Add
    // as file". The last two drops asked nothing.
    EXPECT_EQ(answers.Asks().size(), 3u);
    // The folder comes first, then the files by name without regard to case.
    EXPECT_EQ(qvx::test::EntryNames(w), (QStringList{"photos", "inside.txt", "ONE.ISO", "two.iso"}));
    // Looks the file up by its full path to show that the subfolder came along; 6 is the size
    // given to sub/b.jpg above.
    EXPECT_TRUE(w.Project().Get(qvx_project_find(w.Project().Handle(), u"\\photos\\sub\\b.jpg")).Size == 6);

    // "Open image" asks about the unsaved changes first.
    answers.Answer(AskKind::Question, "ONE.ISO", 0).Answer(AskKind::Question, "Unsaved changes", 1);
    qvx::test::DropFiles(w, {ToQ(tmp / "ONE.ISO")});
    ASSERT_TRUE(answers.WaitUntilUsed());
    qvx::test::RunCommands(50);
    EXPECT_EQ(w.CurrentImagePath(), ToQ(tmp / "ONE.ISO"));
    // The entries added before are gone with the discarded project, and only the content of the
    // opened image is left.
    EXPECT_EQ(qvx::test::EntryNames(w), QStringList{"inside.txt"});
}

TEST_F(WindowEvents, KeysReachTheWindowWhateverWidgetHasTheFocusUnlessItIsATextBox) {
    const fs::path src = MakeTree("src", {{"sub/inner.txt", 1}});
    MainWindow& w = Window();
    ScriptedAnswers answers;
    w.Guard([&] { w.AddPathsAsync({ToQ(src / "sub")}); });
    qvx::test::SelectEntries(w, {"sub"});
    qvx::test::PressKey(w, Qt::Key_Return);
    // The folder's id is looked up by path, since the project gives it out when the folder is
    // added.
    EXPECT_EQ(w.CurrentFolder(), w.Project().Get(qvx_project_find(w.Project().Handle(), u"\\sub")).Id);
    // Backspace goes up even from the tree, which would search for it.
    w.FolderTree()->setFocus();
    // The click is sent to the tree itself, so the key has to get past the tree's own handling to
    // reach the window.
    QTest::keyClick(w.FolderTree(), Qt::Key_Backspace);
    qvx::test::RunCommands();
    EXPECT_EQ(w.CurrentFolder(), 1);
    // The log box is a text box too, read-only or not.
    w.LogBox()->setFocus();
    QTest::keyClick(w.LogBox(), Qt::Key_F7);
    qvx::test::RunCommands();
    // No answers are scripted in this test, so a command started by the key would show up as an
    // entry in Asks().
    EXPECT_TRUE(answers.Asks().empty());
    // A key the label box does not take stays the label box's.
    w.VolumeLabelBox()->setFocus();
    QTest::keyClick(w.VolumeLabelBox(), Qt::Key_S, Qt::ControlModifier);
    qvx::test::RunCommands();
    EXPECT_TRUE(answers.Asks().empty());
}

}  // namespace
