// Adds one folder from disk to a new project and lists it in the program's
// order, as opening a large folder in the window does; prints the count.
#include "engine/core/error.h"
#include "engine/core/image_project.h"
#include "engine/core/text.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    try {
        qvx::ImageProject project;
        int32_t folder = project.add_path(1, qvx::native_to_path(argv[1]), false);
        std::printf("%zu\n", project.sorted_children(folder).size());
    } catch (const qvx::Error& e) {
        std::fprintf(stderr, "%s\n", qvx::wide_to_utf8(e.message).c_str());
        return 1;
    }
    return 0;
}
