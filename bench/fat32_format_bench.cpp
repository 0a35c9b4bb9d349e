// The benchmark driver of bench/fat32_format.
//   fat32_format_bench cluster <bytes> <sector size>
//       prints the sectors per cluster our plan gives the size, for mkfs.fat -s
//   fat32_format_bench format <image> <bytes> <sector size>
//       makes the image a sparse file of that size and formats it; flushed, as mkfs.fat does
//   fat32_format_bench write <image> <bytes> <folder>
//       formats the image, 512-byte sectors, writes the folder's content as its root, flushes
//   fat32_format_bench tree <folder> <large files> <large size> <small files> <small size>
//       makes the input tree: the large files at the top, the small ones in folders of 100
#include "bench/bench_files.h"
#include "bench/driver_main.h"

#include "engine/core/disk_file.h"
#include "engine/core/image_project.h"
#include "engine/core/progress.h"
#include "engine/core/text.h"
#include "engine/devices/fat32_format.h"
#include "engine/devices/fat32_plan.h"
#include "engine/devices/fat32_tree.h"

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

void make_tree(const fs::path& root, long large, long long large_size, long small, long long small_size) {
    fs::create_directories(root);
    std::vector<char> bytes(static_cast<size_t>(large_size));
    for (long i = 0; i < large; ++i) {
        fill(bytes, 1000000 + static_cast<uint64_t>(i));
        write(root / ("large file " + std::to_string(i) + ".bin"), bytes);
    }
    bytes.resize(static_cast<size_t>(small_size));
    for (long i = 0; i < small; ++i) {
        const fs::path folder = root / ("folder" + std::to_string(i / 100));
        if (i % 100 == 0) fs::create_directories(folder);
        fill(bytes, static_cast<uint64_t>(i));
        write(folder / ("small-" + std::to_string(i) + ".txt"), bytes);
    }
}

qvx::DiskFile sparse_file(const char* path, int64_t bytes) {
    qvx::DiskFile file = qvx::DiskFile::create(qvx::native_to_path(path));
    file.set_size(bytes);
    return file;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc >= 2 ? argv[1] : "";
    if (!((mode == "cluster" && argc == 4) || (mode == "format" && argc == 5) || (mode == "write" && argc == 5) ||
          (mode == "tree" && argc == 7))) {
        std::fprintf(stderr, "usage: fat32_format_bench cluster <bytes> <sector size>\n"
                             "       fat32_format_bench format <image> <bytes> <sector size>\n"
                             "       fat32_format_bench write <image> <bytes> <folder>\n"
                             "       fat32_format_bench tree <folder> <large> <large size> <small> <small size>\n");
        return 2;
    }
    return qvx::bench::run_driver([&] {
        if (mode == "tree") {
            make_tree(argv[2], std::atol(argv[3]), std::atoll(argv[4]), std::atol(argv[5]), std::atoll(argv[6]));
            return 0;
        }
        if (mode == "cluster") {
            const qvx::Fat32Plan plan = qvx::plan_fat32(std::atoll(argv[2]), std::atoi(argv[3]), u"");
            std::printf("%u\n", plan.sectors_per_cluster);
            return 0;
        }
        const int64_t bytes = std::atoll(argv[3]);
        qvx::Progress progress{};
        if (mode == "format") {
            const qvx::Fat32Plan plan = qvx::plan_fat32(bytes, std::atoi(argv[4]), u"BENCH");
            qvx::DiskFile file = sparse_file(argv[2], bytes);
            qvx::format_fat32(qvx::disk_file_sink(file), 0, plan, progress);
            file.flush();
            return 0;
        }
        qvx::ImageProject project;
        for (const fs::directory_entry& entry : fs::directory_iterator(argv[4])) {
            project.add_path(1, qvx::native_to_path(entry.path().string()), false);
        }
        const qvx::Fat32Plan plan = qvx::plan_fat32(bytes, 512, u"BENCH");
        const qvx::Fat32Tree tree = qvx::plan_fat32_tree(project, plan);
        qvx::DiskFile file = sparse_file(argv[2], bytes);
        const qvx::Fat32Sink sink = qvx::disk_file_sink(file);
        qvx::format_fat32(sink, 0, plan, progress);
        qvx::write_fat32_tree(sink, 0, plan, tree, project, progress);
        file.flush();
        return 0;
    });
}
