// Folders of the system that only root may change, on Linux: where the
// engine keeps what outlives one run of the program.
#pragma once

#include <string>

namespace qvx::os {

// Makes the folder with mode 0755 when it is missing (its parent must
// exist), then checks it as check_root_folder does. 0 or the errno.
int prepare_root_folder(const std::string& path);
// Whether the name is a real folder owned by root, or by the user this
// process runs as (who can mount nothing and trusts their own folders):
// ELOOP for a symbolic link, ENOTDIR for anything but a folder, EPERM for a
// folder another user owns (who could plant names in it). 0 or the errno.
int check_root_folder(const std::string& path);
// mkdir(2) with exactly these permission bits, whatever the umask.
// 0 or the errno (EEXIST when the name is taken in any form).
int make_folder(const std::string& path, unsigned mode);

}  // namespace qvx::os
