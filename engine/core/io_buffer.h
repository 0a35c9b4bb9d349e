// A page-aligned block for unbuffered device input and output.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qvx {

class IoBuffer {
public:
    // Throws std::bad_alloc when the system has no memory to give.
    explicit IoBuffer(size_t size);
    ~IoBuffer();
    IoBuffer(const IoBuffer&) = delete;
    IoBuffer& operator=(const IoBuffer&) = delete;

    unsigned char* data() { return data_; }
    const unsigned char* data() const { return data_; }
    size_t size() const { return size_; }

private:
    unsigned char* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace qvx
