/*
 * Path helpers that work on the text of a path and ask the file system only where text cannot
 * decide: whether the desktop folder exists, and whether two differently spelled names are one
 * file.
 */
#include "file_places.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <filesystem>
#include <system_error>

namespace Quorvantilexis::Ui {

QString DesktopFolder() {
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!desktop.isEmpty() && QFileInfo(desktop).isDir()) return desktop;
    return QDir::homePath();
}

QString ResolveAgainst(const QString& path, const QString& folder) {
    if (path.isEmpty() || folder.isEmpty() || !QDir::isRelativePath(path)) return path;
    return QDir::cleanPath(QDir(folder).absoluteFilePath(path));
}

QString FolderOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) return {};
    // Cutting at position 0 would give "", the answer for no folder at all: "/a.iso" gives "/",
    // "/x/a.iso" gives "/x".
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

bool SameFile(const QString& a, const QString& b) {
    if (a.isEmpty() || b.isEmpty()) return false;
    if (QDir::cleanPath(a) == QDir::cleanPath(b)) return true;
    // With an error_code a failed comparison does not throw; the two names then count as different
    // files.
    std::error_code error;
    const bool same = std::filesystem::equivalent(std::filesystem::path(QFile::encodeName(a).toStdString()),
                                                  std::filesystem::path(QFile::encodeName(b).toStdString()), error);
    return !error && same;
}

}  // namespace Quorvantilexis::Ui
