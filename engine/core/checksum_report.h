// The checksum report of any file: CRC-32, MD5, SHA-1 and SHA-256.
#pragma once

#include "progress.h"

#include <string>

namespace qvx {

// Reads the file once, in pieces of 4 MiB, and returns the report text
// (lines ended by CR LF). Writes nothing. Takes a regular file or a block
// device; anything else (a FIFO, a character device, a folder, a file of
// /proc) is refused with -3 before it is read. A file that gets shorter
// while it is read fails with -4; a cancellation from the progress fails
// with -2.
std::u16string checksum_report(const std::u16string& path, Progress& progress);

}  // namespace qvx
