// Where the program puts and looks for files on its own account, and
// whether two names stand for one file.
#pragma once

#include <QString>

namespace Quorvantilexis::Ui {

// The user's desktop folder (XDG) when it exists, else the home folder.
QString DesktopFolder();

// The path as typed, made absolute against folder when it is relative;
// an empty folder leaves a relative path as it is.
QString ResolveAgainst(const QString& path, const QString& folder);

// The folder part of a path: "" when it has none, "/" for a file at the root.
QString FolderOf(const QString& path);

// True when both names lead to one file: the same text, or two existing
// names of the same file (device and inode). Linux names are case-sensitive,
// so "a.iso" and "A.ISO" are two files unless they are one by identity.
bool SameFile(const QString& a, const QString& b);

}  // namespace Quorvantilexis::Ui
