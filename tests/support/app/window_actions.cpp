/*
 * Drives the main window as a user would, by selecting, pressing keys, dropping files and finding
 * menu entries, and turns its contents into plain strings for comparison. Actions that queue work
 * end in RunCommands, so its effects can show before the test looks. WindowCommandsTest adds a
 * temporary folder of its own to the window fixture.
 */
#include "tests/support/app/window_actions.h"

#include "app/file_list_model.h"
#include "app/temp_folder.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace qvx::test {

using Quorvantilexis::MainWindow;
using Quorvantilexis::Core::IsoProject;

// The base goes first, since its set-up comes before tmp is used here. TMPDIR is switched before
// Remove, so what the program creates afterwards starts from the test's own folder.
void WindowCommandsTest::SetUp() {
    MainWindowTest::SetUp();
    savedTmp_ = qgetenv("TMPDIR");
    std::filesystem::create_directories(tmp / "temp");
    qputenv("TMPDIR", QByteArray::fromStdString((tmp / "temp").string()));
    Quorvantilexis::TempFolder::Remove();
}

void WindowCommandsTest::TearDown() {
    // The window is destroyed first, so it is no longer using the temporary folder when that is
    // removed.
    MainWindowTest::TearDown();
    Quorvantilexis::TempFolder::Remove();
    // qgetenv gives a null array for a variable that was not set; restoring that as an empty value
    // would not be the same as having none.
    if (savedTmp_.isNull()) {
        qunsetenv("TMPDIR");
    } else {
        qputenv("TMPDIR", savedTmp_);
    }
}

QStringList EntryNames(MainWindow& window) {
    QStringList names;
    for (const IsoProject::Entry& entry : window.ListModel().Entries()) names << entry.Name;
    return names;
}

void SelectEntries(MainWindow& window, const QStringList& names) {
    QListView* list = window.FileList();
    // The names replace the old selection, so an empty list leaves nothing selected.
    list->selectionModel()->clearSelection();
    for (const QString& name : names) {
        const auto& entries = window.ListModel().Entries();
        bool found = false;
        for (size_t row = 0; row < entries.size(); ++row) {
            if (entries[row].Name != name) continue;
            const QModelIndex index = window.ListModel().index(static_cast<int>(row));
            list->selectionModel()->select(index, QItemSelectionModel::Select);
            // NoUpdate moves the current row without touching the selection, so rows picked
            // earlier stay selected. The last match ends up current. Every row with the name is
            // taken, since the loop does not stop at the first.
            list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
            found = true;
        }
        EXPECT_TRUE(found) << "no entry " << name.toStdString() << " in the file list";
    }
}

void RunCommands(int milliseconds) {
    QElapsedTimer clock;
    clock.start();
    // Makes at least one pass, even for 0 milliseconds.
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (clock.elapsed() < milliseconds);
}

void PressKey(MainWindow& window, int key, Qt::KeyboardModifiers modifiers) {
    window.FileList()->setFocus();
    QTest::keyClick(window.FileList(), Qt::Key(key), modifiers);
    RunCommands();
}

void DropFiles(MainWindow& window, const QStringList& paths) {
    // The events keep only a pointer to this data, so it has to outlive both of them.
    QMimeData files;
    QList<QUrl> urls;
    for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
    files.setUrls(urls);
    // A real drag enters before it drops, so the window gets both events in that order. The point
    // 600, 400 lies inside the fixture's 1200 by 780 window.
    QDragEnterEvent enter(QPoint(600, 400), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    QDropEvent drop(QPointF(600, 400), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
    EXPECT_TRUE(drop.isAccepted());
    RunCommands();
}

// Compares only the start of the text, and the first match in menu order wins: "Open" also finds
// "Open with" if that comes earlier. Pass enough of the text to be unambiguous.
QAction* MenuEntry(MainWindow& window, const QString& text) {
    for (QAction* action : window.ContextMenu()->actions())
        if (action->text().startsWith(text)) return action;
    ADD_FAILURE() << "no menu entry " << text.toStdString();
    return nullptr;
}

namespace {

// Goes depth first: a folder's line, ending in a backslash, comes right before the lines of its
// contents. A file's line is its path, a space and its size. Siblings keep the order List gives,
// so that order is part of what a test compares.
void Walk(const IsoProject& project, int32_t folder, std::vector<std::string>& out) {
    for (const IsoProject::Entry& entry : project.List(folder)) {
        const std::string path = project.PathOf(entry.Id).toStdString();
        if (entry.IsFolder) {
            out.push_back(path + "\\");
            Walk(project, entry.Id, out);
        } else {
            out.push_back(path + " " + std::to_string(entry.Size));
        }
    }
}

}  // namespace

std::vector<std::string> ProjectTree(const IsoProject& project) {
    std::vector<std::string> out;
    // Starts below folder 1, the root, which gets no line itself; an empty project gives an empty
    // list.
    Walk(project, 1, out);
    return out;
}

std::vector<std::string> BootEntries(const IsoProject& project) {
    std::vector<std::string> out;
    for (const IsoProject::Boot& boot : project.BootEntries()) {
        // Platform 0, emulation 0, 4 sectors, patching on, size 2048 and source "b.bin" read "0 0
        // 4 patch 2048 b.bin"; with patching off, "-" holds the place so the columns stay aligned.
        out.push_back(std::to_string(boot.Platform) + " " + std::to_string(boot.Emulation) + " " +
                      std::to_string(boot.LoadSectors) + " " + (boot.PatchBootInfoTable ? "patch" : "-") + " " +
                      std::to_string(boot.Size) + " " + boot.Source.toStdString());
    }
    return out;
}

}  // namespace qvx::test
