// The bootable USB dialog and the disk backup dialog: disk listing, modes,
// the checks before they close, and which listing a slow one may replace.
#include "app/dialogs/disk_backup_dialog.h"
#include "app/dialogs/usb_dialog.h"
#include "app/ui/language.h"
#include "tests/support/app/device_lists.h"
#include "tests/support/app/qt_path.h"
#include "tests/support/app/scripted_answers.h"
#include "tests/support/temp_dir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace Quorvantilexis;
using qvx::test::AskKind;
using qvx::test::Disk;
using qvx::test::GatedLister;
using qvx::test::ScriptedAnswers;

// Tests the USB writing dialog and the disk backup dialog, which both fill a disk list in the
// background and close with a UsbRequest. The disk source is injected: Fixed answers at once,
// while GatedLister plays back scripted results and can hold them until released, which makes slow
// and overlapping listings repeatable. Shown opens a dialog modally, waits for its first listing,
// lets the test act as the user and unwraps the request. Tests about the time before that first
// listing queue their own handler instead, because Shown would wait past it.
const QString kUsbTitle = "Create bootable USB";
const QString kBackupTitle = "Back up USB / disk to image";

// The flag passed to the lister picks the list: true for every disk, false for removable ones
// only. The lists are captured by value, so the lister does not depend on the caller's vectors and
// gives the same answer on each call. With the second list left out, a request for every disk
// comes back empty.
DiskLister Fixed(std::vector<Disk> removable, std::vector<Disk> all = {}) {
    return [removable = std::move(removable), all = std::move(all)](bool everything) {
        return everything ? all : removable;
    };
}

// Works through the base class because the two dialogs are asked for Loading by their own types.
// The reference cast throws std::bad_cast if a dialog of a third type is passed.
bool Loaded(DialogBase& d) {
    if (auto* usb = dynamic_cast<UsbDialog*>(&d)) return !usb->Loading();
    return !dynamic_cast<DiskBackupDialog&>(d).Loading();
}

// Shows the dialog, waits for its first listing, runs act (which closes it)
// and returns the request it closed with.
template <typename Dialog>
std::optional<UsbRequest> Shown(Dialog& dialog, ScriptedAnswers& answers, const std::function<void(Dialog&)>& act) {
    answers.Handle(AskKind::Dialog, dialog.windowTitle(), [&](QDialog&) {
        // qWaitFor keeps processing events, which lets the background result reach the dialog
        // while this handler is still running.
        EXPECT_TRUE(QTest::qWaitFor([&] { return Loaded(dialog); }, 5000));
        act(dialog);
    });
    const std::any result = dialog.ShowDialog(nullptr);
    // The pointer form of any_cast gives null for an empty result instead of throwing, so closing
    // without a request becomes nullopt.
    if (const auto* request = std::any_cast<UsbRequest>(&result)) return *request;
    return std::nullopt;
}

// Looks the button up by its English caption, so the language must be English when the dialog is
// built.
void ClickStart(QWidget& d) { qvx::test::ButtonWithText(d, "Start")->click(); }

class UsbDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        L::SetVietnamese(false);
        // The image must exist on disk, because Start refuses a path whose file is missing. The
        // temporary stream closes at the end of this statement, so the content is written before a
        // test uses it.
        std::ofstream(folder_.path() / "debian.iso") << "image";
    }
    QString ImagePath() const { return qvx::test::ToQ(folder_.path() / "debian.iso"); }
    qvx::test::TempDir folder_;
};

TEST_F(UsbDialogTest, DefaultsAndChoicesReachTheRequest) {
    struct Case {
        const char* name;
        int scheme, fileSystem;
        bool raw, verify, bios;
        int32_t wantScheme, wantFileSystem;
    };
    // A negative index leaves the combo box alone, so the first row shows that the untouched
    // defaults reach the request as 0 and 0. In the raw row the scheme and file system are chosen
    // before raw mode hides them, and both must still arrive as 1.
    const Case cases[] = {
        {"defaults", -2, -2, false, false, true, 0, 0},
        {"GPT and exFAT", 1, 2, false, false, true, 1, 2},
        {"NTFS without boot code", 0, 1, false, false, false, 0, 1},
        {"raw with verify keeps the hidden ISO settings", 1, 1, true, true, true, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedAnswers answers;
        UsbDialog dialog(ImagePath(), QString("DEBIAN"), false, false,
                         Fixed({qvx::test::UsbStick(41, "/dev/sdb"), qvx::test::UsbStick(42, "/dev/sdc")}));
        const auto request = Shown<UsbDialog>(dialog, answers, [&](UsbDialog& d) {
            EXPECT_TRUE(d.IsoMode()->isChecked());
            EXPECT_FALSE(d.VerifyBox()->isChecked());
            EXPECT_TRUE(d.BiosBox()->isChecked());
            EXPECT_EQ(d.DiskBox()->currentIndex(), 0);
            if (c.scheme >= 0) d.SchemeBox()->setCurrentIndex(c.scheme);
            if (c.fileSystem >= 0) d.FileSystemBox()->setCurrentIndex(c.fileSystem);
            d.BiosBox()->setChecked(c.bios);
            d.VerifyBox()->setChecked(c.verify);
            if (c.raw) d.RawMode()->setChecked(true);
            // The second entry is chosen so that the expected number 42 cannot come from the
            // default selection, which is disk 41.
            d.DiskBox()->setCurrentIndex(1);
            // The blanks around the label must be gone in the request, while the one inside stays.
            d.LabelBox()->setText("  My Stick  ");
            ClickStart(d);
        });
        ASSERT_TRUE(request);
        EXPECT_EQ(request->DiskNumber, 42);
        EXPECT_EQ(request->DiskDisplay, qvx::test::UsbStick(42, "/dev/sdc").Display());
        EXPECT_EQ(request->PartitionScheme, c.wantScheme);
        EXPECT_EQ(request->FileSystem, c.wantFileSystem);
        EXPECT_EQ(request->Raw, c.raw);
        EXPECT_EQ(request->Verify, c.verify);
        EXPECT_EQ(request->BiosBootCode, c.bios);
        EXPECT_EQ(request->Label, "My Stick");
        EXPECT_EQ(request->ImagePath, ImagePath());
    }
}

TEST_F(UsbDialogTest, NoRemovableDiskShowsThePlaceholderAndStartAsksForOne) {
    ScriptedAnswers answers;
    UsbDialog dialog(ImagePath(), std::nullopt, false, false, Fixed({}));
    const auto request = Shown<UsbDialog>(dialog, answers, [&](UsbDialog& d) {
        EXPECT_EQ(d.DiskBox()->count(), 1);
        EXPECT_EQ(d.DiskBox()->itemText(0), "(no USB disk found)");
        // The placeholder is an entry of the list but is not selected, so the box shows no current
        // text.
        EXPECT_EQ(d.DiskBox()->currentIndex(), -1);
        EXPECT_EQ(d.DiskBox()->currentText(), "");
        // The notice opens during the click below, so its answer has to be queued first.
        answers.Answer(AskKind::Info, "Missing information", 0);
        ClickStart(d);
        // Picking the placeholder is no choice either.
        d.DiskBox()->setCurrentIndex(0);
        answers.Answer(AskKind::Info, "Missing information", 0);
        ClickStart(d);
        EXPECT_TRUE(d.isVisible());
        d.CloseWithoutResult();
    });
    EXPECT_FALSE(request);
    // One entry for the dialog and one for each of the two refused starts.
    ASSERT_EQ(answers.Asks().size(), 3u);
    EXPECT_EQ(answers.Asks()[1].message, "Please select a target USB or disk.");
    EXPECT_EQ(answers.Asks()[2].message, "Please select a target USB or disk.");
}

TEST_F(UsbDialogTest, InternalDisksAreListedOnRequestWithoutTheProtectedOnes) {
    ScriptedAnswers answers;
    GatedLister<Disk> lister;
    // The results are used in call order: the opening listing, the one after the internal box is
    // checked, and the one after it is cleared.
    lister.Then({qvx::test::UsbStick(41, "/dev/sdb")})
        .Then({qvx::test::InternalDisk(1, "/dev/nvme0n1", true), qvx::test::UsbStick(41, "/dev/sdb"),
               qvx::test::InternalDisk(2, "/dev/sda", false)})
        .Then({qvx::test::UsbStick(41, "/dev/sdb")});
    lister.ReleaseAll();
    UsbDialog dialog(ImagePath(), std::nullopt, false, false, lister.ListerWithFlag());
    Shown<UsbDialog>(dialog, answers, [&](UsbDialog& d) {
        d.InternalBox()->setChecked(true);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !d.Loading(); }, 5000));
        // The lister returned three disks, but the one marked protected is dropped, so /dev/sda
        // moves up to index 1.
        ASSERT_EQ(d.Disks().size(), 2u);
        EXPECT_EQ(d.Disks()[0].Device, "/dev/sdb");
        EXPECT_EQ(d.Disks()[1].Device, "/dev/sda");
        EXPECT_TRUE(d.DiskBox()->itemText(1).contains("[Internal]"));
        EXPECT_FALSE(d.DiskBox()->itemText(0).contains("[Internal]"));
        d.InternalBox()->setChecked(false);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !d.Loading(); }, 5000));
        EXPECT_EQ(d.Disks().size(), 1u);
        d.CloseWithoutResult();
    });
    // Shows that each change of the box starts a new listing with its own flag, rather than
    // filtering the list already held.
    EXPECT_EQ(lister.Arguments(), (std::vector<bool>{false, true, false}));
}

TEST_F(UsbDialogTest, ImageChecksDependOnTheOpenProject) {
    const QString missing = qvx::test::ToQ(folder_.path() / "gone.iso");
    struct Case {
        const char* name;
        bool projectOpen;
        QString typed;
        std::optional<QString> image;  // the request's, when it closes
        QString message;               // the refusal, when it does not
    };
    // An empty path is valid only while a project is open, and then reaches the request as an
    // empty string. A path that names a missing file is refused even with a project open; there is
    // no falling back to the project.
    const Case cases[] = {
        {"empty with a project", true, "  ", QString(""), {}},
        {"empty without a project", false, "", std::nullopt, "Please choose an image file."},
        {"blanks around a file", false, " " + ImagePath() + "\t", ImagePath(), {}},
        {"a missing file", true, missing, std::nullopt, "Image file not found: " + missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedAnswers answers;
        UsbDialog dialog(std::nullopt, std::nullopt, false, c.projectOpen, Fixed({qvx::test::UsbStick(7, "/dev/sdb")}));
        bool focused = false;
        const auto request = Shown<UsbDialog>(dialog, answers, [&](UsbDialog& d) {
            d.ImageBox()->setText(c.typed);
            // Focus is first moved away, so finding it on the image box later proves that the
            // refusal put it there.
            d.DiskBox()->setFocus();
            // The notice title follows from the message: "Image file not found" starts with
            // "Image" and belongs to "File not found", while "Please choose an image file."
            // belongs to "Missing information".
            if (!c.image) answers.Answer(AskKind::Info, c.message.startsWith("Image") ? "File not found" : "Missing information", 0);
            ClickStart(d);
            // An accepted row has already closed the dialog with its request at this point.
            if (c.image) return;
            focused = d.focusWidget() == d.ImageBox();
            d.CloseWithoutResult();
        });
        if (c.image) {
            ASSERT_TRUE(request);
            EXPECT_EQ(request->ImagePath, *c.image);
        } else {
            EXPECT_FALSE(request);
            ASSERT_EQ(answers.Asks().size(), 2u);
            EXPECT_EQ(answers.Asks()[1].message, c.message);
            EXPECT_TRUE(focused);
        }
    }
}

TEST_F(UsbDialogTest, TheProjectHintShowsOnlyWhenTheEmptyFieldMeansTheProject) {
    const QString hint = "Leave empty to use the currently open project (including unsaved edits).";
    struct Case {
        const char* name;
        std::optional<QString> image;
        bool projectOpen;
        bool shown;
    };
    const Case cases[] = {
        {"project, no image", std::nullopt, true, true},
        {"project, empty image", QString(""), true, true},
        {"project and image", QString("/x.iso"), true, false},
        {"no project", std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UsbDialog dialog(c.image, std::nullopt, false, c.projectOpen, Fixed({}));
        bool found = false;
        // Searches by text and ignores visibility, as the dialog is never shown here. The hint
        // label must therefore be absent, not just hidden, when it does not apply.
        for (QLabel* label : dialog.findChildren<QLabel*>()) found = found || label->text() == hint;
        EXPECT_EQ(found, c.shown);
    }
}

TEST_F(UsbDialogTest, RawModeHidesTheIsoOptionsAndKeepsTheirValues) {
    ScriptedAnswers answers;
    UsbDialog dialog(ImagePath(), QString("LABEL"), false, false, Fixed({qvx::test::UsbStick(7, "/dev/sdb")}));
    Shown<UsbDialog>(dialog, answers, [&](UsbDialog& d) {
        EXPECT_TRUE(d.IsoOptions()->isVisible());
        d.SchemeBox()->setCurrentIndex(1);
        // Measured with the ISO options visible, as the height the dialog must return to.
        const int tall = d.height();
        d.RawMode()->setChecked(true);
        EXPECT_FALSE(d.IsoOptions()->isVisible());
        EXPECT_TRUE(d.VerifyBox()->isVisible());
        // The new height may only settle once events have been processed, so it is waited for
        // instead of read right away.
        EXPECT_TRUE(QTest::qWaitFor([&] { return d.height() < tall; }, 2000));
        d.IsoMode()->setChecked(true);
        EXPECT_TRUE(d.IsoOptions()->isVisible());
        // Requires exactly the old height, so that switching modes back and forth cannot let the
        // dialog grow or shrink.
        EXPECT_TRUE(QTest::qWaitFor([&] { return d.height() == tall; }, 2000));
        EXPECT_EQ(d.SchemeBox()->currentIndex(), 1);
        EXPECT_EQ(d.LabelBox()->text(), "LABEL");
        d.CloseWithoutResult();
    });
}

TEST_F(UsbDialogTest, ASlowListingNeverReplacesANewerOne) {
    ScriptedAnswers answers;
    GatedLister<Disk> lister;
    // Three different results make it possible to tell from the shown disks which call supplied
    // them.
    lister.Then({qvx::test::UsbStick(41, "/dev/sdb")})
        .Then({qvx::test::InternalDisk(2, "/dev/sda", false), qvx::test::UsbStick(41, "/dev/sdb")})
        .Then({qvx::test::UsbStick(43, "/dev/sdc")});
    // Only the opening listing may finish; the next two stay blocked until they are released
    // below.
    lister.Release(0);
    UsbDialog dialog(ImagePath(), std::nullopt, false, false, lister.ListerWithFlag());
    Shown<UsbDialog>(dialog, answers, [&](UsbDialog& d) {
        // The slow one: every disk.
        d.InternalBox()->setChecked(true);
        EXPECT_FALSE(d.StartButton()->isEnabled());
        // Then the removable ones again, which end first.
        d.InternalBox()->setChecked(false);
        // Both later calls must have reached the lister before their arguments can be compared.
        ASSERT_TRUE(QTest::qWaitFor([&] { return lister.Calls() == 3; }, 5000));
        // The two listings run on threads of their own and may reach the
        // lister in either order; the newer one asked for removable disks.
        const std::vector<bool> all = lister.Arguments();
        // Exactly one of the two must have asked for every disk, otherwise the newer one could not
        // be told apart.
        ASSERT_NE(all[1], all[2]);
        // The newer request carries false. If call 2 carries true, then call 1 is the newer one,
        // and otherwise call 2 is.
        const int newer = all[2] ? 1 : 2;
        lister.Release(newer);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !d.Loading(); }, 5000));
        EXPECT_TRUE(d.StartButton()->isEnabled());
        std::vector<int32_t> shown;
        for (const auto& disk : d.Disks()) shown.push_back(disk.Number);
        // Results belong to the call index, not to the flag. When the newer request arrived as
        // call 2 the list holds disk 43; when it arrived as call 1 it holds disks 2 and 41.
        const std::vector<int32_t> expected = newer == 2 ? std::vector<int32_t>{43} : std::vector<int32_t>{2, 41};
        EXPECT_EQ(shown, expected);
        // The two calls are 1 and 2, so 3 minus the newer one gives the older: 3 - 2 = 1 and 3 - 1
        // = 2.
        lister.Release(3 - newer);
        // The late result should change nothing, so there is no condition to wait for; a short
        // fixed wait gives it time to arrive.
        QTest::qWait(60);
        std::vector<int32_t> after;
        for (const auto& disk : d.Disks()) after.push_back(disk.Number);
        EXPECT_EQ(after, shown);
        EXPECT_EQ(d.DiskBox()->count(), static_cast<int>(shown.size()));
        d.CloseWithoutResult();
    });
}

TEST_F(UsbDialogTest, StartWaitsForTheListing) {
    ScriptedAnswers answers;
    GatedLister<Disk> lister;
    lister.Then({qvx::test::UsbStick(41, "/dev/sdb")});
    UsbDialog dialog(ImagePath(), std::nullopt, false, false, lister.ListerWithFlag());
    // The handler is queued directly because Shown would first wait for the listing that is held
    // back here.
    answers.Handle(AskKind::Dialog, kUsbTitle, [&](QDialog&) {
        // Once the lister has been called and is blocked, the listing is certainly running, so the
        // disabled button is checked at the right moment.
        EXPECT_TRUE(QTest::qWaitFor([&] { return lister.Calls() == 1; }, 5000));
        EXPECT_FALSE(dialog.StartButton()->isEnabled());
        lister.Release(0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.StartButton()->isEnabled(); }, 5000));
        ClickStart(dialog);
    });
    const std::any result = dialog.ShowDialog(nullptr);
    ASSERT_NE(std::any_cast<UsbRequest>(&result), nullptr);
    EXPECT_EQ(std::any_cast<UsbRequest>(result).DiskNumber, 41);
}

TEST_F(UsbDialogTest, AFailedReloadLeavesNothingToChoose) {
    ScriptedAnswers answers;
    GatedLister<Disk> lister;
    // The opening listing succeeds and only the reload fails, so the test shows that disk 41 does
    // not survive as a stale choice.
    lister.Then({qvx::test::UsbStick(41, "/dev/sdb")}).ThenFail(-7, "Permission denied (0x0000000D)");
    lister.ReleaseAll();
    UsbDialog dialog(ImagePath(), std::nullopt, false, false, lister.ListerWithFlag());
    const auto request = Shown<UsbDialog>(dialog, answers, [&](UsbDialog& d) {
        d.ReloadButton()->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !d.Loading(); }, 5000));
        EXPECT_EQ(d.DiskBox()->count(), 1);
        // The error text takes the single row of the list, just as the placeholder does when no
        // disk is found.
        EXPECT_EQ(d.DiskBox()->itemText(0), "Permission denied (0x0000000D)");
        EXPECT_TRUE(d.Disks().empty());
        // Selecting the error row must not count as choosing a disk, so Start still asks for one.
        d.DiskBox()->setCurrentIndex(0);
        answers.Answer(AskKind::Info, "Missing information", 0);
        ClickStart(d);
        d.CloseWithoutResult();
    });
    EXPECT_FALSE(request);
    EXPECT_EQ(answers.Asks().back().message, "Please select a target USB or disk.");
}

TEST_F(UsbDialogTest, TheChosenDiskIsKeptByNumberAndDeviceNeverByPlace) {
    struct Case {
        const char* name;
        std::vector<Disk> after;
        int32_t chosen;  // the number chosen after the reload
    };
    // Disk 42 at /dev/sdc is selected before the reload. In the first row it moves from index 1 to
    // 2 and stays chosen. In the second, the same device comes back as 44; the number no longer
    // matches, so the choice falls to the first disk, 41, although 44 sits at the old index. In
    // the third it is gone and 41 is chosen again.
    const Case cases[] = {
        {"moved down the list",
         {qvx::test::UsbStick(40, "/dev/sdd"), qvx::test::UsbStick(41, "/dev/sdb"), qvx::test::UsbStick(42, "/dev/sdc")},
         42},
        {"attached again under a new number",
         {qvx::test::UsbStick(41, "/dev/sdb"), qvx::test::UsbStick(44, "/dev/sdc")}, 41},
        {"gone", {qvx::test::UsbStick(41, "/dev/sdb")}, 41},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedAnswers answers;
        GatedLister<Disk> lister;
        lister.Then({qvx::test::UsbStick(41, "/dev/sdb"), qvx::test::UsbStick(42, "/dev/sdc")}).Then(c.after);
        lister.ReleaseAll();
        UsbDialog dialog(ImagePath(), std::nullopt, false, false, lister.ListerWithFlag());
        const auto request = Shown<UsbDialog>(dialog, answers, [&](UsbDialog& d) {
            // Chooses the second entry, because keeping the first could not be told apart from
            // falling back to it.
            d.DiskBox()->setCurrentIndex(1);
            d.ReloadButton()->click();
            EXPECT_TRUE(QTest::qWaitFor([&] { return !d.Loading(); }, 5000));
            ClickStart(d);
        });
        ASSERT_TRUE(request);
        EXPECT_EQ(request->DiskNumber, c.chosen);
    }
}

TEST_F(UsbDialogTest, ReadOnlyImageAndVietnameseTexts) {
    L::SetVietnamese(true);
    ScriptedAnswers answers;
    // The third argument makes the image field read-only; the fourth tells the dialog whether a
    // project is open.
    UsbDialog dialog(ImagePath(), std::nullopt, true, false, Fixed({}));
    EXPECT_TRUE(dialog.ImageBox()->isReadOnly());
    // Queued under the Vietnamese title, so the modal run also checks the translated window title.
    answers.Handle(AskKind::Dialog, "Tạo USB khởi động", [&](QDialog&) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.Loading(); }, 5000));
        EXPECT_EQ(dialog.DiskBox()->itemText(0), "(không tìm thấy USB)");
        EXPECT_EQ(dialog.SchemeBox()->itemText(1), "GPT \u2014 chỉ UEFI");
        EXPECT_NE(qvx::test::ButtonWithText(dialog, "Bắt đầu"), nullptr);
        dialog.CloseWithoutResult();
    });
    dialog.ShowDialog(nullptr);
    L::SetVietnamese(false);
}

// Reuses the language reset, the temporary folder and its image file; the separate name only
// groups the backup tests.
class DiskBackupDialogTest : public UsbDialogTest {};

TEST_F(DiskBackupDialogTest, ReturnsTheTypedPathForAnyListedDisk) {
    ScriptedAnswers answers;
    // Both disks are passed as the removable list, because this dialog calls its lister with
    // false. It shows what it gets unfiltered, including the protected disk that the USB dialog
    // would drop.
    DiskBackupDialog dialog(Fixed({qvx::test::UsbStick(41, "/dev/sdb"), qvx::test::InternalDisk(1, "/dev/sda", true)}));
    const auto request = Shown<DiskBackupDialog>(dialog, answers, [&](DiskBackupDialog& d) {
        EXPECT_EQ(d.DiskBox()->count(), 2);
        EXPECT_EQ(d.DiskBox()->currentIndex(), 0);
        // A protected disk may be read.
        d.DiskBox()->setCurrentIndex(1);
        d.PathBox()->setText("  " + ImagePath() + " ");
        ClickStart(d);
    });
    ASSERT_TRUE(request);
    EXPECT_EQ(request->DiskNumber, 1);
    EXPECT_EQ(request->DiskDisplay, qvx::test::InternalDisk(1, "/dev/sda", true).Display());
    EXPECT_EQ(request->ImagePath, ImagePath());
    // This dialog offers no raw mode or label, so those request fields must keep their defaults.
    EXPECT_FALSE(request->Raw);
    EXPECT_EQ(request->Label, "");
}

TEST_F(DiskBackupDialogTest, RefusesAMissingDiskOrPath) {
    struct Case {
        const char* name;
        std::vector<Disk> disks;
        bool fails;
        QString path;
        QString message;
        bool focusPath;
    };
    // The disk rows come with a usable path and the path row with a usable disk, so only one thing
    // is missing at a time. Focus must move to the path box only when the path is the problem.
    const Case cases[] = {
        {"no disk", {}, false, ImagePath(), "Please select a source disk.", false},
        {"listing failed", {qvx::test::UsbStick(41, "/dev/sdb")}, true, ImagePath(), "Please select a source disk.", false},
        {"blank path", {qvx::test::UsbStick(41, "/dev/sdb")}, false, "  ", "Please choose an output image path.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedAnswers answers;
        GatedLister<Disk> lister;
        if (c.fails) {
            lister.ThenFail(-4, "I/O error");
        } else {
            lister.Then(c.disks);
        }
        lister.ReleaseAll();
        DiskBackupDialog dialog(lister.ListerWithFlag());
        bool focused = false;
        const auto request = Shown<DiskBackupDialog>(dialog, answers, [&](DiskBackupDialog& d) {
            if (c.fails) {
                // Unlike the USB dialog, a failed listing leaves this list empty, with no row
                // carrying the error text.
                EXPECT_EQ(d.DiskBox()->count(), 0);
            }
            d.PathBox()->setText(c.path);
            // Starts from the disk box, so that focus on the path box afterwards can only come
            // from the refusal.
            d.DiskBox()->setFocus();
            answers.Answer(AskKind::Info, "Missing information", 0);
            ClickStart(d);
            // Read before the dialog closes, while its focus still reflects the refusal.
            focused = d.focusWidget() == d.PathBox();
            d.CloseWithoutResult();
        });
        EXPECT_FALSE(request);
        EXPECT_EQ(answers.Asks().back().message, c.message);
        EXPECT_EQ(focused, c.focusPath);
        // One listing per dialog, asked for with false; the refused start does not trigger
        // another.
        EXPECT_EQ(lister.Arguments(), std::vector<bool>{false});
    }
}

TEST_F(DiskBackupDialogTest, StartWaitsForTheListing) {
    ScriptedAnswers answers;
    GatedLister<Disk> lister;
    lister.Then({qvx::test::UsbStick(41, "/dev/sdb")});
    DiskBackupDialog dialog(lister.ListerWithFlag());
    // As in the USB test of the same name, the handler is queued directly so that it runs while
    // the listing is still held back.
    answers.Handle(AskKind::Dialog, kBackupTitle, [&](QDialog&) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return lister.Calls() == 1; }, 5000));
        EXPECT_FALSE(dialog.StartButton()->isEnabled());
        lister.Release(0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.StartButton()->isEnabled(); }, 5000));
        // Only the enabling of the button matters here, so the dialog is closed without filling in
        // a path.
        dialog.CloseWithoutResult();
    });
    dialog.ShowDialog(nullptr);
}

}  // namespace
