/*
 * Provides one private temporary folder for the process, made when first needed, and new names
 * inside it. The methods that return a path get the folder through PathLocked, which makes another
 * if it has vanished from the disk; Remove deletes it and forgets its name, so a later request
 * starts afresh. The folder's name is shared between threads, so the public methods take one lock.
 * That lock is not recursive, so they must not call each other.
 */
#include "temp_folder.h"

#include "app/command_line.h"
#include "app/core/core_exception.h"
#include "app/ui/language.h"
#include "engine/platform/os_private_temp.h"

#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace Quorvantilexis {
namespace {

std::mutex& Lock() {
    static std::mutex lock;
    return lock;
}

QString& Made_() {
    static QString folder;
    return folder;
}

// The first 8 digits of a new random identifier.
QString EightHex() { return QUuid::createUuid().toString(QUuid::Id128).left(8); }

[[noreturn]] void Fail(const QString& what, const QString& path, int error) {
    // The error number is shown as eight hexadecimal digits: 13 becomes 0x0000000D.
    const QString code = QString::number(error, 16).toUpper().rightJustified(8, QLatin1Char('0'));
    throw Core::CoreException(-4, what + path + QLatin1Char('\n') + QString::fromLocal8Bit(std::strerror(error)) +
                                      QStringLiteral(" (0x") + code + QLatin1Char(')'));
}

// The caller must hold the lock. The name is stored only after the folder exists; if making it
// fails, the exception leaves the old value and the next call tries again.
QString PathLocked() {
    QString& folder = Made_();
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) return folder;
    const std::string prefix = qvx::os::temp_root() + "Quorvantilexis-";
    std::string made;
    if (const int error = qvx::os::make_private_dir(prefix, &made); error != 0)
        Fail(L::T("Cannot create the temporary folder: ", "Không tạo được thư mục tạm: "),
             PathFromNative(prefix), error);
    folder = PathFromNative(made);
    return folder;
}

}  // namespace

QString TempFolder::Path() {
    std::lock_guard guard(Lock());
    return PathLocked();
}

QString TempFolder::NewEntryFolder() {
    std::lock_guard guard(Lock());
    const QString parent = PathLocked();
    for (int attempt = 0;; ++attempt) {
        const QString folder = parent + QLatin1Char('/') + EightHex();
        // Creating the folder is itself the test for a free name, so nothing can take the name in
        // between. A name in use is replaced by a new one, up to 17 tries in all; other errors
        // fail at once.
        const int error = qvx::os::make_own_dir(PathToNative(folder));
        if (error == 0) return folder;
        if (error != EEXIST || attempt >= 16)
            Fail(L::T("Cannot create the temporary folder: ", "Không tạo được thư mục tạm: "), folder, error);
    }
}

QString TempFolder::NewIsoPath() {
    std::lock_guard guard(Lock());
    const QString parent = PathLocked();
    for (;;) {
        const QString path = parent + QStringLiteral("/Quorvantilexis-") + EightHex() + QStringLiteral(".iso");
        const QFileInfo taken(path);
        // exists follows links and is false for one whose target is missing, so links are checked
        // separately. No file is created, so the name is known to be free only at this moment.
        if (!taken.exists() && !taken.isSymLink()) return path;
    }
}

bool TempFolder::Made() {
    std::lock_guard guard(Lock());
    // True from the first creation until Remove. It does not look at the disk and, unlike Path,
    // does not make the folder.
    return !Made_().isEmpty();
}

void TempFolder::Remove() {
    std::lock_guard guard(Lock());
    QString& folder = Made_();
    if (folder.isEmpty()) return;
    qvx::os::remove_tree(PathToNative(folder));
    folder.clear();
}

}  // namespace Quorvantilexis
