// Page-aligned memory, on POSIX.
#pragma once

#include <cstddef>

namespace qvx::os {

// Null when the system has no memory to give.
void* page_alloc(size_t size);
void page_free(void* block, size_t size);

}  // namespace qvx::os
