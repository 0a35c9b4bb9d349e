// Disk paths and folders. Disk paths use "/" only; a backslash is an
// ordinary character of a Linux file name.
#pragma once

#include "disk_file.h"

#include <optional>
#include <string>

namespace qvx {

bool is_dir(const std::u16string& path);
// Exists and is not a folder.
bool is_file(const std::u16string& path);
// Creates the folder and its missing parents. A name on the way that exists
// and is not a folder is an error (-9), never taken as success.
void make_dirs(const std::u16string& path);

std::u16string path_parent(const std::u16string& path);
std::u16string path_file_name(const std::u16string& path);
// ".iso" for "/a.b/IMAGE.ISO"; empty when the file name has no period.
std::u16string path_ext_lower(const std::u16string& path);
std::u16string path_join(const std::u16string& folder, const std::u16string& name);
// Made absolute against the current folder, with "." and ".." folded away
// as text (symbolic links are not resolved); empty stays empty.
std::u16string absolute_path(const std::u16string& path);

// The system's temporary folder, ending in "/".
std::u16string temp_dir();
// This process's own folder inside it ("Quorvantilexis-" and random
// characters, mode 0700), made on first use; ends in "/".
std::u16string private_temp_dir();

// Device and inode of an existing file (links followed); none when missing.
std::optional<FileIdentity> file_identity(const std::u16string& path);

}  // namespace qvx
