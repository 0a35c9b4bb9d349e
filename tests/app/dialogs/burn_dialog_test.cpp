// The burn dialog: drive listing and choice, media line, speed table and
// the checks before it closes with a request.
#include "app/dialogs/burn_dialog.h"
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
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace Quorvantilexis;
using qvx::test::AskKind;
using qvx::test::Drive;
using qvx::test::ScriptedAnswers;

// Drives BurnDialog with simulated clicks and typed text and checks what it shows and the
// BurnRequest it closes with. A typical test builds the dialog on a scripted drive lister,
// prepares the answers for the boxes it may raise, and passes its steps to Shown, which runs them
// once the first listing has ended. The steps end with a Burn click or CloseWithoutResult, so that
// ShowDialog returns. Asks are recorded in order: the burn dialog itself is Asks()[0] and a
// message box raised from it is Asks()[1]. The temporary directory of the fixture holds the one
// image file that passes the path checks.
const QString kTitle = "Burn image to disc";

// Shows the dialog, waits for its first listing, runs act, and returns what
// the dialog closed with. act should close it.
std::optional<BurnRequest> Shown(BurnDialog& dialog, ScriptedAnswers& answers,
                                 const std::function<void(BurnDialog&)>& act) {
    // The handler has to be registered before ShowDialog, because it runs while that call is still
    // in progress. It is matched by kind and title, so this helper works only while the dialog has
    // its English title.
    answers.Handle(AskKind::Dialog, kTitle, [&](QDialog&) {
        // The listing ends asynchronously, so the event loop is run until Loading() turns false,
        // for at most 5 seconds. Acting earlier would meet an empty drive box.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.Loading(); }, 5000));
        act(dialog);
    });
    const std::any result = dialog.ShowDialog(nullptr);
    // The pointer form of any_cast gives null instead of throwing when the any is empty or holds
    // another type, so a dialog closed without a result comes back as nullopt.
    if (const auto* request = std::any_cast<BurnRequest>(&result)) return *request;
    return std::nullopt;
}

// Finds the button by its English label, so the language must not be Vietnamese when this is
// called.
void ClickBurn(BurnDialog& d) { qvx::test::ButtonWithText(d, "Burn")->click(); }

class BurnDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The language is shared by all dialogs and outlives a test, so it is set here before any
        // dialog is built.
        L::SetVietnamese(false);
        std::ofstream(image_.path() / "disc.iso") << "image";
    }
    QString ImagePath() const { return qvx::test::ToQ(image_.path() / "disc.iso"); }
    qvx::test::TempDir image_;
};

// The speed box index stands for maximum, 1x, 2x, 4x, 8x and 16x, and SpeedFor multiplies that
// factor by the unit of the medium.
TEST_F(BurnDialogTest, SpeedTableInCdAndDvdUnits) {
    struct Case {
        int index;
        const char* media;
        int32_t kbps;
    };
    // A CD counts in 150 kB/s and a DVD or BD in 1385, so index 3 gives 4 x 150 = 600 on a CD-R
    // and 4 x 1385 = 5540 on a DVD-R. Index 0 gives 0 for each medium, and so does -1, the index
    // of a combo box with no selection. Without a disc the CD unit applies: index 2 gives 2 x 150
    // = 300.
    const Case cases[] = {
        {0, "CD-R", 0},        {0, "DVD+R", 0},     {0, "BD-R", 0},        {1, "CD-R", 150},
        {3, "CD-R", 600},      {5, "CD-RW", 2400},  {3, "DVD-R", 5540},    {1, "DVD+RW", 1385},
        {5, "DVD+R DL", 22160}, {1, "BD-R", 1385},  {4, "BD-RE", 11080},   {2, "No media", 300},
        {-1, "DVD-R", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.media) + " index " + std::to_string(c.index));
        EXPECT_EQ(BurnDialog::SpeedFor(c.index, c.media), c.kbps);
    }
}

TEST_F(BurnDialogTest, ChoosesTheFirstWriterElseTheFirstDrive) {
    struct Case {
        const char* name;
        std::vector<Drive> drives;
        int selected;
    };
    // A writer wins over an earlier reader, hence index 1 in the first case. With readers only the
    // first one is taken, and an empty list leaves the combo box at -1.
    const Case cases[] = {
        {"read-only, then writer", {qvx::test::ReadOnlyDrive("/dev/sr0"), qvx::test::BlankCdWriter("/dev/sr1")}, 1},
        {"two read-only", {qvx::test::ReadOnlyDrive("/dev/sr0"), qvx::test::ReadOnlyDrive("/dev/sr1")}, 0},
        {"none", {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedAnswers answers;
        BurnDialog dialog(ImagePath(), false, qvx::test::FixedList(c.drives));
        Shown(dialog, answers, [&](BurnDialog& d) {
            EXPECT_EQ(d.DriveBox()->count(), static_cast<int>(c.drives.size()));
            EXPECT_EQ(d.DriveBox()->currentIndex(), c.selected);
            for (std::size_t i = 0; i < c.drives.size(); ++i)
                EXPECT_EQ(d.DriveBox()->itemText(static_cast<int>(i)), c.drives[i].Display());
            d.CloseWithoutResult();
        });
    }
}

TEST_F(BurnDialogTest, MediaLineOfEachDrive) {
    struct Case {
        const char* name;
        Drive drive;
        QString text;
    };
    // The line joins its parts with bullets. Without a disc it stops after "No media", as there is
    // no capacity or free space to give. The unit follows the size, MB for the CD and GB for the
    // DVD, and a full disc still shows its free space as 0 B.
    const Case cases[] = {
        {"blank CD", qvx::test::BlankCdWriter(),
         "Writer  \u2022  CD-R  \u2022  capacity 703 MB  \u2022  free 703 MB"},
        {"no disc", qvx::test::EmptyWriter(), "Writer  \u2022  No media"},
        {"reader", qvx::test::ReadOnlyDrive(), "Read-only drive  \u2022  DVD-ROM  \u2022  capacity 4.38 GB  \u2022  free 0 B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedAnswers answers;
        BurnDialog dialog(ImagePath(), false, qvx::test::FixedList(std::vector<Drive>{c.drive}));
        Shown(dialog, answers, [&](BurnDialog& d) {
            EXPECT_EQ(d.MediaText()->text(), c.text);
            d.CloseWithoutResult();
        });
    }
}

TEST_F(BurnDialogTest, NoDriveIsRefusedAndTheDialogStaysOpen) {
    ScriptedAnswers answers;
    BurnDialog dialog(ImagePath(), false, qvx::test::FixedList(std::vector<Drive>{}));
    bool stayedOpen = false;
    const auto result = Shown(dialog, answers, [&](BurnDialog& d) {
        EXPECT_EQ(d.MediaText()->text(), "No optical drive found.");
        // The answer is queued before the click, because the message box opens and is answered
        // inside click().
        answers.Answer(AskKind::Info, "Missing information", 0);
        ClickBurn(d);
        // Visibility is read before CloseWithoutResult, which would hide the dialog whatever the
        // refusal had done.
        stayedOpen = d.isVisible();
        d.CloseWithoutResult();
    });
    EXPECT_FALSE(result);
    EXPECT_TRUE(stayedOpen);
    ASSERT_EQ(answers.Asks().size(), 2u);
    EXPECT_EQ(answers.Asks()[1].message, "No optical writer drive is selected.");
    // The box must belong to the burn dialog, so that it stands over it and not over some other
    // window.
    EXPECT_EQ(answers.Asks()[1].owner, &dialog);
}

TEST_F(BurnDialogTest, ImagePathChecksComeInOrderAndFocusTheBox) {
    struct Case {
        const char* name;
        QString typed;
        const char* title;
        QString message;
    };
    const QString missing = qvx::test::ToQ(image_.path() / "gone.iso");
    // Blanks count as no path at all, and a typed path is trimmed before it is looked up, so the
    // message names it without the spaces around it. A folder exists but is not a file, and is
    // refused like a missing one.
    const Case cases[] = {
        {"empty", "", "Missing information", "Please choose an image file to burn."},
        {"blanks", "   ", "Missing information", "Please choose an image file to burn."},
        {"missing file", "  " + missing + " ", "File not found", "Image file not found: " + missing},
        {"a folder", qvx::test::ToQ(image_.path()), "File not found",
         "Image file not found: " + qvx::test::ToQ(image_.path())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedAnswers answers;
        BurnDialog dialog(std::nullopt, false, qvx::test::FixedList(std::vector<Drive>{qvx::test::BlankCdWriter()}));
        bool focused = false;
        Shown(dialog, answers, [&](BurnDialog& d) {
            answers.Answer(AskKind::Info, c.title, 0);
            d.ImageBox()->setText(c.typed);
            // Focus is moved away first. Otherwise the image box might hold it from the start and
            // the check below would prove nothing.
            d.DriveBox()->setFocus();
            ClickBurn(d);
            focused = d.focusWidget() == d.ImageBox();
            d.CloseWithoutResult();
        });
        ASSERT_EQ(answers.Asks().size(), 2u);
        EXPECT_EQ(answers.Asks()[1].message, c.message);
        EXPECT_TRUE(focused);
    }
}

TEST_F(BurnDialogTest, RequestCarriesTrimmedPathDriveSpeedAndChoices) {
    struct Case {
        const char* name;
        Drive drive;
        int speed;
        bool verify, eject, finalize;
        int32_t kbps;
    };
    // The speed column is a combo index and kbps the expected product: index 3 on the DVD is 4 x
    // 1385 = 5540, index 4 on the CD is 8 x 150 = 1200. Index 0 passes 0 on, which leaves the
    // speed at maximum.
    const Case cases[] = {
        {"defaults on a blank CD", qvx::test::BlankCdWriter(), 0, true, true, true, 0},
        {"4x on a DVD, nothing checked", qvx::test::RewritableDvdWriter(), 3, false, false, false, 5540},
        {"8x on a CD, verify only", qvx::test::BlankCdWriter(), 4, true, false, false, 1200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedAnswers answers;
        BurnDialog dialog(std::nullopt, false, qvx::test::FixedList(std::vector<Drive>{c.drive}));
        const auto request = Shown(dialog, answers, [&](BurnDialog& d) {
            // Checked before the case sets its own values, so this also pins the defaults: all
            // three boxes start checked.
            EXPECT_TRUE(d.VerifyBox()->isChecked() && d.EjectBox()->isChecked() && d.FinalizeBox()->isChecked());
            // A tab and spaces surround the path, and the request must carry it without them.
            d.ImageBox()->setText(" \t" + ImagePath() + "  ");
            d.SpeedBox()->setCurrentIndex(c.speed);
            d.VerifyBox()->setChecked(c.verify);
            d.EjectBox()->setChecked(c.eject);
            d.FinalizeBox()->setChecked(c.finalize);
            ClickBurn(d);
        });
        ASSERT_TRUE(request);
        EXPECT_EQ(request->ImagePath, ImagePath());
        EXPECT_EQ(request->Device, c.drive.Device);
        EXPECT_EQ(request->Options.speed, c.kbps);
        EXPECT_EQ(request->Options.verify, c.verify ? 1 : 0);
        EXPECT_EQ(request->Options.eject, c.eject ? 1 : 0);
        EXPECT_EQ(request->Options.finalize, c.finalize ? 1 : 0);
        // Derived from the chosen drive and not from a box: a disc that is not blank is reported
        // as holding data.
        EXPECT_EQ(request->DiscHoldsData, !c.drive.Blank);
    }
}

TEST_F(BurnDialogTest, AReadOnlyDriveChosenByTheUserIsAccepted) {
    ScriptedAnswers answers;
    // Being a writer only decides which drive is preselected. Here the reader is the sole entry,
    // so it stands at index 0 and Burn returns a request for it without a refusal.
    BurnDialog dialog(ImagePath(), false,
                      qvx::test::FixedList(std::vector<Drive>{qvx::test::ReadOnlyDrive("/dev/sr1")}));
    const auto request = Shown(dialog, answers, ClickBurn);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->Device, "/dev/sr1");
}

TEST_F(BurnDialogTest, ReadOnlyImageHasNoBrowseButton) {
    for (bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly ? "read-only" : "editable");
        ScriptedAnswers answers;
        BurnDialog dialog(ImagePath(), readOnly, qvx::test::FixedList(std::vector<Drive>{}));
        EXPECT_EQ(dialog.ImageBox()->isReadOnly(), readOnly);
        EXPECT_EQ(dialog.ImageBox()->text(), ImagePath());
        // The browse button and the refresh button are the only buttons without text.
        int untitled = 0;
        // Each button without text adds 1 to the sum, since a bool converts to 0 or 1. An editable
        // path gives 2, and a read-only one leaves just the refresh button.
        for (QPushButton* button : dialog.findChildren<QPushButton*>()) untitled += button->text().isEmpty();
        EXPECT_EQ(untitled, readOnly ? 1 : 2);
    }
}

TEST_F(BurnDialogTest, AFailedRefreshKeepsTheDrivesAndShowsTheMessage) {
    ScriptedAnswers answers;
    qvx::test::GatedLister<Drive> lister;
    // The first listing succeeds and the second fails. Both gates are opened at once because this
    // test is about the outcome, not the timing.
    lister.Then({qvx::test::BlankCdWriter()}).ThenFail(-4, "The drive did not answer.");
    lister.ReleaseAll();
    BurnDialog dialog(ImagePath(), false, lister.Lister());
    const auto request = Shown(dialog, answers, [&](BurnDialog& d) {
        d.RefreshButton()->click();
        // This holds only until the event loop runs again, so it is checked straight after the
        // click.
        EXPECT_EQ(d.MediaText()->text(), "Detecting drives...");
        EXPECT_TRUE(QTest::qWaitFor([&] { return !d.Loading(); }, 5000));
        EXPECT_EQ(d.MediaText()->text(), "The drive did not answer.");
        EXPECT_EQ(d.DriveBox()->count(), 1);
        // The drive from the first listing is still there and selected, so a burn can be requested
        // after the failed refresh.
        ClickBurn(d);
    });
    ASSERT_TRUE(request);
    EXPECT_EQ(request->Device, "/dev/sr0");
}

TEST_F(BurnDialogTest, OnlyTheNewestListingIsShown) {
    ScriptedAnswers answers;
    qvx::test::GatedLister<Drive> lister;
    lister.Then({qvx::test::EmptyWriter("/dev/sr0")}).Then({qvx::test::BlankCdWriter("/dev/sr7")});
    BurnDialog dialog(ImagePath(), false, lister.Lister());
    // Shown is not used here: it waits for the listing to end before acting, while both gates are
    // still closed.
    answers.Handle(AskKind::Dialog, kTitle, [&](QDialog&) {
        // Each listing must have begun before the next step, so that call 0 is surely the opening
        // one and call 1 the refresh.
        EXPECT_TRUE(QTest::qWaitFor([&] { return lister.Calls() == 1; }, 5000));
        dialog.RefreshButton()->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return lister.Calls() == 2; }, 5000));
        // The listings finish in reverse order: the newer one ends the loading, then the older one
        // arrives late and must be dropped.
        lister.Release(1);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.Loading(); }, 5000));
        lister.Release(0);
        // Gives the late result time to reach the dialog. Without this wait the checks could pass
        // before it arrived.
        QTest::qWait(50);
        EXPECT_EQ(dialog.DriveBox()->count(), 1);
        EXPECT_EQ(dialog.Drives().at(0).Device, "/dev/sr7");
        dialog.CloseWithoutResult();
    });
    dialog.ShowDialog(nullptr);
}

TEST_F(BurnDialogTest, VietnameseTexts) {
    // Set before the dialog is built. The title is translated as well, so the handler is
    // registered here directly instead of through Shown.
    L::SetVietnamese(true);
    ScriptedAnswers answers;
    BurnDialog dialog(ImagePath(), false, qvx::test::FixedList(std::vector<Drive>{qvx::test::BlankCdWriter()}));
    answers.Handle(AskKind::Dialog, "Ghi ảnh ra đĩa CD/DVD/BD", [&](QDialog&) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.Loading(); }, 5000));
        EXPECT_EQ(dialog.MediaText()->text(),
                  "Ổ ghi  \u2022  CD-R  \u2022  dung lượng 703 MB  \u2022  trống 703 MB");
        EXPECT_EQ(dialog.SpeedBox()->itemText(0), "Tối đa");
        EXPECT_NE(qvx::test::ButtonWithText(dialog, "Ghi đĩa"), nullptr);
        dialog.CloseWithoutResult();
    });
    dialog.ShowDialog(nullptr);
    // Put back for later tests that expect English without setting it.
    L::SetVietnamese(false);
}

}  // namespace
