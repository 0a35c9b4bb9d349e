// Listing the entries of a folder, on POSIX.
#pragma once

#include <string>
#include <vector>

namespace qvx::os {

// What the listing itself says an entry is; Unknown and Link need a look
// with path_info to tell.
enum class EntryType { Unknown, File, Folder, Link, Other };

struct DirEntry {
    std::string name;  // as the file system holds it, not necessarily UTF-8
    EntryType type = EntryType::Unknown;
};

// The entries in the order the system returns them, without "." and "..".
// Returns 0 or the errno of the failing call; entries read before a failure
// stay in the list.
int list_dir(const char* path, std::vector<DirEntry>* entries);

}  // namespace qvx::os
