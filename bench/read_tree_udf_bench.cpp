// Reads the UDF tree of an image and prints what it holds, for bench/read_tree_udf.
#include "engine/core/error.h"
#include "engine/core/image_source.h"
#include "engine/core/text.h"
#include "engine/core/udf_reader.h"

#include <cstdio>

namespace {

void count(const qvx::FsNode& node, long long& files, long long& folders) {
    for (const qvx::FsNode& child : node.children) {
        if (child.is_folder) {
            ++folders;
            count(child, files, folders);
        } else {
            ++files;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: read_tree_udf_bench IMAGE\n");
        return 2;
    }
    try {
        auto source = qvx::ImageSource::open(qvx::native_to_path(argv[1]));
        qvx::UdfReader reader{source.get(), nullptr};
        qvx::UdfTree tree;
        if (!reader.open_volume(tree)) {
            std::fprintf(stderr, "no UDF tree\n");
            return 1;
        }
        long long files = 0, folders = 0;
        count(tree.root, files, folders);
        std::printf("%lld files, %lld folders\n", files, folders);
    } catch (const qvx::Error& e) {
        std::fprintf(stderr, "%s\n", qvx::wide_to_utf8(e.message).c_str());
        return 1;
    }
    return 0;
}
