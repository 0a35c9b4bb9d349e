// Loop devices, on Linux: an image file the engine has opened becomes a
// read-only block device that the kernel takes away again once nothing
// holds it open.
#include "os_loop.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qvx::os {

namespace {

// Another program may bind the device that was free a moment ago.
constexpr int kBusyTries = 16;

int ioctl_retrying(int fd, unsigned long request, unsigned long argument) {
    for (;;) {
        int r = ::ioctl(fd, request, argument);
        if (r >= 0 || errno != EINTR) return r;
    }
}

int open_retrying(const char* path, int flags) {
    for (;;) {
        int fd = ::open(path, flags);
        if (fd >= 0 || errno != EINTR) return fd;
    }
}

}  // namespace

bool loop_control_present(const std::string& dev_root) {
    struct stat st {};
    return ::stat((dev_root + "/loop-control").c_str(), &st) == 0;
}

int attach_read_only_loop(const std::string& dev_root, int file_fd, const std::string& label, int* loop_fd,
                          std::string* device) {
    *loop_fd = -1;
    device->clear();
    const int control = open_retrying((dev_root + "/loop-control").c_str(), O_RDWR | O_CLOEXEC);
    if (control < 0) return errno;

    loop_config config;
    std::memset(&config, 0, sizeof config);
    config.fd = static_cast<__u32>(file_fd);
    config.info.lo_flags = LO_FLAGS_READ_ONLY | LO_FLAGS_AUTOCLEAR;
    std::memcpy(config.info.lo_file_name, label.data(), std::min(label.size(), size_t{LO_NAME_SIZE - 1}));

    int result = EBUSY;
    for (int attempt = 0; attempt < kBusyTries && result == EBUSY; ++attempt) {
        const int number = ioctl_retrying(control, LOOP_CTL_GET_FREE, 0);
        if (number < 0) {
            result = errno;
            break;
        }
        const std::string node = dev_root + "/loop" + std::to_string(number);
        // udev may not have made the node of a device just added.
        int fd = -1;
        for (int wait = 0; wait < 50; ++wait) {
            fd = open_retrying(node.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0 || errno != ENOENT) break;
            ::usleep(20000);
        }
        if (fd < 0) {
            result = errno;
            continue;
        }
        if (ioctl_retrying(fd, LOOP_CONFIGURE, reinterpret_cast<unsigned long>(&config)) == 0) {
            *loop_fd = fd;
            *device = node;
            result = 0;
            break;
        }
        result = errno;
        ::close(fd);
    }
    ::close(control);
    return result;
}

}  // namespace qvx::os
