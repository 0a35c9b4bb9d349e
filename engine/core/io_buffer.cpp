/*
 * Takes its block from the system's page allocator and returns it on destruction; size 0 allocates
 * nothing.
 */
#include "io_buffer.h"

#include "../platform/os_memory.h"

#include <new>

namespace qvx {

IoBuffer::IoBuffer(size_t size) : size_(size) {
    if (size == 0) return;
    data_ = static_cast<unsigned char*>(os::page_alloc(size));
    if (!data_) throw std::bad_alloc();
}

IoBuffer::~IoBuffer() { os::page_free(data_, size_); }

}  // namespace qvx
