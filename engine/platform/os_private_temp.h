// Private temporary folders, on POSIX: where they go, making one that only
// this user can enter, and removing one with everything in it. Also built
// into the desktop program for its own folder, so this file needs nothing
// but the C library.
#pragma once

#include <string>

namespace qvx::os {

// $TMPDIR when it names a folder, else /tmp; always ends in "/".
std::string temp_root();
// mkdtemp of prefix + "XXXXXX"; the folder is made with mode 0700.
int make_private_dir(const std::string& prefix, std::string* made);
// A new folder with mode 0700; EEXIST when the name is taken in any form.
int make_own_dir(const std::string& path);

// Removes the folder and everything below it. No symbolic link is followed
// (a link is removed as a name), and nothing on another mount is touched: a
// folder mounted below stays, with its contents and the folders above it.
// Folders of ours without write access are opened up first. 0 when all is
// gone, else the errno of the first thing that could not be removed (EXDEV
// for a mount left in place); a folder that is not there is ENOENT.
int remove_tree(const std::string& path);

}  // namespace qvx::os
