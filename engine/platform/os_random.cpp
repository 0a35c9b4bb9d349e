// Random bytes of the kernel, in place of the system's GUID and tick sources
// for identifiers written to disks.
#include "os_random.h"

#include <cerrno>
#include <sys/random.h>

namespace qvx::os {

int random_bytes(void* buffer, size_t count) {
    auto* at = static_cast<unsigned char*>(buffer);
    while (count > 0) {
        ssize_t got = getrandom(at, count, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        at += got;
        count -= static_cast<size_t>(got);
    }
    return 0;
}

}  // namespace qvx::os
