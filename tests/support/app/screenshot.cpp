/*
 * Saves pictures of widgets and runs a test body under each look. SaveScreenshot does nothing
 * unless a folder is named in the environment, so tests can call it unconditionally. ShootAndClose
 * wraps it for a scripted dialog, and ForEachLook supplies names that keep the pictures apart.
 */
#include "tests/support/app/screenshot.h"

#include "app/theme.h"
#include "app/ui/language.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QPixmap>
#include <QWidget>

#include <gtest/gtest.h>

namespace qvx::test {

QString SaveScreenshot(QWidget& widget, const QString& name) {
    const QString folder = qEnvironmentVariable("QVX_SCREENSHOT_DIR");
    if (folder.isEmpty()) return {};
    // mkpath also succeeds when the folder is already there. ADD_FAILURE marks the test failed but
    // lets it run on, so callers get an empty path.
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

std::function<void(QDialog&)> ShootAndClose(const QString& name) {
    // The name is captured by value because the function runs later, when the caller's string may
    // be gone.
    return [name](QDialog& dialog) {
        SaveScreenshot(dialog, name);
        dialog.reject();
    };
}

void ForEachLook(const std::function<void(const QString& look)>& body) {
    using Quorvantilexis::AppTheme;
    using Quorvantilexis::L;
    // Read before anything is changed, so the caller's own look can be put back after the last
    // round.
    const bool vietnamese = L::Vietnamese();
    const bool dark = AppTheme::IsDark();
    // The program's real look: Fusion, the font and the style sheet.
    AppTheme::Install(*qApp);
    for (bool vi : {true, false}) {
        for (bool darkTheme : {true, false}) {
            L::SetVietnamese(vi);
            AppTheme::SetIsDark(darkTheme);
            // Adds the look to the message of any check that fails inside body, which would
            // otherwise read the same in all four rounds.
            SCOPED_TRACE((vi ? "vi-" : "en-") + std::string(darkTheme ? "dark" : "light"));
            body(QString(vi ? "vi-" : "en-") + (darkTheme ? "dark" : "light"));
        }
    }
    L::SetVietnamese(vietnamese);
    AppTheme::SetIsDark(dark);
}

}  // namespace qvx::test
