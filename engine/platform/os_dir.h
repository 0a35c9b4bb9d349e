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

// Folder-relative calls, for writing below a folder without ever leaving
// it: a name is one entry of the open folder, and no symbolic link at that
// name is followed. Each returns 0 or the errno of the failing call.

// Opens a folder the caller named (links on the way are the caller's).
int open_dir(const char* path, int* fd);
// Opens the folder entry `name`; a symbolic link or anything but a folder
// there fails (ELOOP, ENOTDIR).
int open_dir_at(int dir_fd, const char* name, int* fd);
int make_dir_at(int dir_fd, const char* name);
int remove_file_at(int dir_fd, const char* name);
// Creates a regular file for writing; fails with EEXIST when the name
// exists in any form.
int create_new_at(int dir_fd, const char* name, int* fd);

}  // namespace qvx::os
