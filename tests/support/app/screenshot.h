// Pictures of windows for a person to look at: SaveScreenshot(dialog, "name")
// writes $QVX_SCREENSHOT_DIR/name.png (CTest sets it to <build>/screenshots).
#pragma once

#include <QString>

class QWidget;

namespace qvx::test {

// The widget as it is drawn now, also when it is not shown. Returns the
// file's path; without QVX_SCREENSHOT_DIR nothing is saved and the result is
// empty. A file that cannot be written fails the test.
QString SaveScreenshot(QWidget& widget, const QString& name);

}  // namespace qvx::test
