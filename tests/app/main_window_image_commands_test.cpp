// The image commands end to end, offscreen, through the answering seam and
// on real files: a new image built from the window, saved, reopened and
// checked by the peer readers; an xorriso image extracted; entries opened
// with their programs; and the rules of each command.
#include "app/core/iso_core.h"
#include "app/dialogs/progress_dialog.h"
#include "app/dialogs/save_dialog.h"
#include "app/label_box.h"
#include "app/file_list_model.h"
#include "app/main_window.h"
#include "app/temp_folder.h"
#include "app/ui/elided_label.h"
#include "app/ui/language.h"
#include "tests/support/app/main_window_fixture.h"
#include "tests/support/app/modal_script.h"
#include "tests/support/app/qt_path.h"
#include "tests/support/app/scripted_answers.h"
#include "tests/support/app/window_actions.h"
#include "tests/support/image_checks.h"
#include "tests/support/peer_tools.h"
#include "tests/support/temp_dir.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QCheckBox>
#include <QDesktopServices>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace Quorvantilexis;
using qvx::test::AskKind;
using qvx::test::ButtonWithText;
using qvx::test::PressKey;
using qvx::test::ScriptedAnswers;
using qvx::test::SelectEntries;
using qvx::test::ToQ;
namespace fs = std::filesystem;

// Stands in for the desktop's program for file URLs: records what it is
// handed and reads it at once, as a program would.
class Opener : public QObject {
    Q_OBJECT
public:
    // Sends file URLs opened through QDesktopServices to the slot open() instead of to a desktop
    // program. Qt looks the slot up by the name in this string, so renaming open() without
    // changing the string would leave the handler calling nothing.
    Opener() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    // The registration holds for the whole process, so it ends with the object. Otherwise a later
    // test that expects no program for its files would still find a handler.
    ~Opener() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QStringList paths;
    QList<QByteArray> contents;

public slots:
    // Both lists grow by one on each call, so paths[i] and contents[i] belong to the same file.
    // Reading here, not later in the test, captures the bytes as they are at the moment of the
    // hand-over; a file still being extracted would show up short.
    void open(const QUrl& url) {
        paths << url.toLocalFile();
        QFile file(url.toLocalFile());
        // An unreadable file adds a marker instead of nothing, which keeps the two lists the same
        // length and makes a later comparison fail with a telling value.
        contents << (file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)"));
    }
};

class ImageCommands : public qvx::test::WindowCommandsTest {
protected:
    // Joins the name to the test's temporary directory and converts it to the QString form that
    // the window logs and the dialogs take.
    QString At(const std::string& name) const { return ToQ(tmp / name); }
    // Clicks a button of the real dialog that is up, with this text.
    static void Click(QDialog& d, const QString& text) {
        QPushButton* button = ButtonWithText(d, text);
        // A fatal assertion returns from Click only, not from the handler or test that called it.
        // It keeps the next line from using a null button, and it needs this function to return
        // void.
        ASSERT_NE(button, nullptr) << text.toStdString();
        button->click();
    }
};

// One long chain: each step starts from the file list, project or image file that the step before
// it left behind, so a step can't be moved or dropped without changing the expectations after it.
TEST_F(ImageCommands, ANewImageBuiltFromTheWindowSavesReopensAndPassesThePeerReaders) {
    QVX_REQUIRE_TOOL("xorriso");
    QVX_REQUIRE_TOOL("isoinfo");
    QVX_REQUIRE_TOOL("7z");
    const fs::path src = MakeTree("src", {{"a.txt", 100},
                                          {"etfsboot.com", 2048},
                                          {"efiboot.img", 1474560},
                                          {"photos/one.jpg", 3000},
                                          {"photos/two/deep.bin", 70000}});
    // Two of the three names clash with files added from src, and notes.md is the only new one. It
    // must arrive even though it is dropped after both clashes.
    const fs::path other = MakeTree("other", {{"a.txt", 5}, {"etfsboot.com", 7}, {"notes.md", 12}});
    // The file already stands at the path chosen in the save dialog later on, which is what brings
    // up the "Overwrite?" question.
    qvx::test::write_file(tmp / "out.iso", "an older file to replace");
    MainWindow& w = Window();
    ScriptedAnswers answers;

    // No answer is queued for this key, since a new image in a fresh window has no changes to ask
    // about.
    PressKey(w, Qt::Key_N, Qt::ControlModifier);
    EXPECT_TRUE(w.LogText().contains("New empty image.")) << w.LogText().toStdString();

    // An answer has to be queued before the key is pressed, because the command asks while it
    // handles the key. The files are deliberately given in an order that differs from the sorted
    // one expected below.
    answers.Answer(AskKind::Picker, "Add files to the image",
                   QStringList{ToQ(src / "a.txt"), ToQ(src / "etfsboot.com"), ToQ(src / "efiboot.img")});
    PressKey(w, Qt::Key_Insert);
    ASSERT_TRUE(answers.WaitUntilUsed());
    EXPECT_EQ(qvx::test::EntryNames(w), (QStringList{"a.txt", "efiboot.img", "etfsboot.com"}));

    // A drop of four: the first clash asks, "Skip all" passes the second.
    answers.Answer(AskKind::Question, "Item exists", 3);
    // Traced through the drop: a.txt clashes and asks, photos is new and goes in, etfsboot.com
    // clashes and is passed by without a question, notes.md goes in. Only one answer is queued for
    // the two clashes.
    qvx::test::DropFiles(w, {ToQ(other / "a.txt"), ToQ(src / "photos"), ToQ(other / "etfsboot.com"),
                             ToQ(other / "notes.md")});
    ASSERT_TRUE(answers.WaitUntilUsed());
    EXPECT_EQ(answers.Asks().back().message, "\"a.txt\" already exists in this folder.");
    // Folders come before files, and each group is sorted by name, so photos leads although it was
    // added last but one.
    EXPECT_EQ(qvx::test::EntryNames(w), (QStringList{"photos", "a.txt", "efiboot.img", "etfsboot.com", "notes.md"}));

    answers.Answer(AskKind::Prompt, "New folder", QString("docs"));
    PressKey(w, Qt::Key_F7);
    ASSERT_TRUE(answers.WaitUntilUsed());
    SelectEntries(w, {"a.txt"});
    answers.Answer(AskKind::Prompt, "Rename", QString("readme.txt"));
    PressKey(w, Qt::Key_F2);
    ASSERT_TRUE(answers.WaitUntilUsed());
    // The recorded text is what the prompt offered for editing: the entry's present name, not the
    // new one that was answered.
    EXPECT_EQ(answers.Asks().back().text, "a.txt");
    // The new name also moves the entry: readme.txt sorts after notes.md, where a.txt had been the
    // first file.
    EXPECT_EQ(qvx::test::EntryNames(w),
              (QStringList{"docs", "photos", "efiboot.img", "etfsboot.com", "notes.md", "readme.txt"}));

    SelectEntries(w, {"etfsboot.com"});
    qvx::test::MenuEntry(w, "Set as BIOS boot image")->trigger();
    qvx::test::RunCommands();
    // Paths inside the image start with a backslash and use it as separator; the doubled one here
    // is a single character in the log.
    EXPECT_TRUE(w.LogText().contains("Boot image (BIOS): \\etfsboot.com")) << w.LogText().toStdString();

    // UEFI through the boot dialog, from the file inside the image.
    // The entry dialog runs inside the click on the boot dialog's button.
    answers
        .Handle(AskKind::Dialog, "Boot options (El Torito)",
                [&](QDialog& d) {
                    // This click returns only after the "UEFI boot image" dialog has been answered
                    // by the second handler, so "Close" is pressed once the new entry has been
                    // applied.
                    Click(d, "Add UEFI boot image...");
                    Click(d, "Close");
                })
        .Handle(AskKind::Dialog, "UEFI boot image", [&](QDialog& d) {
            // Takes the first line edit found in the dialog as the path field, so putting another
            // one ahead of it would break this step.
            d.findChildren<QLineEdit*>().front()->setText("\\efiboot.img");
            Click(d, "Apply");
        });
    PressKey(w, Qt::Key_B, Qt::ControlModifier);
    ASSERT_TRUE(answers.WaitUntilUsed());
    // Two entries: the BIOS one set from the menu and the UEFI one added in the dialog.
    EXPECT_EQ(w.BootText()->text(), "Bootable (2)");

    answers.Handle(AskKind::Dialog, "Save image as ISO", [&](QDialog& d) {
        // The cast isn't checked at run time. It relies on this title belonging to a SaveDialog,
        // as do the other handlers that read PathBox().
        auto& save = static_cast<SaveDialog&>(d);
        // The suggested name comes from the volume label, which is NEW_VOLUME for a new image.
        EXPECT_TRUE(save.PathBox()->text().endsWith("/NEW_VOLUME.iso")) << save.PathBox()->text().toStdString();
        save.PathBox()->setText(At("out.iso"));
        // UDF is switched off here, and the checks further down depend on it: the reopened image
        // must not list UDF, and the peer readers are told not to expect it.
        save.UdfBox()->setChecked(false);
        Click(d, "Save");
    });
    // Button 0 goes ahead with the replacement; button 1 of the same question cancels, as the
    // save-in-place test uses it.
    answers.Answer(AskKind::Question, "Overwrite?", 0);
    PressKey(w, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(answers.WaitUntilUsed());
    qvx::test::RunCommands(50);
    EXPECT_EQ(answers.Asks().back().message, At("out.iso") + " already exists. Replace it?");
    EXPECT_TRUE(w.LogText().contains("Saved: " + At("out.iso"))) << w.LogText().toStdString();
    EXPECT_EQ(w.windowTitle(), "out.iso \u2014 Quorvantilexis v" + MainWindow::Version());
    EXPECT_EQ(w.CurrentImagePath(), At("out.iso"));

    // Taken after the save but before the image is opened again, because opening replaces the
    // project. The same three values are then compared with what was read back from the file.
    const std::vector<std::string> tree = qvx::test::ProjectTree(w.Project());
    const std::vector<std::string> boot = qvx::test::BootEntries(w.Project());
    const QString label = w.Project().GetInfo().Label;
    // Stops the test if the entries are missing, since two empty lists would also compare equal
    // after reopening.
    ASSERT_EQ(boot.size(), 2u);

    // Only the picker is answered: the save has just cleared the changes, so opening must not ask
    // about them.
    answers.Answer(AskKind::Picker, "Open disc image", At("out.iso"));
    PressKey(w, Qt::Key_O, Qt::ControlModifier);
    ASSERT_TRUE(answers.WaitUntilUsed());
    qvx::test::RunCommands(50);
    EXPECT_EQ(qvx::test::ProjectTree(w.Project()), tree);
    EXPECT_EQ(qvx::test::BootEntries(w.Project()), boot);
    EXPECT_EQ(w.Project().GetInfo().Label, label);
    EXPECT_EQ(w.Project().GetInfo().FileSystems.contains("UDF"), false);

    // Describes what the finished file should hold: no UDF file system, but boot entries. The path
    // list names the former a.txt by its new name and includes docs, which is an empty folder.
    qvx::test::ImageKinds kinds;
    kinds.udf = false;
    kinds.boot = true;
    qvx::test::expect_sound_image(
        tmp / "out.iso", kinds,
        {"/readme.txt", "/notes.md", "/photos/one.jpg", "/photos/two/deep.bin", "/docs", "/etfsboot.com"});
}

TEST_F(ImageCommands, AnXorrisoImageIsExtractedWholeAndEntriesOpenWithTheirPrograms) {
    QVX_REQUIRE_TOOL("xorriso");
    // A name that ends in a slash is a folder, so docs/empty/ is there to check that a folder
    // without files survives as well. It appears again at the end as the entry "empty".
    const std::vector<qvx::test::TreeItem> items = {
        {"readme.txt", 5000}, {"SETUP.EXE", 100}, {"docs/guide.txt", 300}, {"docs/empty/", 0}, {"big.bin", 300000}};
    const fs::path image = MakeImage("disc", items);
    Open(image);
    MainWindow& w = Window();
    ScriptedAnswers answers;

    answers.Answer(AskKind::Picker, "Extract to folder", At("out"));
    PressKey(w, Qt::Key_E, Qt::ControlModifier);
    ASSERT_TRUE(answers.WaitUntilUsed());
    qvx::test::RunCommands(50);
    // Compares the two trees as a whole instead of looking up single files, so an extracted file
    // that is missing or differs is noticed wherever it lies.
    qvx::test::expect_same_folders(tmp / "disc.tree", tmp / "out");
    EXPECT_TRUE(w.LogText().contains("Extracted to " + At("out")));
    EXPECT_EQ(w.StatusText()->FullText().endsWith("Extraction finished."), true)
        << w.StatusText()->FullText().toStdString();

    // Created only after the extraction. From here to the end of the test, each file the window
    // opens is recorded, which makes the counts below cover both attempts.
    Opener opener;
    SelectEntries(w, {"readme.txt"});
    PressKey(w, Qt::Key_Return);
    qvx::test::RunCommands(50);
    // Fatal, because the next lines index the first element of both lists.
    ASSERT_EQ(opener.paths.size(), 1);
    // The program gets a copy extracted below TempFolder, not the file from the "out" folder
    // written a moment ago.
    EXPECT_TRUE(opener.paths[0].startsWith(TempFolder::Path() + "/")) << opener.paths[0].toStdString();
    EXPECT_TRUE(opener.paths[0].endsWith("/readme.txt"));
    // The handler read the file during the hand-over, so fewer than 5000 bytes would mean that the
    // program was started before the extraction had finished.
    EXPECT_EQ(opener.contents[0], QByteArray(5000, 'x')) << "the whole file, before its program starts";

    // Button 1 cancels. The question comes up for SETUP.EXE but did not for readme.txt, which
    // opened with no answer queued.
    answers.Answer(AskKind::Question, "Run file from image?", 1);
    SelectEntries(w, {"SETUP.EXE"});
    PressKey(w, Qt::Key_Return);
    ASSERT_TRUE(answers.WaitUntilUsed());
    EXPECT_TRUE(answers.Asks().back().danger);
    EXPECT_EQ(answers.Asks().back().message,
              "'SETUP.EXE' is an executable/script file. Running files from an untrusted image can harm your system. "
              "Run it?");
    // Still the single path from readme.txt; a second one would be SETUP.EXE.
    EXPECT_EQ(opener.paths.size(), 1) << "Cancel opens nothing";
    // Counts the direct children of the temporary folder. The one that is there was made for
    // readme.txt, so the question must come before the extraction, not after it.
    EXPECT_EQ(std::distance(fs::directory_iterator(TempFolder::Path().toStdString()), fs::directory_iterator()), 1)
        << "nor extracts anything";

    // A folder entry is entered, not opened.
    SelectEntries(w, {"docs"});
    PressKey(w, Qt::Key_Return);
    EXPECT_EQ(qvx::test::EntryNames(w), (QStringList{"empty", "guide.txt"}));
}

// No Opener is registered here, so the request to open the file is expected to fail. That must
// give a "Cannot open" line and leave the command to end without an error box, for which no answer
// is queued.
TEST_F(ImageCommands, AFileWithoutAProgramIsLoggedAndTheCommandEndsNormally) {
    QVX_REQUIRE_TOOL("xorriso");
    Open(MakeImage("plain", {{"notes.txt", 10}}));
    MainWindow& w = Window();
    ScriptedAnswers answers;
    SelectEntries(w, {"notes.txt"});
    PressKey(w, Qt::Key_Return);
    qvx::test::RunCommands(50);
    EXPECT_TRUE(w.LogText().contains("Cannot open ")) << w.LogText().toStdString();
    EXPECT_FALSE(w.LogText().contains("Error: "));
}

// Calls Guard directly with commands that throw, so that the three ways out can be checked without
// having to provoke real failures.
TEST_F(ImageCommands, TheRunnerLogsACancellationAndShowsEveryOtherFailure) {
    MainWindow& w = Window();
    ScriptedAnswers answers;
    // Code -2 counts as a cancellation: the log and the status line say "Cancelled.", the
    // exception's own text is dropped, and no box is shown.
    w.Guard([] { throw Core::CoreException(-2, "stopped"); });
    EXPECT_TRUE(w.LogText().endsWith("Cancelled."));
    EXPECT_TRUE(w.StatusText()->FullText().endsWith("Cancelled."));
    answers.Answer(AskKind::Info, "Error", 0);
    // With another code the message goes to the log with "Error: " in front, and to the box
    // without it.
    w.Guard([] { throw Core::CoreException(-6, "Not found: x"); });
    EXPECT_TRUE(w.LogText().endsWith("Error: Not found: x"));
    EXPECT_EQ(answers.Asks().back().message, "Not found: x");
    answers.Answer(AskKind::Info, "Error", 0);
    // Exceptions from outside the core end up in the same box, with what() as the message.
    w.Guard([] { throw std::runtime_error("plain failure"); });
    EXPECT_EQ(answers.Asks().back().message, "plain failure");
    EXPECT_TRUE(w.isVisible());
}

// Sizes tell the copies apart: a.txt has 1 byte in src and 9 in again, so the size in the project
// shows which one was kept. The answers queued add up over the whole test, and so does the count
// of questions.
TEST_F(ImageCommands, AddingWithAStandingAnswerAndABatchThatFails) {
    const fs::path src = MakeTree("src", {{"a.txt", 1}, {"b.txt", 2}, {"c.txt", 3}, {"data/x.txt", 4}});
    const fs::path again = MakeTree("again", {{"a.txt", 9}, {"b.txt", 9}, {"new.txt", 9}, {"data/y.txt", 9}});
    MainWindow& w = Window();
    ScriptedAnswers answers;
    w.Guard([&] { w.AddPathsAsync({ToQ(src / "a.txt"), ToQ(src / "b.txt"), ToQ(src / "data")}); });
    // Read after the first batch, so that only the refreshes of the next one are counted.
    const int resets = w.FileListResets();

    // Skip all: the first clash asks, the later ones are passed by.
    answers.Answer(AskKind::Question, "Item exists", 3);
    // a.txt clashes and asks, new.txt is added, b.txt clashes and is passed by. The new file lies
    // between the two clashes to show that "Skip all" skips clashes only.
    w.Guard([&] { w.AddPathsAsync({ToQ(again / "a.txt"), ToQ(again / "new.txt"), ToQ(again / "b.txt")}); });
    EXPECT_EQ(answers.Asks().size(), 1u);
    EXPECT_EQ(qvx::test::EntryNames(w), (QStringList{"data", "a.txt", "b.txt", "new.txt"}));
    EXPECT_EQ(w.FileListResets(), resets + 1) << "one refresh at the end";
    // One byte means that the file from src is still there.
    EXPECT_EQ(w.Project().Get(qvx_project_find(w.Project().Handle(), u"\\a.txt")).Size, 1);

    // Replace all; a folder given with a trailing slash is named by its name.
    answers.Answer(AskKind::Question, "Item exists", 1);
    w.Guard([&] { w.AddPathsAsync({ToQ(again / "data") + "/", ToQ(again / "a.txt")}); });
    // The name comes out without the slash. An empty last path component would otherwise have
    // given an entry with no name and no clash.
    EXPECT_EQ(answers.Asks().back().message, "\"data\" already exists in this folder.");
    // Nine bytes: the answer given for the folder also covered the clash of a.txt, which was not
    // asked about again.
    EXPECT_EQ(w.Project().Get(qvx_project_find(w.Project().Handle(), u"\\a.txt")).Size, 9);

    // Closing the question skips that one only.
    answers.Answer(AskKind::Question, "Item exists", -1).Answer(AskKind::Question, "Item exists", 2);
    w.Guard([&] { w.AddPathsAsync({ToQ(src / "a.txt"), ToQ(src / "b.txt")}); });
    // One question each in the first two batches and two in this one. Had closing the box been
    // taken as "Skip all", b.txt would not have asked and the count would be 3.
    EXPECT_EQ(answers.Asks().size(), 4u);

    // The second fails: the first stays, logged, and the failure is told once.
    answers.Answer(AskKind::Info, "Error", 0);
    // The batch stops at the missing file. The folder after it is not reached: its name clashes,
    // and no answer is queued for that question.
    w.Guard([&] { w.AddPathsAsync({ToQ(src / "c.txt"), At("missing.txt"), ToQ(src / "data")}); });
    EXPECT_TRUE(qvx::test::EntryNames(w).contains("c.txt"));
    EXPECT_TRUE(w.LogText().contains("Added: " + ToQ(src / "c.txt")));
    EXPECT_EQ(w.LogText().count("Error: "), 1);
}

// Covers three cases by where the target lies: the image's own file is written without a question,
// another existing file needs a confirmation, and a closed dialog ends the command.
TEST_F(ImageCommands, SaveSuggestsSavesInPlaceAndAsksBeforeReplacingAnotherFile) {
    QVX_REQUIRE_TOOL("xorriso");
    const fs::path image = MakeImage("a", {{"one.txt", 10}});
    // The capital extension shows that an ISO is recognised whatever the case of its extension. It
    // also frees the name a.iso, which is used for the other file further down.
    fs::rename(image, tmp / "a.ISO");
    Open(tmp / "a.ISO");
    MainWindow& w = Window();
    ScriptedAnswers answers;

    // Save of an ISO: in place, no dialog; the file is written anew.
    const auto before = fs::last_write_time(tmp / "a.ISO");
    // Adds a file first, so that there are changes to save and the Modified flag checked below
    // really has to be cleared.
    w.Guard([&] { w.AddPathsAsync({ToQ(MakeTree("more", {{"two.txt", 3}}) / "two.txt")}); });
    PressKey(w, Qt::Key_S, Qt::ControlModifier);
    qvx::test::RunCommands(50);
    // No dialog is queued for this save, so a changed write time shows that the file itself was
    // rewritten.
    EXPECT_NE(fs::last_write_time(tmp / "a.ISO"), before);
    EXPECT_TRUE(w.LogText().contains("Saved: " + At("a.ISO")));
    EXPECT_FALSE(w.Project().GetInfo().Modified);

    // Save As suggests the image itself; choosing it again asks nothing.
    QString suggested;
    answers.Handle(AskKind::Dialog, "Save image as ISO", [&](QDialog& d) {
        suggested = static_cast<SaveDialog&>(d).PathBox()->text();
        Click(d, "Save");
    });
    PressKey(w, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(answers.WaitUntilUsed());
    qvx::test::RunCommands(50);
    EXPECT_EQ(suggested, At("a.ISO"));
    // The save dialog is the only thing asked so far in this test. A question about replacing the
    // image by itself would make it 2.
    EXPECT_EQ(answers.Asks().size(), 1u);

    // Another file whose name differs only in case is another file here.
    qvx::test::write_file(tmp / "a.iso", "keep me");
    // The options are handed over ready-made instead of being entered in a dialog, and button 1
    // then cancels the overwrite question.
    answers.Answer(AskKind::Dialog, "Save image as ISO", SaveOptions{At("a.iso"), 7})
        .Answer(AskKind::Question, "Overwrite?", 1);
    // Starts as true, so that the false checked below has to come from SaveCore. The argument true
    // asks for Save As, with its dialog.
    bool saved = true;
    w.Guard([&] { saved = w.SaveCore(true); });
    EXPECT_FALSE(saved);
    // "keep me" is 7 bytes long, so the size shows that the file was not even emptied before the
    // question.
    EXPECT_EQ(qvx::test::read_file(tmp / "a.iso").size(), 7u) << "Cancel writes nothing";
    EXPECT_TRUE(answers.Asks().back().danger);
    // The path moves to the new file only after a successful save; a cancelled one leaves the
    // window on a.ISO.
    EXPECT_EQ(w.CurrentImagePath(), At("a.ISO"));

    // The save dialog closed: nothing saved, nothing asked.
    answers.Answer(AskKind::Dialog, "Save image as ISO");
    w.Guard([&] { saved = w.SaveCore(true); });
    EXPECT_FALSE(saved);
}

TEST_F(ImageCommands, SaveSuggestionsForNewAndNonIsoImages) {
    // Environment variables belong to the process, so the old value is kept to be put back for the
    // tests that follow.
    const QByteArray home = qgetenv("HOME");
    fs::create_directories(tmp / "home" / "Desktop");
    qputenv("HOME", QByteArray::fromStdString((tmp / "home").string()));
    MainWindow& w = Window();
    ScriptedAnswers answers;
    QStringList suggested;
    // Notes the suggestion and closes the dialog without saving. The image therefore stays
    // unsaved, and the second Ctrl+S has to ask for a path again.
    const auto grab = [&](QDialog& d) {
        suggested << static_cast<SaveDialog&>(d).PathBox()->text();
        d.reject();
    };
    answers.Handle(AskKind::Dialog, "Save image as ISO", grab);
    PressKey(w, Qt::Key_S, Qt::ControlModifier);
    // With an empty label there is nothing to build a name from, and the suggestion falls back to
    // image.iso.
    w.VolumeLabelBox()->setText("");
    w.ApplyLabel();
    answers.Handle(AskKind::Dialog, "Save image as ISO", grab);
    PressKey(w, Qt::Key_S, Qt::ControlModifier);
    // Restored before the assertion below, which would leave the test early on failure and skip
    // it.
    qputenv("HOME", home);
    ASSERT_EQ(suggested.size(), 2);
    EXPECT_EQ(suggested[0], ToQ(tmp / "home" / "Desktop" / "NEW_VOLUME.iso"));
    EXPECT_EQ(suggested[1], ToQ(tmp / "home" / "Desktop" / "image.iso"));
}

// Goes through the three answers in turn. The first two must leave the project alone, so that the
// third still has something to discard.
TEST_F(ImageCommands, ANewImageWithUnsavedChangesWaitsForTheSave) {
    const fs::path src = MakeTree("src", {{"keep.txt", 4}});
    MainWindow& w = Window();
    ScriptedAnswers answers;
    w.Guard([&] { w.AddPathsAsync({ToQ(src / "keep.txt")}); });
    // Saving is chosen, but the save dialog is then closed: an answer without a value stands for
    // that. The new image depends on the save having succeeded, not just on the button.
    answers.Answer(AskKind::Question, "Unsaved changes", 0).Answer(AskKind::Dialog, "Save image as ISO");
    PressKey(w, Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(answers.WaitUntilUsed());
    EXPECT_EQ(qvx::test::EntryNames(w), QStringList{"keep.txt"}) << "no new image after the save dialog was closed";
    // This order gives the numbers used as answers in this test: 0 saves, 1 discards, 2 cancels.
    EXPECT_EQ(answers.Asks()[0].buttons, (QStringList{"Save", "Discard", "Cancel"}));
    answers.Answer(AskKind::Question, "Unsaved changes", 2);
    PressKey(w, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(qvx::test::EntryNames(w), QStringList{"keep.txt"});
    answers.Answer(AskKind::Question, "Unsaved changes", 1);
    PressKey(w, Qt::Key_N, Qt::ControlModifier);
    EXPECT_TRUE(qvx::test::EntryNames(w).isEmpty());
}

TEST_F(ImageCommands, RenameDeleteAndCopyPath) {
    // Report.txt is for the renaming and stays to the end; the five short names are there to be
    // deleted together.
    const fs::path src = MakeTree("src", {{"Report.txt", 4}, {"a", 1}, {"b", 1}, {"c", 1}, {"d", 1}, {"e", 1}});
    MainWindow& w = Window();
    ScriptedAnswers answers;
    w.Guard([&] {
        w.AddPathsAsync({ToQ(src / "Report.txt"), ToQ(src / "a"), ToQ(src / "b"), ToQ(src / "c"), ToQ(src / "d"),
                         ToQ(src / "e")});
    });
    SelectEntries(w, {"Report.txt"});
    const int resets = w.FileListResets();
    answers.Answer(AskKind::Prompt, "Rename", QString("Report.txt"));
    PressKey(w, Qt::Key_F2);
    // An equal reset count shows that the list was not even rebuilt, which the names alone could
    // not tell.
    EXPECT_EQ(w.FileListResets(), resets) << "the same name changes nothing";
    // Only the case differs, so the entry must not be refused as a clash with itself.
    answers.Answer(AskKind::Prompt, "Rename", QString("report.TXT"));
    PressKey(w, Qt::Key_F2);
    EXPECT_TRUE(qvx::test::EntryNames(w).contains("report.TXT"));

    SelectEntries(w, {"report.TXT"});
    qvx::test::MenuEntry(w, "Copy path")->trigger();
    qvx::test::RunCommands();
    // The clipboard gets the path inside the image, beginning with one backslash, not a path on
    // disk.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "\\report.TXT");

    answers.Answer(AskKind::Question, "Delete", 1);
    PressKey(w, Qt::Key_Delete);
    EXPECT_EQ(answers.Asks().back().message, "Remove \"report.TXT\" from the image?");
    EXPECT_TRUE(answers.Asks().back().danger);
    EXPECT_TRUE(qvx::test::EntryNames(w).contains("report.TXT")) << "Cancel deletes nothing";
    // With several entries selected the question gives their number, here 5, instead of a name.
    SelectEntries(w, {"a", "b", "c", "d", "e"});
    answers.Answer(AskKind::Question, "Delete", 0);
    // Ctrl makes no difference to Delete, as the keyboard table also has it.
    PressKey(w, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(answers.Asks().back().message, "Remove 5 items from the image?");
    EXPECT_EQ(qvx::test::EntryNames(w), QStringList{"report.TXT"});
}

TEST_F(ImageCommands, ImageInformationOfANewProjectAndOfAnImageFile) {
    QVX_REQUIRE_TOOL("xorriso");
    MainWindow& w = Window();
    ScriptedAnswers answers;
    QString report;
    // The text is read while the dialog is up, then the dialog is closed so that the command can
    // return.
    const auto grab = [&](QDialog& d) {
        report = d.findChild<QPlainTextEdit*>()->toPlainText();
        d.reject();
    };
    answers.Handle(AskKind::Dialog, "Image information", grab);
    PressKey(w, Qt::Key_F9);
    ASSERT_TRUE(answers.WaitUntilUsed());
    EXPECT_TRUE(report.startsWith("New image (not saved yet)\nLabel: NEW_VOLUME\n0 files, 0 folders, 0 B\n"))
        << report.toStdString();

    Open(MakeImage("info", {{"x.txt", 10}}));
    answers.Handle(AskKind::Dialog, "Image information", grab);
    // Taken before the command so that the check at the end finds a progress dialog left running,
    // whatever the count was beforehand.
    const int before = ProgressDialog::RunningCount();
    PressKey(w, Qt::Key_F9);
    ASSERT_TRUE(answers.WaitUntilUsed());
    // The text box returns its lines with "\n" alone, so the "\r\n" of the description is
    // converted before the two are compared.
    EXPECT_EQ(report, Core::IsoCore::Describe(ToQ(tmp / "info.iso")).replace("\r\n", "\n"));
    EXPECT_EQ(ProgressDialog::RunningCount(), before);
}

TEST_F(ImageCommands, ACancelledSaveIsLoggedAndShownWithoutABox) {
    const fs::path src = tmp / "big";
    fs::create_directories(src);
    {
        // The inner block closes the file before the window is asked to add it.
        QFile big(ToQ(src / "zeros.bin"));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        // Sets the length to 512 MiB (536,870,912 bytes) without writing the data from here. The
        // size makes the save last long enough for its progress dialog to come up and be
        // cancelled.
        ASSERT_TRUE(big.resize(int64_t(512) << 20));
    }
    MainWindow& w = Window();
    ScriptedAnswers answers;
    w.Guard([&] { w.AddPathsAsync({ToQ(src / "zeros.bin")}); });
    // The handler presses "Cancel" in the real progress dialog while the save is under way. No
    // error box is queued, as a cancellation must not show one.
    answers.Answer(AskKind::Dialog, "Save image as ISO", SaveOptions{At("cancelled.iso"), 7})
        .Handle(AskKind::Progress, "Saving image", [&](QDialog& d) { Click(d, "Cancel"); });
    PressKey(w, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(answers.WaitUntilUsed());
    qvx::test::RunCommands(100);
    EXPECT_TRUE(w.LogText().endsWith("Cancelled.")) << w.LogText().toStdString();
    EXPECT_TRUE(w.StatusText()->FullText().endsWith("Cancelled."));
    // What was written before the cancellation must be gone, so that no partial image is left
    // under the chosen name.
    EXPECT_FALSE(fs::exists(tmp / "cancelled.iso"));
    // The image had never been saved, so its path stays empty instead of taking the name of the
    // cancelled file.
    EXPECT_EQ(w.CurrentImagePath(), "");
}

}  // namespace

#include "main_window_image_commands_test.moc"
