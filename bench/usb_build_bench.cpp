// The benchmark driver of bench/usb_build: makes a stick from an image on
// a whole disk (a loop device), named by its node as the script knows it.
//   usb_build_bench <image> <device> fat32|ntfs|exfat mbr|gpt
#include "bench/driver_main.h"

#include "engine/core/image_project.h"
#include "engine/core/text.h"
#include "engine/devices/usb_maker.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// The disk's number for the engine: its diskseq.
int32_t disk_number(const std::string& device) {
    std::ifstream in("/sys/block/" + device.substr(device.rfind('/') + 1) + "/diskseq");
    long long number = 0;
    in >> number;
    return static_cast<int32_t>(number);
}

int32_t file_system(const std::string& name) { return name == "fat32" ? 0 : name == "ntfs" ? 1 : 2; }

int make(const char* image, const std::string& device, const std::string& fs, const std::string& scheme) {
    qvx::ImageProject project;
    qvx::Progress quiet{};
    project.open_image(qvx::native_to_path(image), quiet);
    const qvx::UsbOptions options = qvx::usb_options(scheme == "gpt" ? 1 : 0, file_system(fs), 1, u"BENCH");
    qvx::make_bootable_usb(disk_number(device), project, options, quiet);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: usb_build_bench <image> <device> fat32|ntfs|exfat mbr|gpt\n");
        return 2;
    }
    return qvx::bench::run_driver([&] { return make(argv[1], argv[2], argv[3], argv[4]); });
}
