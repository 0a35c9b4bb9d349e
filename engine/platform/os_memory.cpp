// Page-aligned memory, on POSIX.
#include "os_memory.h"

#include <sys/mman.h>

namespace qvx::os {

// Maps private, zero-filled pages; page_free needs the same size again, because no record of it is
// kept.
void* page_alloc(size_t size) {
    if (size == 0) return nullptr;
    void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
}

void page_free(void* block, size_t size) {
    if (block) munmap(block, size);
}

}  // namespace qvx::os
