// The benchmark driver of bench/extract.
//   extract_bench tree <folder> <small files> <large files> <large size>
//       makes the input tree: small files of 1 to 16 KiB in folders of 200, and large ones
//   extract_bench extract <image> <destination>
//       opens the image and extracts its root, as the interface does
#include "bench/bench_files.h"
#include "bench/driver_main.h"

#include "engine/core/image_project.h"
#include "engine/core/progress.h"
#include "engine/core/text.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

using qvx::bench::fill;
using qvx::bench::write;

void make_tree(const fs::path& root, long small, long large, long long large_size) {
    std::vector<char> bytes;
    for (long i = 0; i < small; ++i) {
        const fs::path folder = root / ("folder" + std::to_string(i / 200));
        if (i % 200 == 0) fs::create_directories(folder);
        bytes.resize(1024 + static_cast<size_t>((i * 7919) % (15 * 1024)));
        fill(bytes, static_cast<uint64_t>(i));
        write(folder / ("file" + std::to_string(i) + ".dat"), bytes);
    }
    fs::create_directories(root / "large");
    bytes.resize(static_cast<size_t>(large_size));
    for (long i = 0; i < large; ++i) {
        fill(bytes, 1000000 + static_cast<uint64_t>(i));
        write(root / "large" / ("large" + std::to_string(i) + ".bin"), bytes);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc >= 2 ? argv[1] : "";
    if (!((mode == "tree" && argc == 6) || (mode == "extract" && argc == 4))) {
        std::fprintf(stderr, "usage: extract_bench tree <folder> <small> <large> <large size>\n"
                             "       extract_bench extract <image> <destination>\n");
        return 2;
    }
    return qvx::bench::run_driver([&] {
        if (mode == "tree") {
            make_tree(argv[2], std::atol(argv[3]), std::atol(argv[4]), std::atoll(argv[5]));
            return 0;
        }
        qvx::ImageProject project;
        qvx::Progress progress{};
        project.open_image(qvx::native_to_path(argv[2]), progress);
        project.extract({1}, qvx::native_to_path(argv[3]), progress);
        return 0;
    });
}
