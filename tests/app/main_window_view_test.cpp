// Filling the main window: a new image's information, the capacity bar,
// the title, file rows, the tree's lazy listing, navigation, what edits
// keep, the status line, the volume label and the activity log.
#include "app/main_window.h"

#include "app/core/iso_core.h"
#include "app/file_list_model.h"
#include "app/file_row_delegate.h"
#include "app/folder_tree_model.h"
#include "app/label_box.h"
#include "app/log_store.h"
#include "app/dialogs/progress_dialog.h"
#include "app/theme.h"
#include "app/ui/elided_label.h"
#include "app/ui/fmt.h"
#include "app/ui/language.h"
#include "tests/support/app/main_window_fixture.h"
#include "tests/support/app/qt_path.h"
#include "tests/support/app/scripted_answers.h"
#include "tests/support/peer_tools.h"

#include "qvx.h"

#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QPushButton>
#include <QTextCursor>
#include <QTimer>
#include <QTreeView>
#include <QWindow>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace Quorvantilexis;
using Entry = Core::IsoProject::Entry;
using qvx::test::MainWindowTest;
using qvx::test::ScriptedAnswers;

// The id of the project's root folder, used as a parent for new folders and as the folder the
// window returns to.
constexpr int32_t kRoot = 1;

// Fixture for tests that change the project or the widgets and then read back what the window
// shows. Where a test goes to the engine directly, the window has not been told, and the test
// calls the refresh itself.
class MainWindowView : public MainWindowTest {
protected:
    // Creates the folder through the project's handle, past the window's own commands, so its
    // views stay as they were until AfterTreeChange().
    static int32_t NewFolder(MainWindow& w, int32_t parent, const QString& name) {
        return Core::IsoCore::Check(qvx_project_new_folder(w.Project().Handle(), parent, Core::Native::Text(name)));
    }
};

TEST_F(MainWindowView, ANewImageShowsTheEngineDefaultsAndTheTitle) {
    ScriptedAnswers answers;
    MainWindow& w = Window();
    EXPECT_EQ(w.TreeModel().data(w.TreeModel().RootIndex(), Qt::DisplayRole).toString(), "NEW_VOLUME");
    EXPECT_EQ(w.VolumeLabelBox()->text(), "NEW_VOLUME");
    EXPECT_EQ(w.FormatText()->text(), "Format: New image");
    EXPECT_EQ(w.FileSystemText()->text(), "ISO9660 + Joliet + UDF");
    EXPECT_EQ(w.CountText()->text(), "0 files, 0 folders");
    EXPECT_EQ(w.BootText()->text(), "Not bootable");
    EXPECT_EQ(w.BootText()->property("bootColour").value<QColor>(), AppTheme::WarningColor);
    EXPECT_EQ(w.windowTitle(), "New image \u2014 Quorvantilexis v" + MainWindow::Version());
    EXPECT_EQ(w.BreadcrumbText()->FullText(), "\\");
    EXPECT_EQ(w.StatusText()->FullText(), "\u2022  0 items");
    EXPECT_TRUE(w.CapacityText()->FullText().startsWith("Image size: ")) << w.CapacityText()->FullText().toStdString();

    // An empty label shows as such in the tree; a change marks the title.
    w.Project().SetLabel(QString());
    // SetLabel changes only the project, so the tree and the information are refreshed by hand
    // before they are read.
    w.RebuildTree();
    w.RefreshInfo();
    EXPECT_EQ(w.TreeModel().data(w.TreeModel().RootIndex(), Qt::DisplayRole).toString(), "(no label)");
    EXPECT_TRUE(w.windowTitle().startsWith("\u25CF New image")) << w.windowTitle().toStdString();
}

TEST_F(MainWindowView, TheCapacityBarPicksTheSmallestMediumThatHoldsTheImage) {
    const struct {
        int64_t size;
        const char* medium;
        int percent;
        bool warning;
    } cases[] = {
        {0, "CD 700 MB", 0, false},
        {737280000, "CD 700 MB", 100, true},
        {737280001, "DVD 4.7 GB", 16, false},
        {700000000, "CD 700 MB", 95, false},  // 94.94 %: not above 0.95
        {705000000, "CD 700 MB", 96, true},
        {100103356416LL, "BD XL 100 GB", 100, true},
        {200000000000LL, "BD XL 100 GB", 100, true},
    };
    // The size limit is inclusive: 737280000 bytes still fit the CD, one more moves to the DVD at
    // 16 %. The percentage is rounded, while the warning uses the exact share: 700000000 is 94.94
    // %, shown as 95 without a warning, and 705000000 is 95.62 %, shown as 96 with one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const CapacityView view = CapacityFor(c.size);
        EXPECT_EQ(view.medium, c.medium);
        EXPECT_EQ(view.percent, c.percent);
        EXPECT_EQ(view.warning, c.warning);
        // 200000000000 bytes fit no medium in the table; the largest is named and the share is
        // capped, so the bar cannot grow past its track.
        EXPECT_LE(view.ratio, 1.0);
    }
    // The bar in the window follows the share of its track.
    ScriptedAnswers answers;
    MainWindow& w = Window();
    const int track = w.CapacityTrack()->width();
    // A track that has not been laid out would make the width comparison below say nothing.
    ASSERT_GT(track, 100);
    const CapacityView view = CapacityFor(w.EstimatedSize());
    // The cast drops the fraction of a pixel, and the window has to round the same way for the
    // widths to agree.
    EXPECT_EQ(w.CapacityFill()->width(), static_cast<int>(track * view.ratio));
    EXPECT_EQ(w.CapacityFill()->property("fillColour").value<QColor>(), AppTheme::AccentColor);
    EXPECT_EQ(w.CapacityText()->FullText(), "Image size: " + Ui::Fmt::Size(w.EstimatedSize()) +
                                                "  \u2022  fits on CD 700 MB (" + QString::number(view.percent) + "%)");
}

TEST_F(MainWindowView, FileRowsShowOriginSizeAndHiddenAndKeepNamesPlain) {
    Entry folder;
    folder.IsFolder = true;
    folder.Children = 3;
    folder.Name = "Docs";
    Entry fromDisk;
    fromDisk.Origin = 1;
    // 1536 is one and a half times 1024, which shows as "1.50 KB" in the table.
    fromDisk.Size = 1536;
    fromDisk.Name = "<b>x</b>";
    Entry fromImage;
    fromImage.Origin = 0;
    fromImage.Size = 0;
    fromImage.Hidden = true;
    fromImage.Name = "hidden & shown";
    // Each row points to one of the entries above and gives what the list should show: an origin
    // of 1 brings the success colour and the "Added from disk" note, and Hidden lowers the opacity
    // to 0.6.
    const struct {
        const Entry* entry;
        QColor icon;
        double opacity;
        const char* size;
        const char* tooltip;
    } rows[] = {
        {&folder, AppTheme::WarningColor, 1.0, "3 items", "Docs"},
        {&fromDisk, AppTheme::SuccessColor, 1.0, "1.50 KB", "<b>x</b> \u2014 Added from disk (not saved yet)"},
        {&fromImage, AppTheme::AccentColor, 0.6, "0 B", "hidden & shown"},
    };
    FileListModel model;
    model.SetEntries(kRoot, {folder, fromDisk, fromImage});
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(rows[i].entry->Name.toStdString());
        EXPECT_EQ(FileRowDelegate::IconColour(*rows[i].entry), rows[i].icon);
        EXPECT_EQ(FileRowDelegate::NameOpacity(*rows[i].entry), rows[i].opacity);
        EXPECT_EQ(FileRowDelegate::SizeText(*rows[i].entry), rows[i].size);
        // ToolTipOf returns the plain text; the escaping is added only where the model hands the
        // tip to Qt, as checked below.
        EXPECT_EQ(FileListModel::ToolTipOf(*rows[i].entry), rows[i].tooltip);
        EXPECT_EQ(model.data(model.index(i), Qt::DisplayRole).toString(), rows[i].entry->Name);
    }
    // Tool tips are markup to Qt: the name goes in escaped, so "<b>x</b>"
    // reads as written instead of a bold x.
    const QString tip = model.data(model.index(1), Qt::ToolTipRole).toString();
    EXPECT_TRUE(tip.contains("&lt;b&gt;x&lt;/b&gt;")) << tip.toStdString();
    EXPECT_FALSE(tip.contains("<b>")) << tip.toStdString();
}

TEST_F(MainWindowView, TitlesShowBracketedStarsAsWritten) {
    QVX_REQUIRE_TOOL("xorriso");
    ScriptedAnswers answers;
    const auto image = MakeImage("plain", {{"a.txt", 1}});
    const auto odd = tmp / "odd[*]name.iso";
    // The image is built under a plain name and renamed afterwards, so only opening it has to deal
    // with the brackets.
    std::filesystem::rename(image, odd);
    Open(odd);
    // Qt takes "[*]" in a window title as the place of its modified mark and shows a doubled one
    // as written.
    EXPECT_EQ(EscapedWindowTitle("a[*]b"), "a[*][*]b");
    ASSERT_NE(Window().windowHandle(), nullptr);
    // windowTitle() would return the doubled form as it was set; the native window holds the text
    // the user sees, and it exists only once the window has been created, hence the check above.
    EXPECT_EQ(Window().windowHandle()->title(), "odd[*]name.iso \u2014 Quorvantilexis v" + MainWindow::Version());
}

TEST_F(MainWindowView, NavigationByTreeListAndUp) {
    QVX_REQUIRE_TOOL("xorriso");
    ScriptedAnswers answers;
    Open(MakeImage("nav", {{"one/two/three.txt", 3}, {"one/file.bin", 10}, {"top.txt", 2}}));
    MainWindow& w = Window();
    // The root holds the folder "one" and the file "top.txt"; the folder is in row 0.
    ASSERT_EQ(w.ListModel().rowCount(), 2);
    const int32_t one = w.ListModel().At(0)->Id;
    EXPECT_EQ(w.BreadcrumbText()->FullText(), "\\");

    // Open in the list goes into a folder and selects it in the tree.
    w.FileList()->setCurrentIndex(w.ListModel().index(0));
    w.OpenSelectedAsync();
    // Read straight after the call, so going into a folder must be finished when
    // OpenSelectedAsync() returns.
    EXPECT_EQ(w.CurrentFolder(), one);
    EXPECT_EQ(w.TreeModel().IdOf(w.FolderTree()->currentIndex()), one);
    EXPECT_EQ(w.BreadcrumbText()->FullText(), "\\one");
    EXPECT_EQ(w.StatusText()->FullText(), "\u2022  2 items");
    const int32_t two = w.ListModel().At(0)->Id;

    // Selecting in the tree changes the folder; Up goes back; Up at the
    // root does nothing.
    w.SelectTreeNode(two);
    EXPECT_EQ(w.CurrentFolder(), one) << "a selection the view makes itself is not a choice";
    // Going to the root first matters: SelectTreeNode has already made two the current index, and
    // setting an index that is already current is no change and sends no signal.
    w.FolderTree()->setCurrentIndex(w.TreeModel().RootIndex());
    EXPECT_EQ(w.CurrentFolder(), kRoot);
    w.FolderTree()->setCurrentIndex(w.TreeModel().IndexOf(two));
    EXPECT_EQ(w.CurrentFolder(), two);
    EXPECT_EQ(w.BreadcrumbText()->FullText(), "\\one\\two");
    w.GoUpAsync();
    EXPECT_EQ(w.CurrentFolder(), one);
    w.GoUpAsync();
    EXPECT_EQ(w.CurrentFolder(), kRoot);
    w.GoUpAsync();
    EXPECT_EQ(w.CurrentFolder(), kRoot);
    EXPECT_EQ(w.TreeModel().IdOf(w.FolderTree()->currentIndex()), kRoot);
}

// Edits refresh the view in place: the rows still there stay selected, the
// first visible row stays on top, and the open folders stay open.
TEST_F(MainWindowView, AnEditKeepsSelectionScrollAndOpenFolders) {
    QVX_REQUIRE_TOOL("xorriso");
    ScriptedAnswers answers;
    // The folder "sub" takes row 0 and the files f1000 to f1199 rows 1 to 200, so row 120 is
    // f1119.
    std::vector<qvx::test::TreeItem> items = {{"sub/inner/", 0}};
    for (int i = 0; i < 200; ++i) items.push_back({"f" + std::to_string(1000 + i) + ".txt", 1});
    Open(MakeImage("many", items));
    MainWindow& w = Window();
    const QModelIndex sub = w.TreeModel().ChildWithId(w.TreeModel().RootIndex(), w.ListModel().At(0)->Id);
    w.FolderTree()->expand(sub);
    w.FileList()->scrollTo(w.ListModel().index(100), QAbstractItemView::PositionAtTop);
    // Ids are kept instead of rows because the edits shift the rows; the point (1, 1) lies in the
    // first visible row.
    const int32_t top = w.ListModel().At(w.FileList()->indexAt(QPoint(1, 1)).row())->Id;
    for (int row : {150, 101, 120})
        w.FileList()->selectionModel()->select(w.ListModel().index(row), QItemSelectionModel::Select);
    // One of the three selected rows is deleted, so two should stay selected.
    const int32_t deleted = w.ListModel().At(120)->Id;
    ASSERT_EQ(qvx_project_delete(w.Project().Handle(), deleted), 0);
    // "added" sorts before "sub" and pushes it to row 1, and the rows down to the deleted one move
    // by one as well.
    NewFolder(w, kRoot, "added");

    w.AfterTreeChange();

    std::vector<int32_t> selected;
    for (const Entry& entry : w.Selected()) selected.push_back(entry.Id);
    ASSERT_EQ(selected.size(), 2u);
    EXPECT_LT(w.ListModel().RowOf(selected[0]), w.ListModel().RowOf(selected[1])) << "in list order";
    EXPECT_EQ(w.ListModel().At(w.FileList()->indexAt(QPoint(1, 1)).row())->Id, top);
    // Looked up again by id, since the index taken before the refresh may no longer be valid.
    EXPECT_TRUE(w.FolderTree()->isExpanded(w.TreeModel().IndexOf(w.ListModel().At(1)->Id)));
    // 199 files and two folders are left.
    EXPECT_EQ(w.StatusText()->FullText(), "\u2022  201 items");
}

TEST_F(MainWindowView, SelectedIsInListOrderWhateverTheOrderOfClicks) {
    QVX_REQUIRE_TOOL("xorriso");
    ScriptedAnswers answers;
    Open(MakeImage("order", {{"a", 1}, {"b", 1}, {"c", 1}, {"d", 1}, {"e", 1}}));
    MainWindow& w = Window();
    // The clicks pick d, a, e and b in that order; c is left out so that a result with all the
    // rows would fail.
    for (int row : {3, 0, 4, 1})
        w.FileList()->selectionModel()->select(w.ListModel().index(row), QItemSelectionModel::Select);
    QStringList names;
    for (const Entry& entry : w.Selected()) names << entry.Name;
    EXPECT_EQ(names, (QStringList{"a", "b", "d", "e"}));
}

TEST_F(MainWindowView, AFailedListingKeepsItsMessageInTheStatusLine) {
    ScriptedAnswers answers;
    MainWindow& w = Window();
    // A project that answers nothing: every call fails with "Invalid argument."
    w.Project().Dispose();
    // The failure has to end up in the status line: an exception leaving this call would fail the
    // test.
    w.RefreshFiles();
    EXPECT_EQ(w.StatusText()->FullText(), "\u2022  Invalid argument.");
    EXPECT_EQ(w.BreadcrumbText()->FullText(), "\\");
    // The list is emptied, so the rows of the last good listing do not stand beside the error.
    EXPECT_EQ(w.ListModel().rowCount(), 0);
    w.RefreshInfo();
    // Refreshing the information fails too and must not replace the message with an item count.
    EXPECT_EQ(w.StatusText()->FullText(), "\u2022  Invalid argument.");
    // Applying a label to the disposed project must not throw either; the next call shows that the
    // status line still takes new text.
    w.ApplyLabel();
    w.SetStatus("x");
    EXPECT_EQ(w.StatusText()->FullText(), "\u2022  x");
}

TEST_F(MainWindowView, TheLabelIsCommittedOnceAndNeverOverwrittenWhileTyped) {
    ScriptedAnswers answers;
    MainWindow& w = Window();
    LabelBox* box = w.VolumeLabelBox();
    box->setFocus();
    // ApplyLabel trims the text before comparing it, so this equals the current label and is not
    // an edit.
    box->setText("  NEW_VOLUME ");
    w.ApplyLabel();
    EXPECT_FALSE(w.Project().GetInfo().Modified) << "the same label after trimming changes nothing";
    box->setText("TYPING");
    w.RefreshInfo();
    EXPECT_EQ(box->text(), "TYPING") << "a label being typed stays";
    // ApplyLabel is not called here: losing the focus alone has to commit the text and refresh the
    // tree and the title.
    w.FileList()->setFocus();  // leaving the box commits it
    EXPECT_EQ(w.Project().GetInfo().Label, "TYPING");
    EXPECT_EQ(w.TreeModel().data(w.TreeModel().RootIndex(), Qt::DisplayRole).toString(), "TYPING");
    EXPECT_TRUE(w.windowTitle().startsWith("\u25CF "));
}

// The tree asks the engine only for folders being expanded, and never
// while a job holds the project; whether a folder has an expander comes
// from its parent's listing.
TEST_F(MainWindowView, TheTreeListsOnlyWhatIsExpandedAndNothingDuringAJob) {
    QVX_REQUIRE_TOOL("xorriso");
    ScriptedAnswers answers;
    // a and b hold folders, c only a file and d nothing, so only the first two should have an
    // expander.
    Open(MakeImage("lazy", {{"a/a1/a2/", 0}, {"b/b1/", 0}, {"c/file", 1}, {"d/", 0}}));
    MainWindow& w = Window();
    FolderTreeModel& tree = w.TreeModel();
    const QModelIndex root = tree.RootIndex();
    ASSERT_EQ(tree.rowCount(root), 4);
    // The count after opening is the base for the later checks, which look at the difference and
    // not at how many listings the opening took.
    const int listed = tree.Listings();
    const QModelIndex a = tree.index(0, 0, root), b = tree.index(1, 0, root), c = tree.index(2, 0, root);
    EXPECT_TRUE(tree.hasChildren(a));
    EXPECT_TRUE(tree.hasChildren(b));
    EXPECT_FALSE(tree.hasChildren(c)) << "files only: no expander";
    EXPECT_FALSE(tree.IsLoaded(a));

    // While a job runs, an expansion does not reach the engine.
    std::atomic<bool> release{false};
    // Stays -1 if the timer never runs, which the comparison after the job would catch.
    int duringJob = -1;
    // The timer fires in the event loop that runs while the job is under way. It tries the
    // expansion, notes the count, and only then releases the worker, so the attempt surely falls
    // within the job.
    QTimer::singleShot(50, &w, [&] {
        w.FolderTree()->expand(a);
        duringJob = tree.Listings();
        release = true;
    });
    // The worker waits for release and the lambdas refer to locals, so this call has to return
    // only after the job has ended.
    ProgressDialog::RunAsync(&w, "Job", [&](const ProgressDialog::Sink&) {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return 0;
    });
    EXPECT_EQ(duringJob, listed);
    EXPECT_FALSE(tree.IsLoaded(a));

    // Collapsed first so that the next expand is a real change even if the view noted the refused
    // one as open.
    w.FolderTree()->collapse(a);
    w.FolderTree()->expand(a);
    EXPECT_EQ(tree.Listings(), listed + 1);
    EXPECT_TRUE(tree.IsLoaded(a));
    EXPECT_FALSE(tree.IsLoaded(b));
    w.FolderTree()->expand(a);
    EXPECT_EQ(tree.Listings(), listed + 1) << "a folder is listed once";
}

TEST(FolderTreeModelCounting, AListerSeesOnlyTheFoldersThatAreExpanded) {
    QStringList asked;
    bool held = false;
    FolderTreeModel model(
        [&](int32_t folder) {
            asked << QString::number(folder);
            std::vector<Entry> children;
            for (int i = 0; i < 3; ++i) {
                Entry e;
                // Ids show who was asked for: the root, 1, has the children 10, 11 and 12, and
                // listing 10 would give 100 to 102. Only the first child of a folder claims to
                // hold folders.
                e.Id = folder * 10 + i;
                e.IsFolder = true;
                e.HasFolders = i == 0;
                e.Name = QString::number(e.Id);
                children.push_back(e);
            }
            return children;
        },
        [&] { return held; });
    // Resetting the model only sets the root row; its children are asked for at the first
    // fetchMore.
    model.Reset("root", true);
    EXPECT_TRUE(asked.isEmpty());
    model.fetchMore(model.RootIndex());
    EXPECT_EQ(asked, QStringList{"1"});
    const QModelIndex first = model.index(0, 0, model.RootIndex());
    const QModelIndex second = model.index(1, 0, model.RootIndex());
    EXPECT_TRUE(model.canFetchMore(first));
    EXPECT_FALSE(model.canFetchMore(second)) << "no folder inside: nothing to list";
    held = true;
    EXPECT_FALSE(model.canFetchMore(first));
    // While held, a direct Load is refused as well and the lister is not called: the list of
    // requests further down has just "1" before "10".
    EXPECT_FALSE(model.Load(first));
    held = false;
    model.fetchMore(first);
    EXPECT_EQ(asked, (QStringList{"1", "10"}));
    // A loaded folder is not listed again, even when fetchMore is called directly.
    model.fetchMore(first);
    EXPECT_EQ(asked, (QStringList{"1", "10"}));
}

// The newest line stays in view as lines come, the first ones included,
// until the user scrolls back; then the box stays where the user put it.
TEST_F(MainWindowView, TheLogFollowsItsNewestLineUntilTheUserScrollsBack) {
    MainWindow& w = Window();
    QScrollBar* bar = w.LogBox()->verticalScrollBar();
    // The check on maximum matters: with too few lines to scroll, value and maximum are both 0 and
    // would look like the end.
    const auto atEnd = [&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); };
    for (int i = 1; i <= 12; ++i) {
        w.AppendLog(QStringLiteral("line %1").arg(i));
        // Only each fourth line is given 30 ms, so lines arrive both in groups and after the box
        // has caught up.
        Settle(i % 4 == 0 ? 30 : 0);
    }
    Settle(100);
    EXPECT_TRUE(atEnd()) << bar->value() << " of " << bar->maximum();
    // The box grows and shrinks with the window; the newest line stays.
    for (const auto& [width, height] : {std::pair{900, 600}, std::pair{1200, 780}, std::pair{900, 600}}) {
        w.resize(width, height);
        Settle(120);
        EXPECT_TRUE(atEnd()) << width << " x " << height << ": " << bar->value() << " of " << bar->maximum();
    }

    bar->setValue(0);
    for (int i = 1; i <= 5; ++i) w.AppendLog(QStringLiteral("more %1").arg(i));
    Settle(100);
    EXPECT_EQ(bar->value(), 0) << "a user reading older lines is not moved";

    // Returning to the end turns the following on again, as the next line shows.
    bar->setValue(bar->maximum());
    w.AppendLog("last");
    Settle(100);
    EXPECT_TRUE(atEnd());
    EXPECT_TRUE(w.LogBox()->toPlainText().endsWith("] last"));

    // A language switch builds the box anew from the kept lines.
    L::SetVietnamese(true);
    Settle(150);
    // Fetched again because the old pointer belongs to the box that was replaced.
    bar = w.LogBox()->verticalScrollBar();
    EXPECT_TRUE(atEnd()) << "rebuilt: " << bar->value() << " of " << bar->maximum();
}

// 450 lines from a worker in one burst: the log keeps the last 400 and the
// box is refreshed a few times, not 450; what the user selected stays.
TEST_F(MainWindowView, ABurstOfLogLinesKeepsTheLast400WithFewRefreshes) {
    ScriptedAnswers answers;
    MainWindow& w = Window();
    Settle(100);
    QPlainTextEdit* box = w.LogBox();
    QTextCursor cursor(box->document());
    // Selects seven characters inside the one line the log holds at the start.
    cursor.setPosition(1);
    cursor.setPosition(8, QTextCursor::KeepAnchor);
    box->setTextCursor(cursor);
    const QString selectedBefore = box->textCursor().selectedText();
    ASSERT_FALSE(selectedBefore.isEmpty());
    for (int i = 1; i <= 50; ++i) w.AppendLog(QStringLiteral("early %1").arg(i));
    Settle(200);
    // The line that was there and the 50 new ones.
    EXPECT_EQ(box->blockCount(), 51);
    EXPECT_EQ(box->textCursor().selectedText(), selectedBefore) << "lines arriving keep what the user selected";

    const int refreshes = w.Log().RefreshCount();
    // AppendLog is called off the UI thread here. The join holds up the UI thread until all lines
    // are in, so the box can catch up only in the Settle that follows.
    std::thread worker([&] {
        for (int i = 1; i <= 450; ++i) w.AppendLog(QStringLiteral("line %1").arg(i));
    });
    worker.join();
    Settle(300);

    const QStringList lines = w.Log().Lines();
    ASSERT_EQ(lines.size(), 400);
    EXPECT_TRUE(lines.front().endsWith("] line 51")) << lines.front().toStdString();
    EXPECT_TRUE(lines.back().endsWith("] line 450"));
    EXPECT_TRUE(lines.back().startsWith("[")) << "each line starts with the time of day";
    // The upper bound shows that lines are gathered into few refreshes, the lower one that the
    // burst reached the box at all.
    EXPECT_LE(w.Log().RefreshCount() - refreshes, 3);
    EXPECT_GE(w.Log().RefreshCount() - refreshes, 1);
    EXPECT_EQ(box->blockCount(), 400);
    EXPECT_TRUE(box->toPlainText().endsWith("] line 450"));
    // The box and the kept lines must agree after the trimming; LogText() holds the same lines
    // joined with "\r\n".
    EXPECT_EQ(box->toPlainText(), lines.join("\n"));
    EXPECT_EQ(w.LogText(), lines.join("\r\n"));

    // Clear empties both; the box then takes only new lines.
    QPushButton* clear = w.ClearLogButton();
    clear->click();
    EXPECT_TRUE(w.Log().Lines().isEmpty());
    EXPECT_TRUE(box->toPlainText().isEmpty());
    w.AppendLog("after");
    Settle(150);
    EXPECT_TRUE(box->toPlainText().endsWith("] after"));
    // An empty box already has one block, so a count of 1 means the new line filled it and left no
    // blank line above.
    EXPECT_EQ(box->blockCount(), 1);
}

TEST_F(MainWindowView, EngineLogLinesFromAnOpenReachTheLog) {
    QVX_REQUIRE_TOOL("xorriso");
    ScriptedAnswers answers;
    Open(MakeImage("logged", {{"x", 1}}));
    // The box is refreshed with a delay, so it gets time to catch up before both the kept text and
    // the box are read.
    Settle(150);
    EXPECT_TRUE(Window().LogText().contains("logged.iso: ISO")) << Window().LogText().toStdString();
    EXPECT_TRUE(Window().LogBox()->toPlainText().contains("logged.iso: ISO"));
}

}  // namespace
