// The device and tool commands on the main window, as far as they come
// before an engine call on a device: the administrator check and the
// elevated restart, the image that stands for the open project, the
// questions with their texts, owners and danger, the targets refused before
// a byte is written, checksums and a project made from a folder.
#include "app/dialogs/burn_dialog.h"
#include "app/dialogs/convert_dialog.h"
#include "app/dialogs/disk_backup_dialog.h"
#include "app/dialogs/save_dialog.h"
#include "app/dialogs/usb_dialog.h"
#include "app/log_store.h"
#include "app/ui/language.h"
#include "tests/support/app/fake_pkexec.h"
#include "tests/support/app/device_commands_fixture.h"
#include "tests/support/app/qt_path.h"
#include "tests/support/app/scripted_answers.h"

#include "qvx.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>

namespace {

using namespace Quorvantilexis;
using qvx::test::AskKind;
using qvx::test::ScriptedAnswers;
using qvx::test::ToQ;
namespace fs = std::filesystem;

using qvx::test::DeviceCommandsTest;

// The log's lines as they stand.
QStringList LogLines(MainWindow& window) { return window.Log().Lines(); }

// -- The administrator check and the elevated restart --

class ElevatedRestartTest : public DeviceCommandsTest {
protected:
    void SetUp() override {
        DeviceCommandsTest::SetUp();
        // With the check forced to false, each command that needs rights takes the restart path,
        // whatever account runs the tests.
        MainWindow::SetAdminCheck([] { return false; });
        // Built here and not in a constructor, because it needs the path of the temporary folder.
        // That is why the member is an optional.
        pkexec_.emplace(tmp.path());
        // An unusual value, so the test can recognise it among the arguments handed to the
        // elevated process.
        setenv("DISPLAY", ":7", 1);
        // A marker that must not cross over: the argument test fails on a variable outside its
        // short list of display names.
        setenv("QVX_NOT_FOR_ROOT", "secret", 1);
    }
    void TearDown() override {
        // Goes first, while the temporary folder it was built on is still in the fixture's hands.
        pkexec_.reset();
        unsetenv("QVX_NOT_FOR_ROOT");
        DeviceCommandsTest::TearDown();
    }
    std::vector<std::string> Received() const { return pkexec_->Received(); }
    std::optional<qvx::test::FakePkexec> pkexec_;
};

TEST_F(ElevatedRestartTest, CancelEndsTheCommandWithNothingLoggedOrShown) {
    MainWindow& window = Window();
    const QStringList before = LogLines(Window());
    // These four commands share one check and one question, so the text below has to match for
    // each of them.
    for (Command command : {Command::Burn, Command::Usb, Command::Mount, Command::BackupDisk}) {
        SCOPED_TRACE(CommandName(command).toStdString());
        ScriptedAnswers answers;
        // Answers are button positions counted from 0. Here 0 is "Restart as Administrator" and 1
        // is "Cancel".
        answers.Answer(AskKind::Question, "Administrator rights required", 1);
        window.Guard(command);
        // Exactly one question also proves that the command's own dialog did not open after
        // Cancel.
        ASSERT_EQ(answers.Asks().size(), 1u);
        const auto& asked = answers.Asks()[0];
        EXPECT_EQ(asked.message,
                  "Burning discs, writing USB drives and mounting images need Administrator rights. Restart "
                  "Quorvantilexis as Administrator?");
        EXPECT_EQ(asked.buttons, QStringList({"Restart as Administrator", "Cancel"}));
        EXPECT_FALSE(asked.danger);
        EXPECT_EQ(asked.owner, &window);
    }
    EXPECT_EQ(LogLines(Window()), before);
    EXPECT_FALSE(fs::exists(tmp / "args"));
}

TEST_F(ElevatedRestartTest, AcceptedRestartPassesTheImageAndOnlyDisplayVariablesThenCloses) {
    const QString image = OpenImage();
    // Makes the project modified, which is what brings up the second question before the restart.
    Change();
    MainWindow& window = Window();
    pkexec_->Mode("quick");
    ScriptedAnswers answers;
    // The order follows the command: agree to restart, then answer 1 to the unsaved changes, which
    // goes on without saving. The empty handler leaves the last dialog alone, so the command
    // itself has to close it.
    answers.Answer(AskKind::Question, "Administrator rights required", 0)
        .Answer(AskKind::Question, "Unsaved changes", 1)
        .Handle(AskKind::Dialog, "Administrator rights", [](QDialog&) {});
    window.Guard(Command::Burn);
    // The window closes some time after the command returns, once the new process has been dealt
    // with, so the test polls for up to five seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 5000));

    const std::vector<std::string> args = Received();
    // Five is the least the checks below can work with: env, one variable, the program,
    // --report-ready and the image. Fatal, because the indexes counted from the end would
    // otherwise run off the front.
    ASSERT_GE(args.size(), 5u);
    EXPECT_EQ(args.front(), "/usr/bin/env");
    EXPECT_EQ(args.back(), image.toStdString());
    EXPECT_EQ(args[args.size() - 2], "--report-ready");
    EXPECT_EQ(args[args.size() - 3], "/opt/quorvantilexis/bin/quorvantilexis");
    EXPECT_NE(std::find(args.begin(), args.end(), "DISPLAY=:7"), args.end());
    // Walks only the variables between env and the last three arguments. With five arguments that
    // is index 1 alone, with six it is 1 and 2. Adding 3 on the left avoids subtracting from an
    // unsigned size.
    for (size_t i = 1; i + 3 < args.size(); ++i) {
        // Without an equals sign, find returns npos and the whole argument becomes the name, so a
        // stray option fails the check too.
        const std::string name = args[i].substr(0, args[i].find('='));
        EXPECT_TRUE(name == "DISPLAY" || name == "XAUTHORITY" || name == "WAYLAND_DISPLAY" || name == "QT_QPA_PLATFORM")
            << args[i];
    }
}

TEST_F(ElevatedRestartTest, ADeclinedPromptKeepsTheWindowAndTheProject) {
    OpenImage();
    Change();
    MainWindow& window = Window();
    pkexec_->Mode("decline");
    ScriptedAnswers answers;
    answers.Answer(AskKind::Question, "Administrator rights required", 0)
        .Answer(AskKind::Question, "Unsaved changes", 1)
        .Handle(AskKind::Dialog, "Administrator rights", [](QDialog&) {});
    window.Guard(Command::Mount);
    // Gives a mistaken close time to happen; checking at once could pass too early.
    Settle(100);
    EXPECT_TRUE(window.isVisible());
    // Answer 1 to the unsaved changes lets the restart go ahead but must not drop the edits, since
    // the window may stay open, as it does here.
    EXPECT_TRUE(window.Project().GetInfo().Modified);
    // Shows that the prompt was really reached with the image as last argument, so the window
    // stayed because of the refusal and not because nothing was started.
    EXPECT_EQ(Received().back(), window.CurrentImagePath().toStdString());
}

TEST_F(ElevatedRestartTest, TheQuestionGoesOverTheDialogThatAsked) {
    MainWindow& window = Window();
    ScriptedAnswers answers;
    bool overTheTools = false;
    answers.Handle(AskKind::Dialog, "Optical drive tools", [&](QDialog& shown) {
        // Queued from inside the handler, while the tools dialog is still open, because the erase
        // call below asks its question during that time.
        answers.Answer(AskKind::Question, "Administrator rights required", 1);
        window.EraseDiscAsync(&shown, "/dev/sr0", false);
        // Entry 0 is the tools dialog itself and entry 1 the question. The result is kept in a
        // flag that starts false, so the test also fails if the handler never runs.
        overTheTools = answers.Asks().size() == 2 && answers.Asks()[1].owner == &shown;
        shown.reject();
    });
    window.Guard(Command::DriveTools);
    EXPECT_TRUE(overTheTools);
}

// -- The image that stands for the open project --

TEST_F(DeviceCommandsTest, BurnOffersTheSavedImageOrNothingWithoutAQuestion) {
    struct Case {
        const char* name;
        bool open;
    };
    // The empty project comes first because opening an image cannot be undone within the loop. It
    // expects an empty image box, the saved one expects its own path.
    for (const Case& c : {Case{"new empty project", false}, Case{"saved image", true}}) {
        SCOPED_TRACE(c.name);
        const QString image = c.open ? OpenImage(c.name[0] == 's' ? "saved" : "x") : QString();
        MainWindow& window = Window();
        ScriptedAnswers answers;
        QString shown;
        // No question is queued, because a project without changes has to reach the dialog
        // directly.
        answers.Handle(AskKind::Dialog, "Burn image to disc", [&](QDialog& d) {
            shown = dynamic_cast<BurnDialog&>(d).ImageBox()->text();
            d.reject();
        });
        window.Guard(Command::Burn);
        EXPECT_EQ(shown, image);
        EXPECT_TRUE(window.TemporaryIsoFiles().empty());
    }
}

TEST_F(DeviceCommandsTest, UnsavedChangesBuildATemporaryIsoForTheBurn) {
    OpenImage();
    Change();
    MainWindow& window = Window();
    ScriptedAnswers answers;
    QString shown;
    // Answer 1 is "Use temporary ISO". The dialog that follows must then show the temporary file,
    // not the image on disk.
    answers.Answer(AskKind::Question, "Burn", 1).Handle(AskKind::Dialog, "Burn image to disc", [&](QDialog& d) {
        shown = dynamic_cast<BurnDialog&>(d).ImageBox()->text();
        d.reject();
    });
    window.Guard(Command::Burn);
    ASSERT_EQ(answers.Asks().size(), 2u);
    EXPECT_EQ(answers.Asks()[0].message,
              "The image has unsaved changes. Build a temporary ISO for this operation, or save it first?");
    EXPECT_EQ(answers.Asks()[0].buttons, QStringList({"Save first", "Use temporary ISO", "Cancel"}));
    // The name carries eight lower-case hex digits, so the test matches a pattern instead of a
    // fixed name.
    EXPECT_TRUE(QRegularExpression("^Quorvantilexis-[0-9a-f]{8}\\.iso$").match(QFileInfo(shown).fileName()).hasMatch())
        << shown.toStdString();
    EXPECT_TRUE(QFileInfo(shown).isFile());
    // The window keeps a record of the temporary files it builds, and the path shown in the dialog
    // has to be the one recorded.
    ASSERT_EQ(window.TemporaryIsoFiles().size(), 1u);
    EXPECT_EQ(window.TemporaryIsoFiles()[0], shown);
    // The export left the project as it was.
    EXPECT_TRUE(window.Project().GetInfo().Modified);
    // Building the temporary ISO is not a Save As: the current image remains the file that was
    // opened.
    EXPECT_NE(window.CurrentImagePath(), shown);
}

TEST_F(DeviceCommandsTest, CancelInTheImageQuestionEndsTheBurn) {
    OpenImage();
    Change();
    ScriptedAnswers answers;
    // Answer 2 is "Cancel", the third button after "Save first" and "Use temporary ISO".
    answers.Answer(AskKind::Question, "Burn", 2);
    Window().Guard(Command::Burn);
    // One question in total means the burn dialog was never reached.
    EXPECT_EQ(answers.Asks().size(), 1u);
    EXPECT_TRUE(Window().TemporaryIsoFiles().empty());
}

TEST_F(DeviceCommandsTest, BurnConfirmationNamesTheFileAndTheDeviceAndWarnsOfData) {
    const QString image = OpenImage("confirm");
    for (bool holdsData : {false, true}) {
        SCOPED_TRACE(holdsData ? "disc with data" : "blank disc");
        BurnRequest request;
        request.ImagePath = image;
        request.Device = "/dev/sr1";
        // This flag alone decides the warning text, the danger mark and the focused button, so
        // both values run through the same checks.
        request.DiscHoldsData = holdsData;
        ScriptedAnswers answers;
        // The request takes the place of what a user would fill into the dialog. Answer 1 then
        // cancels the confirmation, so no drive is touched.
        answers.Answer(AskKind::Dialog, "Burn image to disc", request).Answer(AskKind::Question, "Burn", 1);
        Window().Guard(Command::Burn);
        ASSERT_EQ(answers.Asks().size(), 2u);
        const auto& asked = answers.Asks()[1];
        EXPECT_TRUE(asked.message.startsWith("Burn confirm.iso to the disc in drive /dev/sr1?"))
            << asked.message.toStdString();
        EXPECT_EQ(asked.message.contains("already holds data"), holdsData);
        EXPECT_EQ(asked.buttons, QStringList({"Burn", "Cancel"}));
        EXPECT_EQ(asked.danger, holdsData);
        // With data at risk the focus moves to Cancel, so pressing Enter by habit does not burn
        // over it.
        EXPECT_EQ(asked.focused, holdsData ? "Cancel" : "Burn");
    }
    // A name that holds the message's own marks is shown as it is, not
    // filled in with the drive.
    BurnRequest request;
    // If the marks were filled one after another over the growing text, a {1} inside the file name
    // would be replaced by the drive. The name has them in reverse order to catch that.
    request.ImagePath = ToQ(tmp / "week {1} {0}.iso");
    request.Device = "/dev/sr1";
    ScriptedAnswers answers;
    answers.Answer(AskKind::Dialog, "Burn image to disc", request).Answer(AskKind::Question, "Burn", 1);
    Window().Guard(Command::Burn);
    ASSERT_EQ(answers.Asks().size(), 2u);
    // Compared in full, which also shows that a request without the data flag gets no warning
    // added.
    EXPECT_EQ(answers.Asks()[1].message, "Burn week {1} {0}.iso to the disc in drive /dev/sr1?");
}

// -- USB --

TEST_F(DeviceCommandsTest, UsbDialogGetsTheSavedImageAndTheLabel) {
    const QString image = OpenImage("stick");
    struct Case {
        const char* name;
        bool change;
        QString image;
    };
    // The order counts: the second case edits the project the first one used, so swapping them
    // would leave no saved state to test.
    for (const Case& c : {Case{"saved", false, image}, Case{"changed", true, QString()}}) {
        SCOPED_TRACE(c.name);
        if (c.change) Change();
        ScriptedAnswers answers;
        QString shownImage, shownLabel;
        bool hint = false;
        answers.Handle(AskKind::Dialog, "Create bootable USB", [&](QDialog& d) {
            auto& usb = dynamic_cast<UsbDialog&>(d);
            shownImage = usb.ImageBox()->text();
            shownLabel = usb.LabelBox()->text();
            // The labels are searched by their text, and the flag stays true once one matches,
            // whatever labels come after it.
            for (QLabel* label : usb.findChildren<QLabel*>()) hint = hint || label->text().startsWith("Leave empty");
            d.reject();
        });
        Window().Guard(Command::Usb);
        // With unsaved changes the box stays empty, because the file on disk no longer matches the
        // project. The hint checked below appears in just that case.
        EXPECT_EQ(shownImage, c.image);
        // Compared with the project's own label, with a separate check that it is not empty, since
        // two empty strings would also be equal.
        EXPECT_EQ(shownLabel, Window().Project().GetInfo().Label);
        EXPECT_FALSE(shownLabel.isEmpty());
        EXPECT_EQ(hint, c.change);
    }
}

TEST_F(DeviceCommandsTest, EraseDiskIsADangerQuestionWithCancelFocused) {
    OpenImage();
    UsbRequest request;
    request.DiskNumber = 77;
    request.DiskDisplay = "[/dev/sdz] Test Stick  \u2014  16.0 GB";
    ScriptedAnswers answers;
    // Answer 1 is "Cancel", so the made-up disk number is never used for writing.
    answers.Answer(AskKind::Dialog, "Create bootable USB", request).Answer(AskKind::Question, "Erase disk?", 1);
    const QStringList before = LogLines(Window());
    Window().Guard(Command::Usb);
    ASSERT_EQ(answers.Asks().size(), 2u);
    const auto& asked = answers.Asks()[1];
    // The disk's display text must appear unchanged, double spaces and dash included, as it is
    // what lets the user recognise the drive.
    EXPECT_EQ(asked.message, "ALL DATA on [/dev/sdz] Test Stick  \u2014  16.0 GB will be destroyed. Continue?");
    EXPECT_EQ(asked.buttons, QStringList({"Erase and write", "Cancel"}));
    EXPECT_TRUE(asked.danger);
    EXPECT_EQ(asked.focused, "Cancel");
    // A cancelled erase leaves no trace in the log.
    EXPECT_EQ(LogLines(Window()), before);
}

TEST_F(DeviceCommandsTest, RawModeOfTheOpenImageWithChangesAsksForTheImageFirst) {
    const QString image = OpenImage("current");
    Change();
    // Three ways to mean the open image: no path, its own path, and the same file reached through
    // a "." folder. The last one only works if files are compared by identity and not by the text
    // of their paths.
    for (const QString& path : {QString(), image, ToQ(tmp / "." / "current.iso")}) {
        SCOPED_TRACE(path.toStdString());
        UsbRequest request;
        request.DiskNumber = 77;
        request.DiskDisplay = "[/dev/sdz] Test Stick";
        request.Raw = true;
        request.ImagePath = path;
        ScriptedAnswers answers;
        // The dialog and the last question share a title and are told apart by their kind. Answer
        // 0 agrees to the erase, answer 2 cancels at the image question, so the command ends
        // before a write.
        answers.Answer(AskKind::Dialog, "Create bootable USB", request)
            .Answer(AskKind::Question, "Erase disk?", 0)
            .Answer(AskKind::Question, "Create bootable USB", 2);
        Window().Guard(Command::Usb);
        // Nothing left over proves that the image question was asked; without it, its answer would
        // still be waiting.
        EXPECT_EQ(answers.Remaining(), 0);
        // Cancelling has to come before the temporary ISO is built, not after.
        EXPECT_TRUE(Window().TemporaryIsoFiles().empty());
    }
}

// -- Drive tools' copy and erase --

TEST_F(DeviceCommandsTest, EraseAsksOverTheToolsOnceForQuickAndFull) {
    MainWindow& window = Window();
    // Never shown; it is there so its address can be compared with the owner of the question.
    QDialog owner;
    // Quick and full erasing lose the same data, so both must ask with the same words and the same
    // danger mark.
    for (bool full : {false, true}) {
        ScriptedAnswers answers;
        answers.Answer(AskKind::Question, "Erase disc", 1);
        window.EraseDiscAsync(&owner, "/dev/sr0", full);
        ASSERT_EQ(answers.Asks().size(), 1u);
        EXPECT_EQ(answers.Asks()[0].message, "Erase all data on the disc in drive /dev/sr0?");
        EXPECT_EQ(answers.Asks()[0].buttons, QStringList({"Erase", "Cancel"}));
        EXPECT_TRUE(answers.Asks()[0].danger);
        EXPECT_EQ(answers.Asks()[0].owner, &owner);
    }
}

TEST_F(DeviceCommandsTest, DiscCopyOntoTheOpenImageIsRefusedOverTheTools) {
    const QString image = OpenImage();
    // Kept to show later that the refusal came before the file was emptied or written to.
    const qint64 size = QFileInfo(image).size();
    QDialog owner;
    ScriptedAnswers answers;
    // The picker's own question comes first: the file exists.
    answers.Answer(AskKind::Picker, "Save disc image", image)
        .Answer(AskKind::Question, "Overwrite?", 0)
        .Answer(AskKind::Info, "Error", 0);
    Window().ReadDiscToImageAsync(&owner, "/dev/sr0");
    ASSERT_EQ(answers.Asks().size(), 3u);
    // Agreeing to overwrite does not get past this check: the open image is refused as a target
    // even after the user said yes.
    EXPECT_EQ(answers.Asks()[2].message, "Source and destination are the same file.");
    EXPECT_EQ(answers.Asks()[2].owner, &owner);
    EXPECT_EQ(QFileInfo(image).size(), size);
}

// -- Disk backup --

TEST_F(DeviceCommandsTest, BackupRefusesTheOpenImageAndAsksBeforeReplacing) {
    const QString image = OpenImage();
    const fs::path other = tmp / "old-backup.img";
    // Three bytes, checked again at the end to prove that the cancelled backup left the file
    // alone.
    qvx::test::write_file(other, std::string("old"));
    struct Case {
        const char* name;
        QString target;
        bool overwriteAsked;
        QString error;
    };
    // The first two targets name the same file, once through a "." folder. They must be refused
    // without asking about replacement, so the same-file check comes before the overwrite check.
    const Case cases[] = {
        {"the open image", image, false, "Source and destination are the same file."},
        {"another name of the open image", ToQ(tmp / "." / "disc.iso"), false,
         "Source and destination are the same file."},
        {"an existing file, then Cancel", ToQ(other), true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UsbRequest request;
        request.DiskNumber = 5;
        request.DiskDisplay = "[/dev/sdb] Stick";
        request.ImagePath = c.target;
        ScriptedAnswers answers;
        answers.Answer(AskKind::Dialog, "Back up USB / disk to image", request);
        // Only the replies a case expects are queued, so the script itself states which questions
        // belong to it.
        if (c.overwriteAsked) answers.Answer(AskKind::Question, "Overwrite?", 1);
        if (!c.error.isEmpty()) answers.Answer(AskKind::Info, "Error", 0);
        // Taken afresh in each pass, because a refused case may add lines to the log that the next
        // one must not be blamed for.
        const QStringList before = LogLines(Window());
        Window().Guard(Command::BackupDisk);
        if (c.overwriteAsked) {
            // Entry 0 is the backup dialog, so the overwrite question is entry 1.
            EXPECT_EQ(answers.Asks()[1].message, ToQ(other) + " already exists. Replace it?");
            EXPECT_TRUE(answers.Asks()[1].danger);
            EXPECT_EQ(LogLines(Window()), before);
        } else {
            EXPECT_EQ(answers.Asks().back().message, c.error);
        }
    }
    EXPECT_EQ(qvx::test::read_file(other).size(), 3u);
}

// -- Conversion --

TEST_F(DeviceCommandsTest, ConvertAsksAboutEveryFileItWritesAndRefusesTheOpenImage) {
    const QString open = OpenImage("opened");
    const fs::path source = MakeImage("source", {{"a.txt", 4000}});
    const QString output = ToQ(tmp / "out.cue");
    struct Case {
        const char* name;
        QString output;
        int32_t format;
        QStringList existing;   // made before the command
        QStringList questions;  // the files asked about, in order
        int lastAnswer;         // to the last question: 0 replace, 1 cancel
        QString error;
    };
    const QString bin = ToQ(tmp / "out.bin"), cue = ToQ(tmp / "out.cue");
    // Format 1 writes two files and asks about each one that exists, data file before sheet. The
    // first case agrees to the data file and cancels at the sheet, the second has only the sheet
    // in the way. The last two aim at the open image, which is not the source of the conversion.
    const Case cases[] = {
        {"BIN/CUE over both files, cancelled at the sheet", output, 1, {bin, cue}, {bin, cue}, 1, {}},
        {"BIN/CUE over the sheet only", output, 1, {cue}, {cue}, 0, {}},
        {"nothing there", ToQ(tmp / "fresh.iso"), 0, {}, {}, 0, {}},
        {"onto the open image", open, 0, {}, {}, 0, "Source and destination are the same file."},
        {"onto another name of the open image", ToQ(tmp / "." / "opened.iso"), 0, {}, {}, 0,
         "Source and destination are the same file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case makes the files it needs and removes them at the end of the pass. The out.bin
        // written by the second case stays behind, so a later case using that name would get a
        // question it does not list.
        for (const QString& path : c.existing) qvx::test::write_file(path.toStdString(), std::string("old"));
        ConvertRequest request{ToQ(source), c.output, c.format};
        ScriptedAnswers answers;
        answers.Answer(AskKind::Dialog, "Convert image format", request);
        // Every question but the last is answered 0, replace. For two files with lastAnswer 1 this
        // gives 0 and then 1; with one file, lastAnswer applies at once.
        for (int i = 0; i < c.questions.size(); ++i)
            answers.Answer(AskKind::Question, "Overwrite?", i + 1 == c.questions.size() ? c.lastAnswer : 0);
        // A conversion runs when there is no error and either nothing was asked or the last answer
        // was replace. In the first case lastAnswer is 1, so no "Done" message may be queued.
        const bool converts = c.error.isEmpty() && (c.questions.isEmpty() || c.lastAnswer == 0);
        if (converts) answers.Answer(AskKind::Info, "Convert", 0);
        if (!c.error.isEmpty()) answers.Answer(AskKind::Info, "Error", 0);
        const qint64 openSize = QFileInfo(open).size();
        Window().Guard(Command::Convert);
        // Fatal because the checks below index into the questions. It also catches a question that
        // was expected but never came.
        ASSERT_EQ(answers.Remaining(), 0);
        for (int i = 0; i < c.questions.size(); ++i) {
            // Shifted by one, since entry 0 is the conversion dialog.
            EXPECT_EQ(answers.Asks()[1 + i].message, c.questions[i] + " already exists. Replace it?");
            EXPECT_TRUE(answers.Asks()[1 + i].danger);
        }
        // The final message is the error, the success note or, after a cancel, the last question
        // itself, which shows that nothing followed it. That branch needs a last answer other than
        // 0, so the list of questions is not empty there.
        EXPECT_EQ(answers.Asks().back().message, !c.error.isEmpty() ? c.error
                                                 : converts         ? "Done: " + c.output
                                                                    : c.questions.back() + " already exists. Replace it?");
        EXPECT_EQ(Window().LogText().contains("Converted: " + c.output), converts);
        // The open image has to keep its size in every case, the ones that aim at it included.
        EXPECT_EQ(QFileInfo(open).size(), openSize);
        for (const QString& path : c.existing) QFile::remove(path);
    }
}

// -- Checksums --

QString Md5Of(const QString& path) {
    QFile file(path);
    // A non-fatal check, because the fatal kind returns without a value and this function has to
    // return a string.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    // The whole file is held in memory, which is fine for test images. toHex gives lower-case
    // digits, so the caller compares without regard to case.
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex();
}

TEST_F(DeviceCommandsTest, ChecksumOfTheFileOnDiskOrOfAChosenOne) {
    const QString image = OpenImage("sums");
    // The edit exists only in the project. The checksum must still be that of the file on disk,
    // which the first case verifies.
    Change();
    const fs::path other = tmp / "other.bin";
    qvx::test::write_file(other, std::string(70000, 'q'));
    struct Case {
        const char* name;
        int answer;  // to "Current image" / "Choose a file..."
        QString hashed;
    };
    for (const Case& c : {Case{"the current image, changes left out", 0, image}, Case{"another file", 1, ToQ(other)}}) {
        SCOPED_TRACE(c.name);
        ScriptedAnswers answers;
        QString report;
        answers.Answer(AskKind::Question, "Checksum", c.answer);
        // The picker is queued only for the second button; hashing the current image must not ask
        // for a file.
        if (c.answer == 1) answers.Answer(AskKind::Picker, "Choose file", ToQ(other));
        answers.Handle(AskKind::Dialog, "Checksum", [&](QDialog& d) {
            report = d.findChild<QPlainTextEdit*>()->toPlainText();
            d.reject();
        });
        Window().Guard(Command::Checksum);
        // The question's text is just the file name of the open image, in both cases, as it is
        // asked before the choice is made.
        EXPECT_EQ(answers.Asks()[0].message, "sums.iso");
        EXPECT_EQ(answers.Asks()[0].buttons, QStringList({"Current image", "Choose a file...", "Cancel"}));
        EXPECT_TRUE(report.contains(Md5Of(c.hashed), Qt::CaseInsensitive)) << report.toStdString();
    }
}

TEST_F(DeviceCommandsTest, ChecksumWithoutASavedImageAsksForAFileAtOnce) {
    MainWindow& window = Window();
    const QStringList before = LogLines(Window());
    ScriptedAnswers answers;
    // Queued without a value, which stands for a picker closed without a choice.
    answers.Answer(AskKind::Picker, "Choose file");
    window.Guard(Command::Checksum);
    // With no saved image there is nothing to choose between, so the picker must come without the
    // "Checksum" question before it.
    EXPECT_EQ(answers.Asks().size(), 1u);
    EXPECT_EQ(LogLines(Window()), before);
}

// -- A project from a folder --

struct BootWanted {
    // The platform byte of an El Torito boot entry: 0 stands for BIOS, 0xEF for EFI.
    int32_t platform;
    QString file;
    // Counted in sectors of 512 bytes. etfsboot.com with 4096 bytes gives 8, the whole file, while
    // isolinux.bin gets 4 although it is larger.
    int32_t loadSectors;
    // True for isolinux, which finds the rest of itself through the table written into its file.
    bool patch;
};

TEST_F(DeviceCommandsTest, AFolderBecomesTheRootWithItsBootEntries) {
    struct Case {
        const char* name;
        std::vector<qvx::test::TreeItem> items;
        std::vector<BootWanted> boots;
    };
    // The third case holds loaders of both kinds and expects one entry, so etfsboot.com wins over
    // isolinux.bin. The last has no loader and expects none, and its hidden file and empty folder
    // must still reach the root.
    const Case cases[] = {
        {"Windows setup",
         {{"boot/etfsboot.com", 4096}, {"efi/microsoft/boot/efisys.bin", 1474560}, {"sources/boot.wim", 100}},
         {{0, "etfsboot.com", 8, false}, {0xEF, "efisys.bin", 0, false}}},
        {"isolinux", {{"isolinux/isolinux.bin", 24576}, {"live/vmlinuz", 100}}, {{0, "isolinux.bin", 4, true}}},
        {"both BIOS loaders", {{"boot/etfsboot.com", 4096}, {"isolinux/isolinux.bin", 24576}},
         {{0, "etfsboot.com", 8, false}}},
        {"no loader", {{"a.txt", 10}, {".hidden", 3}, {"sub/", 0}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = MakeTree(std::string("Folder ") + c.name, c.items);
        ScriptedAnswers answers;
        // The project of the case before was never saved.
        if (Window().Project().GetInfo().Modified) answers.Answer(AskKind::Question, "Unsaved changes", 1);
        // The Save As road follows at once; cancelled, the new project stays open unsaved.
        answers.Answer(AskKind::Picker, "Folder to turn into an ISO", ToQ(folder))
            .Answer(AskKind::Dialog, "Save image as ISO");
        Window().Guard(Command::MakeFromFolder);
        MainWindow& window = Window();
        EXPECT_EQ(answers.Remaining(), 0);
        EXPECT_TRUE(window.CurrentImagePath().isEmpty());
        const Core::IsoProject::Info info = window.Project().GetInfo();
        // The label is the folder's name cut to 32 characters. The names used here are shorter, so
        // the cut itself is tested separately below.
        EXPECT_EQ(info.Label, QString::fromStdString("Folder " + std::string(c.name)).left(32));
        // The folder's contents, not the folder itself, are the root.
        std::set<QString> root;
        // Node 1 is the root of the project, so this lists the top level only.
        for (const auto& entry : window.Project().List(1)) root.insert(entry.Name);
        std::set<QString> wanted;
        // Reduces each path to its first part: "boot/etfsboot.com" gives "boot", "sub/" gives
        // "sub", and "a.txt" has no slash and stays whole. Using sets makes order and repeated
        // folders irrelevant.
        for (const auto& item : c.items) wanted.insert(QString::fromStdString(item.path.substr(0, item.path.find('/'))));
        EXPECT_EQ(root, wanted);
        const auto boots = window.Project().BootEntries();
        // Fatal, because the loop below reads both lists by the same index. Order matters too: the
        // BIOS entry is expected before the EFI one.
        ASSERT_EQ(boots.size(), c.boots.size());
        for (std::size_t i = 0; i < boots.size(); ++i) {
            EXPECT_EQ(boots[i].Platform, c.boots[i].platform);
            // A boot entry refers to its file by node id, so the name has to be looked up in the
            // project.
            EXPECT_EQ(window.Project().Get(boots[i].NodeId).Name, c.boots[i].file);
            EXPECT_EQ(boots[i].LoadSectors, c.boots[i].loadSectors);
            EXPECT_EQ(boots[i].PatchBootInfoTable, c.boots[i].patch);
        }
        EXPECT_TRUE(window.LogText().contains("Project created from folder: " + ToQ(folder)));
    }
}

TEST_F(DeviceCommandsTest, AFolderNameOf40CharactersGivesA32CharacterLabel) {
    const std::string name(40, 'n');
    const fs::path folder = MakeTree(name, {{"a.txt", 1}});
    ScriptedAnswers answers;
    // Only the path is filled in; the other options keep their defaults.
    SaveOptions saved;
    saved.Path = ToQ(tmp / "from-folder.iso");
    // Unlike the test before, the save dialog gets a real answer here, so the command runs through
    // to a written file.
    answers.Answer(AskKind::Picker, "Folder to turn into an ISO", ToQ(folder))
        .Answer(AskKind::Dialog, "Save image as ISO", saved);
    Window().Guard(Command::MakeFromFolder);
    EXPECT_EQ(answers.Remaining(), 0);
    // Read after the save, so it also shows that saving kept the shortened label.
    EXPECT_EQ(Window().Project().GetInfo().Label, QString(32, 'n'));
    // Saved through the Save As road: the new image is the current one.
    EXPECT_EQ(Window().CurrentImagePath(), saved.Path);
    EXPECT_FALSE(Window().Project().GetInfo().Modified);
    EXPECT_TRUE(QFileInfo(saved.Path).isFile());
}

TEST_F(DeviceCommandsTest, NamesThatDifferOnlyInCaseAreAnErrorAndTheOpenProjectStays) {
    const QString image = OpenImage("kept");
    // Two separate files on disk that would be one name in the project, which ignores case. This
    // needs a file system that tells upper and lower case apart.
    const fs::path folder = MakeTree("cased", {{"Readme.txt", 5}, {"README.TXT", 7}});
    ScriptedAnswers answers;
    answers.Answer(AskKind::Picker, "Folder to turn into an ISO", ToQ(folder)).Answer(AskKind::Info, "Error", 0);
    Window().Guard(Command::MakeFromFolder);
    ASSERT_EQ(answers.Asks().size(), 2u);
    EXPECT_TRUE(answers.Asks()[1].message.contains("already exists")) << answers.Asks()[1].message.toStdString();
    // The open project may be replaced only after the folder was taken in completely, so a failure
    // halfway leaves it open, with its path and without changes.
    EXPECT_EQ(Window().CurrentImagePath(), image);
    EXPECT_FALSE(Window().Project().GetInfo().Modified);
}

}  // namespace
