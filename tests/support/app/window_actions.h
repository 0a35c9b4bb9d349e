// What a user does to the main window, for the window's command tests:
// choosing entries in the file list, pressing keys, dropping files, picking
// a menu entry; and the project's tree as text to compare.
#pragma once

#include "app/main_window.h"
#include "tests/support/app/main_window_fixture.h"

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

class QAction;

namespace qvx::test {

// A window test whose temporary directory is a folder of the test's own:
// the program's private folder is made there, and removed after each test.
class WindowCommandsTest : public MainWindowTest {
protected:
    void SetUp() override;
    void TearDown() override;

private:
    QByteArray savedTmp_;
};

// The file list's names, in order.
QStringList EntryNames(Quorvantilexis::MainWindow& window);

// Selects the file list's entries with these names (none: nothing).
void SelectEntries(Quorvantilexis::MainWindow& window, const QStringList& names);
// A key pressed while the file list has the focus, then the command it
// started run (its questions answered by the test's script meanwhile).
void PressKey(Quorvantilexis::MainWindow& window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// Files dragged over the window and dropped on it.
void DropFiles(Quorvantilexis::MainWindow& window, const QStringList& paths);
// The file list's context menu entry whose text starts with this.
QAction* MenuEntry(Quorvantilexis::MainWindow& window, const QString& text);
// Runs the event loop until started commands and their questions are done.
void RunCommands(int milliseconds = 30);

// Every item below the root as "\path size" (folders "\path\"), in the
// engine's order.
std::vector<std::string> ProjectTree(const Quorvantilexis::Core::IsoProject& project);
// The boot entries as "platform emulation sectors patch size source".
std::vector<std::string> BootEntries(const Quorvantilexis::Core::IsoProject& project);

}  // namespace qvx::test
