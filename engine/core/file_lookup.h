// Finding the data files that image descriptors name. Linux names are
// case-sensitive, while images made on Windows name their files in any case
// ("GAME.BIN" for game.bin).
#pragma once

#include "disk_file.h"

#include <string>

namespace qvx {

// Exists and is a regular file (links followed): not a folder, a device
// node, a FIFO or a socket, whose opening could block or read a disk.
bool is_regular_file(const std::u16string& path);

// DiskFile::open_read of a regular file; any other existing name is refused
// with -3 before it is opened, as opening a FIFO would wait for a writer.
DiskFile open_regular_file(const std::u16string& path);
// The same, also taking a block device (a disk read as its bytes).
DiskFile open_file_or_block_device(const std::u16string& path);
// -3 "Cannot open file: " and the path, for a name whose bytes are not a
// file's content.
[[noreturn]] void fail_not_regular_file(const std::u16string& path);

// The path itself when it names a regular file; else a regular file in the
// same folder whose name differs from it only in case (the first in byte
// order when several do); else empty.
std::u16string find_file_any_case(const std::u16string& path);

}  // namespace qvx
