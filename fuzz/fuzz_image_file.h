// The fuzz input as an image file: one memory file for the whole run,
// rewritten for each input behind 16 zero sectors (the system area), so the
// volume descriptors the fuzzer writes land where readers look for them.
#pragma once

#include "engine/core/text.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

namespace qvx::fuzz {

constexpr size_t kSystemArea = 16 * 2048;

inline int image_fd() {
    static const int fd = memfd_create("qvx_fuzz_image", 0);
    return fd;
}

// The path of the image holding the input, or empty when it cannot be written.
inline std::u16string write_image(const uint8_t* data, size_t size) {
    const int fd = image_fd();
    if (fd < 0 || ftruncate(fd, 0) != 0 || ftruncate(fd, static_cast<off_t>(kSystemArea + size)) != 0) return {};
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(kSystemArea + done));
        if (n <= 0) return {};
        done += static_cast<size_t>(n);
    }
    return utf8_to_wide("/proc/self/fd/" + std::to_string(fd));
}

}  // namespace qvx::fuzz
