// Random bytes of the kernel, in place of the system's GUID and tick sources
// for identifiers written to disks.
#pragma once

#include <cstddef>

namespace qvx::os {

// Fills the buffer from getrandom; blocks only until the kernel's pool has
// been seeded once after boot. 0 or the errno.
int random_bytes(void* buffer, size_t count);

}  // namespace qvx::os
