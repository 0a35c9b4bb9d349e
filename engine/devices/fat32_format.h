// Writing an empty FAT32 file system: two FATs, FSInfo, the backup boot
// area at sector 6 and a root folder that holds only the volume label.
#pragma once

#include "fat32_plan.h"
#include "fat32_sink.h"

#include <cstdint>

namespace qvx {

struct Progress;

// Formats the volume the sink writes to with a plan from plan_fat32; the
// partition offset on its disk only fills the hidden-sectors field. The
// boot sector is cleared first and written last, so a failed or cancelled
// format never leaves a volume that looks whole over stale FATs. Flushing
// is the caller's.
void format_fat32(const Fat32Sink& sink, int64_t partition_offset, const Fat32Plan& plan, Progress& progress);

}  // namespace qvx
