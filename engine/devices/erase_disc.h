// Erasing a rewritable CD, DVD or BD: zeros over random-access media, BLANK
// over CD-RW and DVD-RW.
#pragma once

#include "engine/core/progress.h"

#include <string>

namespace qvx {

// Locks the drive. A quick erase writes zeros over the first 32 MiB of a
// random-access disc or blanks minimally; a full one writes the whole disc
// or blanks it all. Progress runs over 1000 while the drive blanks, moved
// by the drive's own indication, and over the bytes while zeros go out.
// The drive's answer, late ones included, is checked, and a blanked disc
// must read as blank afterwards.
void erase_disc(const std::u16string& device, bool full, Progress& progress);

}  // namespace qvx
