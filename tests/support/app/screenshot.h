// Pictures of windows for a person to look at: SaveScreenshot(dialog, "name")
// writes $QVX_SCREENSHOT_DIR/name.png (CTest sets it to <build>/screenshots).
#pragma once

#include <QString>

#include <functional>

class QDialog;
class QWidget;

namespace qvx::test {

// The widget as it is drawn now, also when it is not shown. Returns the
// file's path; without QVX_SCREENSHOT_DIR nothing is saved and the result is
// empty. A file that cannot be written fails the test.
QString SaveScreenshot(QWidget& widget, const QString& name);

// For ScriptedAnswers::Handle: saves the dialog once it is up, then closes
// it without a result.
std::function<void(QDialog&)> ShootAndClose(const QString& name);

// Installs the program's theme, then runs body four times, in Vietnamese and
// English with the dark and the light theme, passing "vi-dark", "vi-light",
// "en-dark", "en-light" for the file names; the language and the theme are
// put back afterwards.
void ForEachLook(const std::function<void(const QString& look)>& body);

}  // namespace qvx::test
