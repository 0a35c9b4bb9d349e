// The checks of the device entries' own arguments, made before any work.
#pragma once

#include <cstdint>
#include <string>

namespace qvx {

// A device path or mount point: null or empty fails with -3.
std::u16string path_argument(const char16_t* path);
// A disk number that no disk has (any more) fails with -6, before the disk
// or any file is opened.
void require_attached_disk(int32_t number);

}  // namespace qvx
