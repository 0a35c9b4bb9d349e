// The benchmark driver of bench/usb_build: makes a stick from an image on
// a device it holds as the disk layer does.
//   usb_build_bench <image> <device> ntfs|exfat mbr|gpt
#include "bench/driver_main.h"

#include "engine/core/image_project.h"
#include "engine/core/text.h"
#include "engine/devices/usb_maker.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

struct Held {
    std::string device;
    int fd = -1;
    static void release(void* user) {
        auto* self = static_cast<Held*>(user);
        close(self->fd);
        self->fd = -1;
    }
    static int take(void* user) {
        auto* self = static_cast<Held*>(user);
        self->fd = open(self->device.c_str(), O_RDWR | O_EXCL | O_CLOEXEC);
        if (self->fd < 0) qvx::throw_win32(u"usb_build_bench: cannot hold the device", errno);
        return self->fd;
    }
};

int make(const char* image, const char* device, const std::string& fs, const std::string& scheme) {
    qvx::ImageProject project;
    qvx::Progress quiet{};
    project.open_image(qvx::native_to_path(image), quiet);
    Held held{device};
    Held::take(&held);
    uint64_t size = 0;
    int logical = 512;
    ioctl(held.fd, BLKGETSIZE64, &size);
    ioctl(held.fd, BLKSSZGET, &logical);
    qvx::UsbOptions options = qvx::usb_options(scheme == "gpt" ? 1 : 0, fs == "ntfs" ? 1 : 2, 1, u"BENCH");
    qvx::UsbPlan plan = qvx::plan_usb(project, options, static_cast<int64_t>(size), static_cast<uint32_t>(logical));
    qvx::UsbDisk disk{held.fd, qvx::native_to_path(device), static_cast<int64_t>(size), static_cast<uint32_t>(logical)};
    qvx::UsbHold hold{&held, Held::release, Held::take};
    qvx::write_bootable_usb(disk, hold, project, plan, quiet);
    close(held.fd);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: usb_build_bench <image> <device> ntfs|exfat mbr|gpt\n");
        return 2;
    }
    return qvx::bench::run_driver([&] { return make(argv[1], argv[2], argv[3], argv[4]); });
}
