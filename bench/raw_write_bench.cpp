// The benchmark driver of bench/raw_write.
//   raw_write_bench write <disk number> <image>          writes the image raw onto the disk
//   raw_write_bench verify <disk number> <image>         the same, then reads it back and compares
//   raw_write_bench backup <disk number> <output>        backs the whole disk up into the output
#include "bench/driver_main.h"

#include "engine/core/progress.h"
#include "engine/core/text.h"
#include "engine/devices/disk_image.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

int main(int argc, char** argv) {
    const std::string_view mode = argc == 4 ? argv[1] : "";
    if (mode != "write" && mode != "verify" && mode != "backup") {
        std::fprintf(stderr, "usage: raw_write_bench write|verify|backup <disk number> <file>\n");
        return 2;
    }
    return qvx::bench::run_driver([&] {
        const auto number = static_cast<int32_t>(std::strtol(argv[2], nullptr, 10));
        const std::u16string file = qvx::native_to_path(argv[3]);
        qvx::Progress progress{};
        if (mode == "backup") qvx::read_disk_to_image(number, file, progress);
        else qvx::write_image_to_disk(number, file, mode == "verify", progress);
        return 0;
    });
}
