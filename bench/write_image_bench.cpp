// Adds the entries of one folder from disk to the root of a new project,
// as the peers take a folder's content for the image's root, and then
//   write_image_bench write FOLDER IMAGE FLAGS   writes the image, or
//   write_image_bench estimate FOLDER FLAGS      only estimates its size;
// prints the image size in bytes.
#include "bench/driver_main.h"

#include "engine/core/disk_file.h"
#include "engine/core/image_project.h"
#include "engine/core/image_writer.h"
#include "engine/core/text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

int main(int argc, char** argv) {
    const bool write = argc == 5 && std::strcmp(argv[1], "write") == 0;
    const bool estimate = argc == 4 && std::strcmp(argv[1], "estimate") == 0;
    if (!write && !estimate) {
        std::fprintf(stderr, "usage: %s write FOLDER IMAGE FLAGS | estimate FOLDER FLAGS\n", argv[0]);
        return 2;
    }
    return qvx::bench::run_driver([&] {
        qvx::ImageProject project;
        for (const auto& entry : std::filesystem::directory_iterator(argv[2])) {
            project.add_path(1, qvx::native_to_path(entry.path().string()), false);
        }
        const int32_t flags = std::atoi(argv[write ? 4 : 3]);
        int64_t size = 0;
        if (write) {
            qvx::DiskFile out = qvx::DiskFile::create(qvx::native_to_path(argv[3]));
            size = qvx::build_image(project, &out, flags, nullptr);
        } else {
            size = project.estimate_size(flags);
        }
        std::printf("%lld\n", static_cast<long long>(size));
        return 0;
    });
}
