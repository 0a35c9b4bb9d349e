// The base folder of the virtual drives and the folders and records made
// in it, shared by mounting, listing and unmounting.
#pragma once

#include <string>

namespace qvx {

// The base folder as the mount table writes paths (links resolved), when it
// exists and is safe to use; else empty.
std::string existing_base_folder();
// The same, made first when it is missing; a folder that cannot be made or
// used is an error.
std::string prepare_base_folder();

// Whether the mount table shows a mount on the folder now.
bool is_mounted_on(const std::string& folder);

// Takes the record and the folder of a mount point away; what cannot be
// removed stays (the mount's own files are not touched: an empty folder
// alone is removed).
void remove_mount_folder(const std::string& mount_point);

}  // namespace qvx
