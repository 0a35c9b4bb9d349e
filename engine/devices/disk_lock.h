// Taking a disk away from everything else before it is written raw.
#pragma once

#include "raw_disk_io.h"

#include <cstdint>

namespace qvx {

// Unmounts every file system on the disk (deepest first, never lazily or by
// force) and opens it for writing, unbuffered and exclusively. A disk that
// stays busy (a mount in use, a program holding it open, a claim O_EXCL
// sees) is tried again, 20 times 250 ms apart, then refused with -7; a FUSE
// mount or a mapped or RAID device on it is refused with -7 at once, before
// anything is unmounted. File systems unmounted before a failure stay
// unmounted. The disk stays locked until the handle is closed.
DiskHandle lock_disk_volumes(int32_t number);

}  // namespace qvx
