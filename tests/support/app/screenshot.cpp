#include "tests/support/app/screenshot.h"

#include <QDir>
#include <QPixmap>
#include <QWidget>

#include <gtest/gtest.h>

namespace qvx::test {

QString SaveScreenshot(QWidget& widget, const QString& name) {
    const QString folder = qEnvironmentVariable("QVX_SCREENSHOT_DIR");
    if (folder.isEmpty()) return {};
    if (!QDir().mkpath(folder)) {
        ADD_FAILURE() << "cannot make the screenshot folder " << folder.toStdString();
        return {};
    }
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    if (!widget.grab().save(path, "PNG")) {
        ADD_FAILURE() << "cannot save the screenshot " << path.toStdString();
        return {};
    }
    return path;
}

}  // namespace qvx::test
