// The image tools that work on a file rather than a project: the
// information report, and (from convert_image.h) the conversion.
#pragma once

#include "convert_image.h"
#include "progress.h"

#include <cstdint>
#include <string>

namespace qvx {

// Lines ended by CR LF: the file, its layout, file systems, label, content
// and boot entries.
std::u16string describe_image(const std::u16string& path);

}  // namespace qvx
