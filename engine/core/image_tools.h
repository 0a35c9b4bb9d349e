// The information report and the conversion of an image file, which work
// on a file rather than a project.
#pragma once

#include "progress.h"

#include <cstdint>
#include <string>

namespace qvx {

// Lines ended by CR LF: the file, its layout, file systems, label, content
// and boot entries.
std::u16string describe_image(const std::u16string& path);

// format 1: a BIN file of 2048-byte sectors and a cue sheet beside it; any
// other value: a plain ISO file.
void convert_image(const std::u16string& source, const std::u16string& destination, int32_t format,
                   Progress& progress);

}  // namespace qvx
