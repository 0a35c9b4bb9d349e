// The window's optical commands against the simulated drive, from the
// sidebar and the drive tools: a burn of an unsaved project through a
// temporary ISO, the speed the drive is sent, a cancelled burn, disc copy
// with "Open the new image?", quick and full erase, eject and close tray.
#include "app/dialogs/burn_dialog.h"
#include "app/dialogs/drive_tools_dialog.h"
#include "app/dialogs/progress_dialog.h"
#include "app/log_store.h"
#include "app/ui/language.h"
#include "tests/support/app/device_commands_fixture.h"
#include "tests/support/app/qt_path.h"
#include "tests/support/app/screenshot.h"
#include "tests/support/app/scripted_answers.h"
#include "tests/support/fake_clock.h"
#include "tests/support/optical_jobs.h"
#include "tests/support/simulated_drive.h"

#include "qvx.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace Quorvantilexis;
using qvx::test::AskKind;
using qvx::test::ScriptedAnswers;
using qvx::test::ToQ;
namespace fs = std::filesystem;
namespace p = qvx::test::profile;

// Fixture for optical commands on one simulated drive. A test puts a disc in the drive, queues an
// answer or handler for each dialog in the order they appear, runs the command through Guard, and
// then compares the messages, the log and the state of the drive. Handlers run while their dialog
// is open, inside the Guard call.
class OpticalCommandsTest : public qvx::test::DeviceCommandsTest {
protected:
    // The burn dialog's part of a burn: the first writer chosen, the speed
    // entry set, Burn clicked.
    std::function<void(QDialog&)> BurnWith(int speed, QString* image = nullptr) {
        // The lambda copies the pointer, so the string behind image has to outlive the dialog. It
        // is filled before Burn is clicked, while the dialog is still there to be read.
        return [speed, image](QDialog& shown) {
            // A cast to a reference throws std::bad_cast if some other dialog turns up under this
            // title.
            auto& d = dynamic_cast<BurnDialog&>(shown);
            // The speed is set only once loading has ended, so the entry is chosen from the
            // finished list.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !d.Loading(); }, 10000));
            if (image) *image = d.ImageBox()->text();
            d.SpeedBox()->setCurrentIndex(speed);
            qvx::test::ButtonWithText(d, "Burn")->click();
        };
    }
    // Reads from sector 0. The count is in sectors of 2048 bytes, as the division in the burn test
    // shows.
    std::vector<uint8_t> DiscBytes(uint32_t sectors) { return drive.disc_bytes(0, sectors); }

    qvx::test::FakeClock clock;
    qvx::test::SimulatedDrives drives;
    // A reference into drives. Members are initialised in the order they are declared, so drives
    // has to stay above this line.
    qvx::test::SimulatedDrive& drive = drives.add();
};

TEST_F(OpticalCommandsTest, AnUnsavedProjectIsBurnedThroughATemporaryIso) {
    OpenImage();
    // The change is what brings up the first "Burn" question; the speed test below, which changes
    // nothing, goes straight to the burn dialog.
    Change();
    drive.set_disc(qvx::test::blank_disc(p::kCdR));
    // Filled by the burn dialog's handler and read by the progress handler, which works because
    // the dialogs come in that order.
    QString shown;
    bool existsDuringTheBurn = false;
    ScriptedAnswers answers(std::chrono::seconds(60));
    answers.Answer(AskKind::Question, "Burn", 1)
        .Handle(AskKind::Dialog, "Burn image to disc", BurnWith(0, &shown))
        .Answer(AskKind::Question, "Burn", 0)
        .Handle(AskKind::Progress, "Burning disc", [&](QDialog&) { existsDuringTheBurn = QFileInfo(shown).isFile(); })
        .Answer(AskKind::Info, "Burn", 0);
    Window().Guard(Command::Burn);
    ASSERT_EQ(answers.Remaining(), 0);
    EXPECT_TRUE(existsDuringTheBurn);
    // Two questions share the title "Burn" and are told apart by position: 0 is the one about the
    // unsaved project, 1 the burn dialog, 2 this confirmation.
    EXPECT_EQ(answers.Asks()[2].message, "Burn " + QFileInfo(shown).fileName() + " to the disc in drive /dev/sr0?");
    EXPECT_FALSE(answers.Asks()[2].danger);
    EXPECT_EQ(answers.Asks().back().message, "The disc was burned successfully.");
    EXPECT_TRUE(Window().LogText().contains("Burn completed."));

    // The temporary ISO outlives the burn and is still there to compare with the disc.
    const std::vector<uint8_t> image = qvx::test::read_file(shown.toStdString());
    // Whole sectors are required because the division below would drop a partial last one and the
    // comparison would then fail for the wrong reason.
    ASSERT_EQ(image.size() % 2048, 0u);
    EXPECT_EQ(DiscBytes(static_cast<uint32_t>(image.size() / 2048)), image);
    EXPECT_EQ(Window().TemporaryIsoFiles(), std::vector<QString>{shown});

    // Closing the window (its changes discarded) takes the temporary ISO away.
    answers.Answer(AskKind::Question, "Unsaved changes", 1);
    Window().close();
    // The window may go a little after close() returns, so the file is looked for only once the
    // window is hidden.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Window().isVisible(); }, 10000));
    EXPECT_FALSE(QFileInfo::exists(shown));
}

TEST_F(OpticalCommandsTest, TheDriveIsSentTheSpeedOfTheChosenEntry) {
    OpenImage();
    // entry is an index into the speed box, and its meaning depends on the disc: entry 5 sends
    // 2400 for kCdRw but 22160 for kDvdMinusR. Entry 0 leaves the speed to the drive.
    struct Case {
        uint16_t profile;
        int entry;
        uint16_t sent;  // kB/s; 0xFFFF is the drive's maximum
    };
    const Case cases[] = {
        {p::kCdR, 0, 0xFFFF}, {p::kCdR, 1, 150},      {p::kCdR, 3, 600},      {p::kCdRw, 5, 2400},
        {p::kDvdPlusR, 3, 5540}, {p::kDvdMinusR, 5, 22160}, {p::kBdR, 1, 1385}, {p::kDvdPlusR, 0, 0xFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("profile " + std::to_string(c.profile) + ", entry " + std::to_string(c.entry));
        // Each case needs a new blank disc, since the burn before it has written to the last one.
        drive.set_disc(qvx::test::blank_disc(c.profile));
        // Cleared so that a case cannot pass on the speed left by the one before; 0 is not an
        // expected value in the table.
        drive.write_speed = 0;
        ScriptedAnswers answers(std::chrono::seconds(60));
        answers.Handle(AskKind::Dialog, "Burn image to disc", BurnWith(c.entry))
            .Answer(AskKind::Question, "Burn", 0)
            .Answer(AskKind::Info, "Burn", 0);
        Window().Guard(Command::Burn);
        EXPECT_EQ(answers.Remaining(), 0);
        EXPECT_EQ(drive.write_speed, c.sent);
    }
}

TEST_F(OpticalCommandsTest, ACancelledBurnSaysTheDiscMayBeUnusable) {
    // Large enough that Cancel comes long before the end.
    const fs::path image = tmp / "large.iso";
    // 64 KiB reaches past sector 16 at byte 32768, where ISO 9660 expects its volume descriptors,
    // so the stamped file can be taken for an image.
    std::vector<uint8_t> start(64 * 1024, 0);
    qvx::test::stamp_volume_descriptors(start);
    qvx::test::write_file(image, start);
    // Growing the file adds zeros without writing them: 1 GiB, or 524288 sectors. The one is
    // widened first so the shift is done in uintmax_t.
    fs::resize_file(image, uintmax_t{1} << 30);
    drive.set_disc(qvx::test::blank_disc(p::kDvdPlusR));
    ScriptedAnswers answers(std::chrono::seconds(60));
    answers
        .Handle(AskKind::Dialog, "Burn image to disc",
                [&](QDialog& shown) {
                    auto& d = dynamic_cast<BurnDialog&>(shown);
                    EXPECT_TRUE(QTest::qWaitFor([&] { return !d.Loading(); }, 10000));
                    // No image is open in this test, so the path goes into the box by hand.
                    d.ImageBox()->setText(ToQ(image));
                    qvx::test::ButtonWithText(d, "Burn")->click();
                })
        .Answer(AskKind::Question, "Burn", 0)
        .Handle(AskKind::Progress, "Burning disc",
                [](QDialog& shown) { dynamic_cast<ProgressDialog&>(shown).CancelButton()->click(); })
        .Answer(AskKind::Info, "Burn", 0);
    Window().Guard(Command::Burn);
    ASSERT_EQ(answers.Remaining(), 0);
    // Success and cancellation both end in an Info titled "Burn", so only the text tells which one
    // happened.
    EXPECT_EQ(answers.Asks().back().message, "The burn was cancelled. The disc may be unusable.");
    EXPECT_TRUE(Window().LogText().contains("Cancelled."));
    EXPECT_FALSE(Window().LogText().contains("Burn completed."));
}

// -- The drive tools --

class DriveToolsTest : public OpticalCommandsTest {
protected:
    // Opens the drive tools, waits for the list, runs act inside and closes.
    void InTools(ScriptedAnswers& answers, const std::function<void(DriveToolsDialog&)>& act) {
        // The handler is registered first and runs inside the Guard call below. That lets act
        // queue further answers on the same object while the tools dialog is open, for the dialogs
        // its click will bring up.
        answers.Handle(AskKind::Dialog, L::T("Optical drive tools", "Công cụ ổ đĩa quang"), [&, act](QDialog& shown) {
            auto& d = dynamic_cast<DriveToolsDialog&>(shown);
            EXPECT_TRUE(QTest::qWaitFor([&] { return !d.Loading(); }, 10000));
            act(d);
            // An action can be followed by a reload of the list, so both have to be over before
            // the dialog is closed.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !d.Loading() && !d.Acting(); }, 10000));
            d.CloseWithoutResult();
        });
        Window().Guard(Command::DriveTools);
    }
    // Indexes into ActionButtons(); the order has to match the order of the buttons in the dialog.
    enum { kCopy, kEject, kCloseTray, kQuickErase, kFullErase };
};

TEST_F(DriveToolsTest, ADiscCopiedToAnImageOpensAfterTheUnsavedQuestion) {
    OpenImage("open");
    Change();
    // Its content differs from the open image, so the checks at the end cannot be met by the image
    // that was open before.
    const fs::path source = MakeImage("on-disc", {{"music/track01.txt", 5000}, {"cover.txt", 100}});
    const std::vector<uint8_t> bytes = qvx::test::read_file(source);
    const auto sectors = static_cast<uint32_t>(bytes.size() / 2048);
    drive.set_disc(qvx::test::recorded_disc(p::kCdR, sectors, true));
    // recorded_disc sets only the size and state of the disc; the bytes to be copied are put in
    // here, from sector 0.
    drive.fill(0, bytes);
    const QString copy = ToQ(tmp / "copy.iso");

    ScriptedAnswers answers(std::chrono::seconds(60));
    InTools(answers, [&](DriveToolsDialog& d) {
        answers.Answer(AskKind::Picker, "Save disc image", copy)
            .Answer(AskKind::Question, "Done", 0)
            .Answer(AskKind::Question, "Unsaved changes", 1);
        // The answers above follow the copy: the path to save to, yes to opening the new image,
        // and then the open project's changes discarded.
        d.ActionButtons()[kCopy]->click();
    });
    EXPECT_EQ(answers.Remaining(), 0);
    EXPECT_EQ(qvx::test::read_file(copy.toStdString()), bytes);
    EXPECT_TRUE(Window().LogText().contains("Disc copied to " + copy));
    EXPECT_EQ(Window().CurrentImagePath(), copy);
    // The changed project has been replaced by the copy, which starts unmodified.
    EXPECT_FALSE(Window().Project().GetInfo().Modified);
}

TEST_F(DriveToolsTest, QuickAndFullEraseBlankARewritableDisc) {
    for (bool full : {false, true}) {
        SCOPED_TRACE(full ? "full" : "quick");
        // Recorded anew in each round, as the quick erase leaves a blank disc behind.
        drive.set_disc(qvx::test::recorded_disc(p::kCdRw, 2000, true));
        // A status of 0 stands for a blank disc below, so it must not be 0 before the erase.
        ASSERT_NE(drive.disc().disc_status, 0);
        ScriptedAnswers answers(std::chrono::seconds(60));
        InTools(answers, [&](DriveToolsDialog& d) {
            answers.Answer(AskKind::Question, "Erase disc", 0);
            d.ActionButtons()[full ? kFullErase : kQuickErase]->click();
        });
        EXPECT_EQ(answers.Remaining(), 0);
        EXPECT_EQ(drive.disc().disc_status, 0);
        EXPECT_TRUE(Window().LogText().contains("Disc erased."));
    }
}

TEST_F(DriveToolsTest, EjectAndCloseTheTray) {
    drive.set_disc(qvx::test::blank_disc(p::kCdR));
    ScriptedAnswers answers(std::chrono::seconds(60));
    bool openedAfterEject = false;
    InTools(answers, [&](DriveToolsDialog& d) {
        d.ActionButtons()[kEject]->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !d.Acting(); }, 10000));
        // Kept in a variable because the close below changes tray_open back before the checks
        // after InTools run.
        openedAfterEject = drive.tray_open;
        // The list is loaded again after the eject; the next button is clicked once that has
        // ended.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !d.Loading(); }, 10000));
        d.ActionButtons()[kCloseTray]->click();
    });
    EXPECT_TRUE(openedAfterEject);
    EXPECT_FALSE(drive.tray_open);
}

TEST_F(DriveToolsTest, ScreenshotsOfTheEraseQuestion) {
    drive.set_disc(qvx::test::recorded_disc(p::kDvdPlusRw, 5000, true));
    qvx::test::ForEachLook([&](const QString& look) {
        ScriptedAnswers answers(std::chrono::seconds(60));
        InTools(answers, [&](DriveToolsDialog& d) {
            qvx::test::SaveScreenshot(d, "drive-tools-dvd-rw-" + look);
            answers.Handle(AskKind::Question, L::T("Erase disc", "Xoá đĩa"), [&](QDialog& question) {
                qvx::test::SaveScreenshot(question, "erase-question-" + look);
                // Rejecting the question leaves the disc recorded, so the one put in before the
                // loop serves all looks.
                question.reject();
            });
            d.ActionButtons()[kQuickErase]->click();
        });
    });
}

}  // namespace
