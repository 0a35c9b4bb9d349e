// Reading the kernel's trees of small text files and links, on Linux.
#include "os_kernel_files.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include <vector>

namespace qvx::os {

// Reads small files whole, reads link targets and resolves paths, each through an independent call
// that returns 0 or an errno. read_text_file empties *text at the start and again on failure, so a
// partial file is never handed back.
int read_text_file(const std::string& path, size_t max_bytes, std::string* text) {
    text->clear();
    // O_NONBLOCK: a FIFO planted where a kernel file should be must not
    // hold the caller.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno;
    char buffer[4096];
    int result = 0;
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            result = errno;
            break;
        }
        if (got == 0) break;
        // Checked before appending, so *text never grows past max_bytes; a file of exactly
        // max_bytes still passes.
        if (text->size() + static_cast<size_t>(got) > max_bytes) {
            result = EFBIG;
            break;
        }
        text->append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    if (result != 0) text->clear();
    return result;
}

int read_link(const std::string& path, std::string* target) {
    std::vector<char> buffer(256);
    for (;;) {
        ssize_t n = readlink(path.c_str(), buffer.data(), buffer.size());
        if (n < 0) return errno;
        // readlink cuts a long target silently and adds no terminator, so a full buffer may hold
        // only part of it. A 256-byte target fills the first buffer and is read again with 512.
        if (static_cast<size_t>(n) < buffer.size()) {
            target->assign(buffer.data(), static_cast<size_t>(n));
            return 0;
        }
        if (buffer.size() >= (1u << 16)) return ENAMETOOLONG;
        buffer.resize(buffer.size() * 2);
    }
}

int real_path(const std::string& path, std::string* resolved) {
    // With a null buffer realpath allocates the result, which is freed below after the copy.
    char* result = realpath(path.c_str(), nullptr);
    if (!result) return errno;
    *resolved = result;
    free(result);
    return 0;
}

}  // namespace qvx::os
