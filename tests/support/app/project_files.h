// Projects for window and dialog tests, filled from small trees on disk.
#pragma once

#include "app/core/iso_project.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace qvx::test {

// Writes each file (a path relative to folder, "/" between parts) with its
// bytes, making the folders on the way.
void WriteTree(const std::filesystem::path& folder, const std::map<std::string, std::string>& files);

// A new project holding every entry of the folder at its root, added from
// disk as a user would add them.
Quorvantilexis::Core::IsoProject ProjectFromTree(const std::filesystem::path& folder);

}  // namespace qvx::test
