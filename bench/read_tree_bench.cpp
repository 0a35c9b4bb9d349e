// The benchmark driver of bench/read_tree: reads the file systems of an
// image; with --count it prints how many files and folders its tree holds.
#include "engine/core/error.h"
#include "engine/core/fs_node.h"
#include "engine/core/image_fs.h"
#include "engine/core/image_source.h"
#include "engine/core/text.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "--count") != 0)) {
        std::fprintf(stderr, "usage: read_tree_bench <image> [--count]\n");
        return 2;
    }
    try {
        std::unique_ptr<qvx::ImageSource> source = qvx::ImageSource::open(qvx::native_to_path(argv[1]));
        qvx::Progress progress{};
        qvx::ImageFsInfo info = qvx::read_image_fs(*source, progress);
        if (argc == 2) return 0;
        int64_t files = 0, folders = 0, bytes = 0;
        qvx::FsNode::count_all(info.root, files, folders, bytes);
        std::printf("%lld files, %lld folders (%s)\n", static_cast<long long>(files),
                    static_cast<long long>(folders), qvx::wide_to_utf8(info.file_systems).c_str());
        return 0;
    } catch (const qvx::Error& e) {
        std::fprintf(stderr, "%s\n", qvx::wide_to_utf8(e.message).c_str());
        return 1;
    }
}
