// The UDF step of reading an image's file systems.
#pragma once

#include "fs_node.h"
#include "image_source.h"
#include "progress.h"

namespace qvx {

// Reads the image's UDF tree into tree; false when the image holds no
// readable UDF volume. Errors of the source and cancellation are thrown.
bool read_udf_volume(ImageSource& source, Progress& progress, FsTree& tree);

}  // namespace qvx
