// Conversion of an image of any supported container to a plain image of
// 2048-byte sectors: an ISO file, or a BIN file with its cue sheet.
#pragma once

#include "progress.h"

#include <cstdint>
#include <string>

namespace qvx {

inline constexpr int32_t kConvertToIso = 0;
inline constexpr int32_t kConvertToBinCue = 1;

// Format kConvertToBinCue writes <name>.bin and <name>.cue, the .bin name
// taken from the destination (".cue" replaced, ".bin" kept, else added);
// any other format writes the destination itself as an ISO. Refuses with -3,
// before anything is created, an output that is one of the source's own
// files (by identity, so hard and symbolic links count) and a BIN name the
// cue sheet cannot quote. A failure or cancellation (-2) leaves the data
// written so far, closed, and no cue sheet.
void convert_image(const std::u16string& source_path, const std::u16string& destination, int32_t format,
                   Progress& progress);

}  // namespace qvx
