// Copying a disc's 2048-byte sectors into an image file.
#pragma once

#include "engine/core/progress.h"

#include <string>

namespace qvx {

// Reads the whole disc, as READ CAPACITY measures it, into a new image
// file, which is flushed and closed, its result checked, before the call
// succeeds. The two run-out sectors that end a track written at once may
// not read: a failure near the end is read again sector by sector, every
// readable sector is kept, and a sector the drive refuses among the last
// two ends the copy quietly. Any other failure, and a cancel before the
// end, deletes the image.
void read_disc_to_image(const std::u16string& device, const std::u16string& image_path, Progress& progress);

}  // namespace qvx
