// The main window's construction: every button and menu entry with its
// tool tip and the command it starts, the rebuild on a language or theme
// switch (what it keeps), the sidebar's switches and version line, the
// volume label box, the drop overlay, and drops that text boxes must not
// take.
#include "app/main_window.h"

#include "app/file_list_model.h"
#include "app/folder_tree_model.h"
#include "app/label_box.h"
#include "app/log_store.h"
#include "app/theme.h"
#include "app/ui/elided_label.h"
#include "app/ui/language.h"
#include "tests/support/app/main_window_fixture.h"
#include "tests/support/app/qt_path.h"
#include "tests/support/app/scripted_answers.h"
#include "tests/support/iso_maker.h"
#include "tests/support/peer_tools.h"

#include "qvx.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>
#include <QUrl>

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace Quorvantilexis;
using qvx::test::AskKind;
using qvx::test::MainWindowTest;
using qvx::test::ScriptedAnswers;

// Adds two helpers to the window fixture. Started turns any user action into the list of commands
// it set off, which the tests compare with a table, and LabelOf reads a button's whole caption.
class MainWindowBuild : public MainWindowTest {
protected:
    // The name of every command the runner starts while `act` runs.
    QStringList Started(const std::function<void()>& act) {
        // Filled by the connection below for as long as it lasts, so a test sees an extra command
        // as well as a missing one.
        QStringList names;
        auto connection =
            QObject::connect(&Window(), &MainWindow::CommandStarted, [&](const QString& name) { names << name; });
        // Only which command starts counts here: whatever it asks is closed
        // unanswered; a job runs behind its progress window as it would.
        Ui::Answerer previous = Ui::SetAnswerer([](const Ui::Asked& asked, QDialog&, const Ui::ShowFn& show) {
            return asked.kind == AskKind::Progress ? show() : std::any();
        });
        act();
        // The action may only have queued a command. It has to run here, while the connection and
        // the temporary answerer are still in place, or its name would be missed and its dialogs
        // would go to the previous answerer.
        RunStarted();
        Ui::SetAnswerer(std::move(previous));
        // The lambda holds a reference to the local list, so the connection must not outlive this
        // call.
        QObject::disconnect(connection);
        return names;
    }

    // A caption may be drawn by a child label that shortens it to fit, so the full text is taken
    // from there and the width does not matter. Buttons without such a label give their own text.
    static QString LabelOf(const QPushButton* button) {
        for (const auto* label : button->findChildren<Ui::ElidedLabel*>()) return label->FullText();
        return button->text();
    }
};

TEST_F(MainWindowBuild, EverySideButtonHasItsToolTipAndStartsItsCommand) {
    ScriptedAnswers answers;
    // In the order of the sidebar, because the loop pairs rows with buttons by index.
    const struct {
        const char* label;
        const char* tooltip;
        const char* command;
    } buttons[] = {
        {"New image", "New image (Ctrl+N)", "NewImageAsync"},
        {"Open image...", "Open image... (Ctrl+O)", "OpenImageDialogAsync"},
        {"Save", "Save (Ctrl+S)", "SaveAsync(false)"},
        {"Save as...", "Save as... (Ctrl+Shift+S)", "SaveAsync(true)"},
        {"Boot options...", "Boot options... (Ctrl+B)", "BootOptionsAsync"},
        {"Image information", "Image information (F9)", "ImageInfoAsync"},
        {"Burn to CD/DVD/BD...", "Burn to CD/DVD/BD...", "BurnAsync"},
        {"Create bootable USB...", "Create bootable USB...", "UsbAsync"},
        {"Optical drive tools...", "Optical drive tools...", "DriveToolsDialog"},
        {"Mount to virtual drive...", "Mount to virtual drive...", "MountAsync"},
        {"Convert image format...", "Convert image format...", "ConvertAsync"},
        {"Make ISO from folder...", "Make ISO from folder...", "MakeFromFolderAsync"},
        {"Back up USB to image...", "Back up USB to image...", "BackupDiskAsync"},
        {"Checksum (MD5/SHA)...", "Checksum (MD5/SHA)...", "ChecksumAsync"},
    };
    const std::vector<QPushButton*>& side = Window().SideButtons();
    // An assertion, since the loop below would read past the table if there were more buttons than
    // rows.
    ASSERT_EQ(side.size(), std::size(buttons));
    for (size_t i = 0; i < side.size(); ++i) {
        SCOPED_TRACE(buttons[i].label);
        EXPECT_EQ(LabelOf(side[i]), buttons[i].label);
        EXPECT_EQ(side[i]->toolTip(), buttons[i].tooltip);
        // Compared with a list of one, so a click that starts the command twice or starts a second
        // one fails.
        EXPECT_EQ(Started([&] { side[i]->click(); }), QStringList{buttons[i].command});
    }
    // Index 2 is Save, the one side button checked for the accent style.
    EXPECT_EQ(side[2]->property("buttonClass").toString(), "accent");
    QStringList headings;
    for (QLabel* heading : Window().SectionHeaders()) headings << heading->text();
    EXPECT_EQ(headings, (QStringList{"IMAGE", "BURN & USB", "TOOLS"}));
}

TEST_F(MainWindowBuild, EveryToolButtonAndMenuEntryStartsItsCommand) {
    ScriptedAnswers answers;
    // Left to right as in the toolbar, again paired by index.
    const struct {
        const char* tooltip;
        const char* command;
    } tools[] = {
        {"Up one level (Backspace)", "GoUpAsync"},
        {"Add files... (Insert)", "AddFilesAsync"},
        {"Add folder...", "AddFolderAsync"},
        {"New folder (F7)", "NewFolderAsync"},
        {"Rename (F2)", "RenameAsync"},
        {"Delete (Del)", "DeleteAsync"},
        {"Extract selected to... (Ctrl+E)", "ExtractAsync"},
    };
    const std::vector<QPushButton*>& buttons = Window().ToolButtons();
    ASSERT_EQ(buttons.size(), std::size(tools));
    for (size_t i = 0; i < buttons.size(); ++i) {
        SCOPED_TRACE(tools[i].tooltip);
        EXPECT_EQ(buttons[i]->toolTip(), tools[i].tooltip);
        EXPECT_EQ(Started([&] { buttons[i]->click(); }), QStringList{tools[i].command});
    }
    // Index 5 is Delete, which carries the warning style.
    EXPECT_EQ(buttons[5]->property("buttonClass").toString(), "danger");

    // A null text stands for a separator. The part after the tab in a text is the key shown at the
    // right of the menu entry.
    const struct {
        const char* text;
        const char* command;
    } entries[] = {
        {"Open\tEnter", "OpenSelectedAsync"},
        {"Extract to...\tCtrl+E", "ExtractAsync"},
        {nullptr, nullptr},
        {"Add files...\tInsert", "AddFilesAsync"},
        {"Add folder...", "AddFolderAsync"},
        {"New folder\tF7", "NewFolderAsync"},
        {nullptr, nullptr},
        {"Rename\tF2", "RenameAsync"},
        {"Delete\tDelete", "DeleteAsync"},
        {nullptr, nullptr},
        {"Set as BIOS boot image", "SetBootFromSelectionAsync(0)"},
        {"Set as UEFI boot image", "SetBootFromSelectionAsync(0xEF)"},
        {"Copy path", "CopyPathAsync"},
    };
    const QList<QAction*> actions = Window().ContextMenu()->actions();
    ASSERT_EQ(actions.size(), static_cast<qsizetype>(std::size(entries)));
    for (qsizetype i = 0; i < actions.size(); ++i) {
        if (!entries[i].text) {
            EXPECT_TRUE(actions[i]->isSeparator()) << i;
            continue;
        }
        SCOPED_TRACE(entries[i].text);
        EXPECT_EQ(actions[i]->text(), entries[i].text);
        // Only shown: the keys are the window's and the list's own.
        EXPECT_TRUE(actions[i]->shortcut().isEmpty());
        // trigger() acts as a click on the entry would, without opening the menu.
        EXPECT_EQ(Started([&] { actions[i]->trigger(); }), QStringList{entries[i].command});
    }
}

TEST_F(MainWindowBuild, KeysStartTheirCommandsButNotWhileATextBoxHasTheFocus) {
    ScriptedAnswers answers;
    // Some keys ignore modifiers: Ctrl+Delete still deletes and Shift+F2 still renames. The
    // letters need Ctrl, so a plain S or N and Shift+O start nothing, and Shift decides between
    // Save and Save As on Ctrl+S.
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        const char* command;  // null: nothing
    } keys[] = {
        {Qt::Key_Backspace, Qt::NoModifier, "GoUpAsync"},
        {Qt::Key_Insert, Qt::NoModifier, "AddFilesAsync"},
        {Qt::Key_Delete, Qt::ControlModifier, "DeleteAsync"},
        {Qt::Key_F2, Qt::ShiftModifier, "RenameAsync"},
        {Qt::Key_F7, Qt::NoModifier, "NewFolderAsync"},
        {Qt::Key_F9, Qt::NoModifier, "ImageInfoAsync"},
        {Qt::Key_B, Qt::ControlModifier, "BootOptionsAsync"},
        {Qt::Key_E, Qt::ControlModifier, "ExtractAsync"},
        {Qt::Key_N, Qt::ControlModifier, "NewImageAsync"},
        {Qt::Key_O, Qt::ControlModifier, "OpenImageDialogAsync"},
        {Qt::Key_S, Qt::ControlModifier, "SaveAsync(false)"},
        {Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, "SaveAsync(true)"},
        {Qt::Key_S, Qt::NoModifier, nullptr},
        {Qt::Key_N, Qt::NoModifier, nullptr},
        {Qt::Key_O, Qt::ShiftModifier, nullptr},
    };
    // The same keys mean something else in a text box, so the focus must be in the list before
    // they are sent.
    Window().FileList()->setFocus();
    for (const auto& k : keys) {
        SCOPED_TRACE(QKeySequence(k.key | k.modifiers).toString().toStdString());
        const QStringList started = Started([&] { QTest::keyClick(Window().FileList(), Qt::Key(k.key), k.modifiers); });
        // A null command expects an empty list: the key must start nothing at all.
        EXPECT_EQ(started, k.command ? QStringList{k.command} : QStringList{});
    }
    Window().VolumeLabelBox()->setFocus();
    // Even Ctrl+S is held back here, not just the editing keys.
    EXPECT_TRUE(Started([&] { QTest::keyClick(Window().VolumeLabelBox(), Qt::Key_S, Qt::ControlModifier); }).isEmpty());
    EXPECT_TRUE(Started([&] { QTest::keyClick(Window().VolumeLabelBox(), Qt::Key_Delete); }).isEmpty());
    // Enter in the file list opens what is selected.
    Window().FileList()->setFocus();
    EXPECT_EQ(Started([&] { QTest::keyClick(Window().FileList(), Qt::Key_Return); }), QStringList{"OpenSelectedAsync"});
}

TEST_F(MainWindowBuild, TheSidebarShowsTheVersionAndTheSwitchesTheirState) {
    ScriptedAnswers answers;
    QStringList texts;
    for (const auto* label : Window().SidebarBorder()->findChildren<Ui::ElidedLabel*>()) texts << label->FullText();
    EXPECT_TRUE(texts.contains("v" + MainWindow::Version() + "  \u2022  Linux")) << texts.join("|").toStdString();
    // The version has four parts separated by dots.
    EXPECT_EQ(MainWindow::Version().split('.').size(), 4);
    // The switches have room for their words, which show whole.
    const auto shownWhole = [this] {
        Settle(50);
        for (const QPushButton* button : {Window().ThemeButton(), Window().LanguageButton()})
            for (const auto* label : button->findChildren<Ui::ElidedLabel*>())
                EXPECT_EQ(label->text(), label->FullText());
    };
    // The fixture starts with the dark theme and English, and the clicks below build on that.
    EXPECT_EQ(LabelOf(Window().ThemeButton()), "Dark");
    EXPECT_EQ(LabelOf(Window().LanguageButton()), "English");
    shownWhole();
    Window().ThemeButton()->click();
    Settle();
    EXPECT_FALSE(AppTheme::IsDark());
    EXPECT_EQ(LabelOf(Window().ThemeButton()), "Light");
    shownWhole();
    Window().LanguageButton()->click();
    Settle();
    EXPECT_TRUE(L::Vietnamese());
    // The theme switch is translated too, though only the language button was clicked; the theme
    // itself stays light.
    EXPECT_EQ(LabelOf(Window().ThemeButton()), "Sáng");
    EXPECT_EQ(LabelOf(Window().LanguageButton()), "Tiếng Việt");
    shownWhole();
}

// A language switch builds the window again in the other language; the
// project, the log, the folder, what is selected and expanded, and the
// rows themselves stay (nothing is listed again).
TEST_F(MainWindowBuild, ALanguageSwitchKeepsWhatIsShownSelectedAndExpanded) {
    QVX_REQUIRE_TOOL("xorriso");
    ScriptedAnswers answers;
    // Folder a ends up with 32 entries: b, x.txt and the 30 numbered files. This is the number the
    // status text must show after the switch.
    std::vector<qvx::test::TreeItem> items = {{"a/b/c/", 0}, {"a/x.txt", 5}, {"d/", 0}};
    for (int i = 0; i < 30; ++i) items.push_back({"a/f" + std::to_string(100 + i) + ".dat", i});
    Open(MakeImage("switch", items));
    MainWindow& w = Window();
    // Ids rather than rows are kept, since the rows of the list change when a is opened.
    const int32_t a = w.ListModel().Entries().front().Id;
    ASSERT_EQ(w.ListModel().Entries().front().Name, "a");
    w.FolderTree()->setCurrentIndex(w.TreeModel().IndexOf(a));
    ASSERT_EQ(w.CurrentFolder(), a);
    // Now the first row inside a, as folders come before files.
    const int32_t b = w.ListModel().Entries().front().Id;
    w.FolderTree()->expand(w.TreeModel().IndexOf(a));
    // b can be expanded only once the model knows it, which expanding a has to bring about.
    ASSERT_TRUE(w.TreeModel().IndexOf(b).isValid());
    w.FolderTree()->expand(w.TreeModel().IndexOf(b));
    // Two rows that are not neighbours, so a selection restored as one range or as a single row
    // would be noticed.
    w.FileList()->selectionModel()->select(w.ListModel().index(3), QItemSelectionModel::Select);
    w.FileList()->selectionModel()->select(w.ListModel().index(7), QItemSelectionModel::Select);
    w.AppendLog("a line before the switch");
    Settle(100);
    // Read after the window has settled, so that any later increase must come from the switch.
    const int resets = w.FileListResets();
    const int listings = w.TreeModel().Listings();
    // Kept only to compare the address. The button may be gone after the switch, so it must not be
    // used through this pointer.
    const QPushButton* oldSave = w.SideButtons()[2];

    L::SetVietnamese(true);
    Settle(100);

    EXPECT_NE(w.SideButtons()[2], oldSave) << "the layout is built anew";
    EXPECT_EQ(w.SideButtons()[2]->toolTip(), "Lưu (Ctrl+S)");
    EXPECT_EQ(w.SectionHeaders()[0]->text(), "ẢNH ĐĨA");
    EXPECT_EQ(w.ToolButtons()[0]->toolTip(), "Lên một cấp (Backspace)");
    EXPECT_EQ(w.ContextMenu()->actions()[0]->text(), "Mở\tEnter");
    EXPECT_EQ(w.DateColumnHeader()->text(), "Ngày sửa");
    EXPECT_TRUE(w.LogBox()->toPlainText().contains("a line before the switch"));
    EXPECT_EQ(w.CurrentFolder(), a);
    // The tree's current item is checked apart from CurrentFolder, as a rebuilt view could lose it
    // while the window still remembers the folder.
    EXPECT_EQ(w.TreeModel().IdOf(w.FolderTree()->currentIndex()), a);
    EXPECT_TRUE(w.FolderTree()->isExpanded(w.TreeModel().IndexOf(a)));
    EXPECT_TRUE(w.FolderTree()->isExpanded(w.TreeModel().IndexOf(b)));
    std::vector<int32_t> selected;
    for (const auto& entry : w.Selected()) selected.push_back(entry.Id);
    // The expected ids are read from rows 3 and 7 after the switch, so both the rows and the
    // selection must have stayed in place.
    EXPECT_EQ(selected, (std::vector<int32_t>{w.ListModel().At(3)->Id, w.ListModel().At(7)->Id}));
    // Equal counters mean the models were kept and only the views rebuilt; filling them again
    // would raise one of them.
    EXPECT_EQ(w.FileListResets(), resets);
    EXPECT_EQ(w.TreeModel().Listings(), listings);
    EXPECT_EQ(w.StatusText()->FullText(), "\u2022  32 mục");
    EXPECT_EQ(w.BreadcrumbText()->FullText(), "\\a");
    // The choice is written to the settings at once, not only when the window closes.
    EXPECT_TRUE(qvx::test::ReadSettings().find("Language=vi") != std::string::npos) << qvx::test::ReadSettings();
}

// What the window does once it is up: the start line, then the image named
// on the command line, through the runner.
TEST_F(MainWindowBuild, OnceOpenedItLogsTheStartLineThenOpensTheStartupImage) {
    QVX_REQUIRE_TOOL("xorriso");
    ScriptedAnswers answers;
    const auto image = MakeImage("startup", {{"given.txt", 4}});
    MainWindow& w = Window();
    // The suffix depends on the rights the test itself runs with, so the expected text asks the
    // same library function.
    const QString started = QStringLiteral("Quorvantilexis started \u2014 Linux") +
                            (qvx_is_admin() != 0 ? QStringLiteral(" (Administrator)") : QString());
    ASSERT_TRUE(w.LogText().endsWith(started)) << w.LogText().toStdString();
    // The fixture has already opened the window and logged a start line. Clearing the log makes
    // the first line below come from the next call.
    w.Log().Clear();
    // Opened logs its line and hands the image to the runner, and Started waits until that is
    // done.
    const QStringList names = Started([&] { w.Opened(qvx::test::ToQ(image)); });
    Settle(50);
    EXPECT_TRUE(names.isEmpty()) << "the open runs in the runner without a command name";
    const QStringList lines = w.Log().Lines();
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith(started)) << lines[0].toStdString();
    EXPECT_TRUE(lines.join("\n").contains("startup.iso: ISO")) << lines.join("\n").toStdString();
    EXPECT_EQ(w.CurrentImagePath(), qvx::test::ToQ(image));
    ASSERT_EQ(w.ListModel().rowCount(), 1);
    EXPECT_EQ(w.ListModel().At(0)->Name, "given.txt");
    EXPECT_EQ(w.windowTitle(), "startup.iso \u2014 Quorvantilexis v" + MainWindow::Version());

    // An image that cannot be opened is an "Error" box; the window stays.
    answers.Answer(AskKind::Info, "Error", 0);
    w.Opened(qvx::test::ToQ(tmp / "missing.iso"));
    ASSERT_TRUE(answers.WaitUntilUsed());
    // The image opened before stays current when the next one fails.
    EXPECT_EQ(w.CurrentImagePath(), qvx::test::ToQ(image));
    EXPECT_TRUE(w.LogText().contains("Error: ")) << w.LogText().toStdString();
}

TEST_F(MainWindowBuild, TheLabelBoxTakesAtMost32UnitsButKeepsALongerLabelAsItIs) {
    QVX_REQUIRE_TOOL("mkudffs");
    ScriptedAnswers answers;
    MainWindow& w = Window();
    LabelBox* box = w.VolumeLabelBox();
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, QString(40, 'A'));
    // 40 keys were sent and the last 8 are refused.
    EXPECT_EQ(box->text(), QString(32, 'A'));
    // Enter commits the text to the project and then moves the focus away.
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(w.Project().GetInfo().Label, QString(32, 'A'));
    EXPECT_EQ(QApplication::focusWidget(), w.FileList()) << "Enter leaves the focus in the file list";

    // A UDF label may be longer than the box lets one type; it is shown
    // whole, and committing it as it stands changes nothing.
    const std::string longLabel = "A LABEL OF FORTY UNITS READ FROM A DISC";
    // The text is 39 units long and the exclamation mark makes it 40, well over the 32 that can be
    // typed.
    ASSERT_TRUE(qvx::test::make_udf_image(tmp / "long.udf", 512, longLabel + "!"));
    Open(tmp / "long.udf");
    ASSERT_EQ(w.Project().GetInfo().Label.toStdString(), longLabel + "!");
    EXPECT_EQ(box->text().toStdString(), longLabel + "!");
    box->setFocus();
    // Puts the cursor at the end without selecting, so the next key would append instead of
    // replacing the label.
    box->end(false);
    QTest::keyClick(box, Qt::Key_X);
    EXPECT_EQ(box->text().toStdString(), longLabel + "!") << "no typing past 32 units";
    // Losing the focus commits the box. Modified must stay false, or merely visiting the box would
    // mark a freshly opened image as changed.
    w.FileList()->setFocus();
    EXPECT_FALSE(w.Project().GetInfo().Modified);
    box->setFocus();
    box->end(false);
    // From 40 to 39 units: still over the limit, yet allowed because the text gets shorter.
    QTest::keyClick(box, Qt::Key_Backspace);
    EXPECT_EQ(box->text().toStdString(), longLabel) << "shortening is fine";
    // At 39 units a new character is refused, although the box held 40 a moment ago.
    QTest::keyClick(box, Qt::Key_Y);
    EXPECT_EQ(box->text().toStdString(), longLabel) << "and stays short";
}

TEST_F(MainWindowBuild, TheDropOverlayIsHiddenAndDeafUntilFilesAreDraggedIn) {
    ScriptedAnswers answers;
    MainWindow& w = Window();
    QWidget* overlay = w.DropOverlay();
    EXPECT_FALSE(overlay->isVisible());
    // The overlay covers the whole central widget, so without this attribute it would take the
    // mouse from everything beneath it.
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(overlay->geometry(), w.centralWidget()->rect());

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(qvx::test::ToQ(tmp / "a.txt"))});
    // sendEvent delivers at once, so the result can be checked on the next line without waiting.
    QDragEnterEvent enter(QPoint(400, 300), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    EXPECT_TRUE(overlay->isVisible());
    QDragLeaveEvent leave;
    QApplication::sendEvent(&w, &leave);
    EXPECT_FALSE(overlay->isVisible());

    // No URLs in the data, so the window must leave the event alone and keep the overlay hidden.
    QMimeData text;
    text.setText("just text");
    QDragEnterEvent textEnter(QPoint(400, 300), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &textEnter);
    EXPECT_FALSE(textEnter.isAccepted());
    EXPECT_FALSE(overlay->isVisible());

    // The label box and the log would take a dropped file's path as text;
    // a drag over them reaches the window.
    for (QWidget* box : std::initializer_list<QWidget*>{w.VolumeLabelBox(), w.LogBox()->viewport()}) {
        QDragEnterEvent over(QPoint(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        // Qt passes a drag enter up the parents until it meets a widget that accepts drops. This
        // works only while the boxes themselves have acceptDrops off.
        QApplication::sendEvent(box, &over);
        EXPECT_TRUE(over.isAccepted());
        EXPECT_TRUE(overlay->isVisible());
        // Hides the overlay again, so the second round has to show it anew.
        QApplication::sendEvent(&w, &leave);
    }
    EXPECT_FALSE(w.VolumeLabelBox()->acceptDrops());
    EXPECT_FALSE(w.LogBox()->acceptDrops());
    EXPECT_FALSE(w.LogBox()->viewport()->acceptDrops());
}

TEST_F(MainWindowBuild, ADroppedImageAsksWhetherToOpenOrAdd) {
    QVX_REQUIRE_TOOL("xorriso");
    const auto image = MakeImage("dropped", {{"inside.txt", 3}});
    const auto renamed = tmp / "DROPPED.ISO";
    // An upper-case extension, which must still be recognised as an image.
    std::filesystem::rename(image, renamed);
    ScriptedAnswers answers;
    // Answers the question that mentions this name with button 0, "Open image" in the list checked
    // below.
    answers.Answer(AskKind::Question, "DROPPED.ISO", 0);
    MainWindow& w = Window();
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(qvx::test::ToQ(renamed))});
    // As a drag ends: it enters, then drops.
    QDragEnterEvent enter(QPoint(400, 300), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &enter);
    ASSERT_TRUE(w.DropOverlay()->isVisible());
    QDropEvent drop(QPointF(400, 300), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &drop);
    // The drop itself has to hide the overlay, since no leave event follows it.
    EXPECT_FALSE(w.DropOverlay()->isVisible());
    // The question comes up only after the drop event has returned, so the test has to wait for
    // it.
    ASSERT_TRUE(answers.WaitUntilUsed());
    Settle(50);
    EXPECT_EQ(answers.Asks()[0].message, "Open this image, or add the file into the current image?");
    EXPECT_EQ(answers.Asks()[0].buttons, (QStringList{"Open image", "Add as file", "Cancel"}));
    // Together with the single row inside.txt this shows that the image was opened and not added
    // as a file.
    EXPECT_EQ(w.CurrentImagePath(), qvx::test::ToQ(renamed));
    ASSERT_EQ(w.ListModel().rowCount(), 1);
    EXPECT_EQ(w.ListModel().At(0)->Name, "inside.txt");
}

}  // namespace
