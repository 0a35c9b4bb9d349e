// The drive tools dialog: the drive list kept across actions, the media
// line, and what each action's failure or cancellation leads to.
#include "app/dialogs/drive_tools_dialog.h"
#include "app/theme_style.h"
#include "app/ui/language.h"
#include "tests/support/app/device_lists.h"
#include "tests/support/app/scripted_answers.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>

namespace {

using namespace Quorvantilexis;
using qvx::test::AskKind;
using qvx::test::Drive;
using qvx::test::GatedLister;
using qvx::test::ScriptedAnswers;
using Core::CoreException;

// Drives the tools dialog with made-up drive lists and recorded actions, so no real drive is
// needed. Recorder supplies the action callbacks and logs what each was asked, while a fixed or a
// gated lister supplies the lists, the gated one holding each back until it is released.
// ShowAndAct opens the dialog, waits for the first list, runs a test's steps and closes it. Within
// those steps WaitIdle lets an action and the reload that may follow it finish before the outcome
// is checked.
const QString kTitle = "Optical drive tools";

// The values are indices into ActionButtons(), so their order has to follow the dialog's. The
// erases come last, which lets one comparison with kQuickErase pick out the danger buttons.
enum Button { kCopy, kEject, kCloseTray, kQuickErase, kFullErase };

// What the actions were asked to do, in order.
struct Recorder {
    // Holds copies and erases only; tray calls have their own list because they arrive on another
    // thread.
    QStringList calls;
    // It may throw, which makes the action fail after its call has been logged, or look at the
    // dialog while the action is running.
    std::function<void()> during;  // runs inside each action
    // The callbacks capture this, so the recorder has to outlive the dialog that holds them. The
    // tests declare it before the dialog for that reason.
    DriveToolActions Actions() {
        DriveToolActions actions;
        actions.CopyDisc = [this](QWidget* owner, const QString& device) {
            // A missing owner becomes part of the entry, so a copy started without one fails the
            // plain comparison of the lists.
            calls << "copy " + device + (owner ? "" : " without owner");
            if (during) during();
        };
        actions.Erase = [this](QWidget*, const QString& device, bool full) {
            calls << (full ? "full erase " : "quick erase ") + device;
            if (during) during();
        };
        actions.Tray = [this](const QString& device, bool close) {
            // On the worker thread: only the list of calls is touched, after
            // the UI thread waits for it.
            trayCalls << (close ? "close " : "eject ") + device;
            if (trayFails) throw CoreException(-6, "No disc in the drive.");
        };
        return actions;
    }
    QStringList trayCalls;
    // Set before the dialog is shown, since the worker thread reads it without a lock.
    bool trayFails = false;
};

// Runs act while the dialog is open and its first list is in, then closes it so that ShowDialog
// returns. The wait gives up after 5 seconds, so a gated lister must have its first listing
// released before this is called.
void ShowAndAct(DriveToolsDialog& dialog, ScriptedAnswers& answers, const std::function<void(DriveToolsDialog&)>& act) {
    answers.Handle(AskKind::Dialog, kTitle, [&](QDialog&) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.Loading(); }, 5000));
        act(dialog);
        dialog.CloseWithoutResult();
    });
    dialog.ShowDialog(nullptr);
}

// Both states are checked because an action can be over while the reload it started is still
// running. It returns false after 5 seconds instead of hanging.
bool WaitIdle(DriveToolsDialog& d) {
    return QTest::qWaitFor([&] { return !d.Loading() && !d.Acting(); }, 5000);
}

class DriveToolsDialogTest : public ::testing::Test {
protected:
    // The language is shared state, and the captions and messages below are compared in English.
    void SetUp() override { L::SetVietnamese(false); }
};

TEST_F(DriveToolsDialogTest, ButtonsInOrderWithTheirClasses) {
    Recorder recorder;
    DriveToolsDialog dialog(recorder.Actions(), qvx::test::FixedList(std::vector<Drive>{}));
    const auto& buttons = dialog.ActionButtons();
    ASSERT_EQ(buttons.size(), 5u);
    const QStringList captions = {"Copy disc to ISO...", "Eject", "Close tray", "Quick erase", "Full erase"};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(captions[i].toStdString());
        EXPECT_EQ(buttons[i]->accessibleName(), captions[i]);
        EXPECT_EQ(buttons[i]->height(), 36);
        // Indices 0 to 2 expect an empty class, and 3 and 4, the two erases, expect danger.
        EXPECT_EQ(buttons[i]->property(ThemeStyle::kButtonClassProperty).toString(), QString(i >= kQuickErase ? "danger" : ""));
    }
}

TEST_F(DriveToolsDialogTest, EachActionGetsTheChosenDriveAndTheListIsReloaded) {
    ScriptedAnswers answers;
    Recorder recorder;
    GatedLister<Drive> lister;
    // One listing for the opening and one after each of the five actions make six.
    for (int i = 0; i < 6; ++i) lister.Then({qvx::test::BlankCdWriter("/dev/sr0"), qvx::test::RewritableDvdWriter("/dev/sr1")});
    lister.ReleaseAll();
    DriveToolsDialog dialog(recorder.Actions(), lister.Lister());
    ShowAndAct(dialog, answers, [&](DriveToolsDialog& d) {
        // The second drive is chosen so that a reload falling back to index 0 would show.
        d.DriveBox()->setCurrentIndex(1);
        for (Button button : {kCopy, kEject, kCloseTray, kQuickErase, kFullErase}) {
            d.ActionButtons()[button]->click();
            EXPECT_TRUE(WaitIdle(d));
            EXPECT_EQ(d.DriveBox()->currentIndex(), 1);
        }
    });
    EXPECT_EQ(recorder.calls, QStringList({"copy /dev/sr1", "quick erase /dev/sr1", "full erase /dev/sr1"}));
    EXPECT_EQ(recorder.trayCalls, QStringList({"eject /dev/sr1", "close /dev/sr1"}));
    EXPECT_EQ(lister.Calls(), 6);
}

TEST_F(DriveToolsDialogTest, TheChosenDriveIsKeptByDeviceNeverByPlace) {
    struct Case {
        const char* name;
        std::vector<Drive> after;
        int selected;
    };
    // The drive chosen is /dev/sr2 at index 2. In the first case it comes back at index 0 and the
    // selection follows it there; in the second it is missing, so the first drive is taken. With
    // no drives the combo box has no current item, which Qt gives as -1.
    const Case cases[] = {
        {"still there, moved up", {qvx::test::EmptyWriter("/dev/sr2"), qvx::test::EmptyWriter("/dev/sr0")}, 0},
        {"gone: the first drive, not the one in its place",
         {qvx::test::EmptyWriter("/dev/sr0"), qvx::test::EmptyWriter("/dev/sr1")}, 0},
        {"no drive left", {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedAnswers answers;
        Recorder recorder;
        GatedLister<Drive> lister;
        lister
            .Then({qvx::test::EmptyWriter("/dev/sr0"), qvx::test::EmptyWriter("/dev/sr1"),
                   qvx::test::EmptyWriter("/dev/sr2")})
            .Then(c.after);
        lister.ReleaseAll();
        DriveToolsDialog dialog(recorder.Actions(), lister.Lister());
        ShowAndAct(dialog, answers, [&](DriveToolsDialog& d) {
            d.DriveBox()->setCurrentIndex(2);
            // The eject is only a means to get the second listing loaded.
            d.ActionButtons()[kEject]->click();
            EXPECT_TRUE(WaitIdle(d));
            EXPECT_EQ(d.DriveBox()->currentIndex(), c.selected);
            if (c.selected < 0) {
                EXPECT_EQ(d.MediaText()->text(), "No optical drive found.");
            }
        });
    }
}

TEST_F(DriveToolsDialogTest, MediaLineOfEachDrive) {
    struct Case {
        const char* name;
        Drive drive;
        QString text;
    };
    // Parts that do not apply are left out: an empty writer has neither disc type nor size, and
    // only the rewritable disc gets the closing word.
    const Case cases[] = {
        {"rewritable DVD", qvx::test::RewritableDvdWriter(), "Writer  \u2022  DVD+RW  \u2022  4.38 GB  \u2022  rewritable"},
        {"blank CD", qvx::test::BlankCdWriter(), "Writer  \u2022  CD-R  \u2022  703 MB"},
        {"no disc", qvx::test::EmptyWriter(), "Writer  \u2022  No media"},
        {"reader", qvx::test::ReadOnlyDrive(), "Read-only  \u2022  DVD-ROM  \u2022  4.38 GB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedAnswers answers;
        Recorder recorder;
        DriveToolsDialog dialog(recorder.Actions(), qvx::test::FixedList(std::vector<Drive>{c.drive}));
        ShowAndAct(dialog, answers, [&](DriveToolsDialog& d) { EXPECT_EQ(d.MediaText()->text(), c.text); });
    }
}

TEST_F(DriveToolsDialogTest, WithoutDrivesNoActionRuns) {
    ScriptedAnswers answers;
    Recorder recorder;
    DriveToolsDialog dialog(recorder.Actions(), qvx::test::FixedList(std::vector<Drive>{}));
    ShowAndAct(dialog, answers, [&](DriveToolsDialog& d) {
        EXPECT_EQ(d.DriveBox()->count(), 0);
        EXPECT_EQ(d.MediaText()->text(), "No optical drive found.");
        // The clicks must start nothing, whether the buttons are disabled or merely find no drive.
        for (QPushButton* button : d.ActionButtons()) button->click();
        // A tray action would run on the worker thread, so one started by mistake gets a moment to
        // log itself before the lists are checked.
        QTest::qWait(30);
    });
    EXPECT_TRUE(recorder.calls.isEmpty());
    EXPECT_TRUE(recorder.trayCalls.isEmpty());
}

TEST_F(DriveToolsDialogTest, FailuresAndCancellations) {
    struct Case {
        const char* name;
        Button button;
        std::function<void()> during;
        bool trayFails;
        QString error;  // the message of the error box, empty for none
        bool reloaded;
    };
    // Code -2 counts as a cancellation: no box and no reload. A refused copy shows its message but
    // leaves the list alone, while a failed eject does both, so it expects two listings.
    const Case cases[] = {
        {"cancelled copy", kCopy, [] { throw CoreException(-2, "Cancelled."); }, false, {}, false},
        {"cancelled erase", kFullErase, [] { throw CoreException(-2, "Cancelled."); }, false, {}, false},
        {"copy refused before its job", kCopy, [] { throw CoreException(-7, "Access denied."); }, false,
         "Access denied.", false},
        {"a failed eject is shown and the list reloaded", kEject, {}, true, "No disc in the drive.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedAnswers answers;
        Recorder recorder;
        recorder.during = c.during;
        recorder.trayFails = c.trayFails;
        GatedLister<Drive> lister;
        // Two listings are scripted even where one is expected, so an unwanted reload shows up in
        // the call count.
        lister.Then({qvx::test::BlankCdWriter()}).Then({qvx::test::BlankCdWriter()});
        lister.ReleaseAll();
        DriveToolsDialog dialog(recorder.Actions(), lister.Lister());
        ShowAndAct(dialog, answers, [&](DriveToolsDialog& d) {
            // Scripted before the click, because the box can already come up while the click is
            // being handled.
            if (!c.error.isEmpty()) answers.Answer(AskKind::Info, "Error", 0);
            d.ActionButtons()[c.button]->click();
            EXPECT_TRUE(WaitIdle(d));
        });
        if (c.error.isEmpty()) {
            // The single ask is the dialog itself; an error box would be the second.
            EXPECT_EQ(answers.Asks().size(), 1u);
        } else {
            ASSERT_EQ(answers.Asks().size(), 2u);
            EXPECT_EQ(answers.Asks()[1].message, c.error);
            EXPECT_EQ(answers.Asks()[1].owner, &dialog);
        }
        EXPECT_EQ(lister.Calls(), c.reloaded ? 2 : 1);
    }
}

TEST_F(DriveToolsDialogTest, ActionsWaitWhileOneRunsOrTheListLoads) {
    ScriptedAnswers answers;
    Recorder recorder;
    GatedLister<Drive> lister;
    // Neither listing is released here; the handler below decides when each one arrives.
    lister.Then({qvx::test::BlankCdWriter()}).Then({qvx::test::BlankCdWriter()});
    DriveToolsDialog dialog(recorder.Actions(), lister.Lister());
    std::vector<bool> enabledDuring;
    // Runs in the middle of the copy, so the states collected are those the user would meet while
    // an action is busy.
    recorder.during = [&] {
        for (QPushButton* button : dialog.ActionButtons()) enabledDuring.push_back(button->isEnabled());
        // A second click while the first runs does nothing.
        dialog.ActionButtons()[kQuickErase]->click();
    };
    // ShowAndAct would wait for the first list, so this test scripts its own handler to see the
    // buttons while that list is still held back.
    answers.Handle(AskKind::Dialog, kTitle, [&](QDialog&) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return lister.Calls() == 1; }, 5000));
        for (QPushButton* button : dialog.ActionButtons()) EXPECT_FALSE(button->isEnabled());
        lister.Release(0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.Loading(); }, 5000));
        for (QPushButton* button : dialog.ActionButtons()) EXPECT_TRUE(button->isEnabled());
        dialog.ActionButtons()[kCopy]->click();
        // The copy is already over when click() returns and its reload has begun. That reload
        // cannot finish until listing 1 is released, so the state can be checked without a race.
        EXPECT_TRUE(dialog.Loading());
        for (QPushButton* button : dialog.ActionButtons()) EXPECT_FALSE(button->isEnabled());
        lister.Release(1);
        EXPECT_TRUE(WaitIdle(dialog));
        for (QPushButton* button : dialog.ActionButtons()) EXPECT_TRUE(button->isEnabled());
        dialog.CloseWithoutResult();
    });
    dialog.ShowDialog(nullptr);
    // Five buttons were seen once each. Had the copy run again, there would be more than five
    // entries.
    EXPECT_EQ(enabledDuring, std::vector<bool>(5, false));
    EXPECT_EQ(recorder.calls, QStringList({"copy /dev/sr0"}));
}

TEST_F(DriveToolsDialogTest, AFailedReloadLeavesNoDriveToActOn) {
    ScriptedAnswers answers;
    Recorder recorder;
    GatedLister<Drive> lister;
    lister.Then({qvx::test::BlankCdWriter()}).ThenFail(-4, "The drive did not answer.");
    lister.ReleaseAll();
    DriveToolsDialog dialog(recorder.Actions(), lister.Lister());
    ShowAndAct(dialog, answers, [&](DriveToolsDialog& d) {
        d.RefreshButton()->click();
        EXPECT_TRUE(WaitIdle(d));
        // The failure's text takes the place of the media line, and the old list is dropped, so
        // the erase clicked below has no device to work on.
        EXPECT_EQ(d.MediaText()->text(), "The drive did not answer.");
        EXPECT_EQ(d.DriveBox()->count(), 0);
        d.ActionButtons()[kQuickErase]->click();
    });
    EXPECT_TRUE(recorder.calls.isEmpty());
}

TEST_F(DriveToolsDialogTest, OnlyTheNewestListingIsShown) {
    ScriptedAnswers answers;
    Recorder recorder;
    GatedLister<Drive> lister;
    // The device names differ so that the one shown tells which listing won.
    lister.Then({qvx::test::EmptyWriter("/dev/sr0")}).Then({qvx::test::EmptyWriter("/dev/sr5")});
    DriveToolsDialog dialog(recorder.Actions(), lister.Lister());
    answers.Handle(AskKind::Dialog, kTitle, [&](QDialog&) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return lister.Calls() == 1; }, 5000));
        // Refresh has to work while a listing is still loading, unlike the action buttons.
        dialog.RefreshButton()->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return lister.Calls() == 2; }, 5000));
        // The listings are answered in reverse order: the newer one is shown first, then the older
        // one arrives late and must be ignored.
        lister.Release(1);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.Loading(); }, 5000));
        lister.Release(0);
        // Gives the late result time to reach the UI thread, where it would replace the list if it
        // were accepted.
        QTest::qWait(50);
        ASSERT_EQ(dialog.Drives().size(), 1u);
        EXPECT_EQ(dialog.Drives()[0].Device, "/dev/sr5");
        dialog.CloseWithoutResult();
    });
    dialog.ShowDialog(nullptr);
}

}  // namespace
