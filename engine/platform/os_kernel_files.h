// Reading the kernel's trees of small text files and links (sysfs and
// procfs), and resolving paths, on Linux.
#pragma once

#include <cstddef>
#include <string>

namespace qvx::os {

// The whole file when it holds at most max_bytes (EFBIG otherwise). The
// kernel's files report no size, so they are read until their end.
// 0 or the errno.
int read_text_file(const std::string& path, size_t max_bytes, std::string* text);
// The target of a symbolic link, as stored. 0 or the errno.
int read_link(const std::string& path, std::string* target);
// The path with every link, "." and ".." resolved; the path must exist.
// 0 or the errno.
int real_path(const std::string& path, std::string* resolved);

}  // namespace qvx::os
