// Reads the file systems of fuzzed images through the information report:
// the ISO 9660, Joliet and Rock Ridge trees, the UDF step, the El Torito
// catalog and the lines made of what they hold. Input: the image
// from sector 16 on; the 16 zero sectors of the system area are put in
// front, so that small inputs reach the volume descriptors. The image lives
// in memory (memfd), opened by its /proc path.
#include "engine/core/error.h"
#include "engine/core/image_tools.h"
#include "engine/core/text.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr size_t kSystemArea = 16 * 2048;

// One memory file for the whole run, rewritten for each input.
int image_fd() {
    static const int fd = memfd_create("iso_reader_fuzz", 0);
    return fd;
}

bool write_image(const uint8_t* data, size_t size) {
    const int fd = image_fd();
    if (fd < 0 || ftruncate(fd, 0) != 0 || ftruncate(fd, static_cast<off_t>(kSystemArea + size)) != 0) return false;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(kSystemArea + done));
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!write_image(data, size)) return 0;
    const std::u16string path = qvx::utf8_to_wide("/proc/self/fd/" + std::to_string(image_fd()));
    try {
        qvx::describe_image(path);
    } catch (const qvx::Error&) {
    }
    return 0;
}
