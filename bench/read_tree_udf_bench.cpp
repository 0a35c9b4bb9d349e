// Reads the UDF tree of an image and prints what it holds, for bench/read_tree_udf.
#include "engine/core/error.h"
#include "engine/core/fs_node.h"
#include "engine/core/image_source.h"
#include "engine/core/text.h"
#include "engine/core/udf_reader.h"

#include <cstdint>
#include <cstdio>

// Opens the image, has the reader fill a tree from its UDF volume, then counts that tree; an image
// without one ends with exit code 1, as an engine error does.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: read_tree_udf_bench IMAGE\n");
        return 2;
    }
    try {
        auto source = qvx::ImageSource::open(qvx::native_to_path(argv[1]));
        // The reader gets a bare pointer, so source is declared first and outlives it.
        qvx::UdfReader reader{source.get(), nullptr};
        qvx::UdfTree tree;
        if (!reader.open_volume(tree)) {
            std::fprintf(stderr, "no UDF tree\n");
            return 1;
        }
        int64_t files = 0, folders = 0, bytes = 0;
        // The call also takes a byte total, which is not printed.
        qvx::FsNode::count_all(tree.root, files, folders, bytes);
        std::printf("%lld files, %lld folders\n", static_cast<long long>(files), static_cast<long long>(folders));
    } catch (const qvx::Error& e) {
        std::fprintf(stderr, "%s\n", qvx::wide_to_utf8(e.message).c_str());
        return 1;
    }
    return 0;
}
