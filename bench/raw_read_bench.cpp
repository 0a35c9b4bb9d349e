// The benchmark driver of bench/raw_read.
//   raw_read_driver wrap <plain image> <raw bin>   wraps 2048-byte sectors as raw Mode 1/2352
//   raw_read_driver read <image> <output>          writes all user data of the image to output
#include "bench/driver_main.h"

#include "engine/core/disk_file.h"
#include "engine/core/error.h"
#include "engine/core/image_source.h"
#include "engine/core/text.h"

#include "tests/support/raw_image.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

namespace {

int read_all(const char* image, const char* output) {
    std::unique_ptr<qvx::ImageSource> source = qvx::ImageSource::open(qvx::native_to_path(image));
    qvx::DiskFile out = qvx::DiskFile::create(qvx::native_to_path(output));
    // The pieces that conversion moves.
    constexpr int64_t kPiece = 4 * 1024 * 1024;
    std::vector<unsigned char> buffer(kPiece);
    const int64_t total = source->sector_count * 2048;
    for (int64_t at = 0; at < total; at += kPiece) {
        const auto n = static_cast<size_t>(std::min(kPiece, total - at));
        source->read_at(at, buffer.data(), n);
        out.write(buffer.data(), n);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc == 4 ? argv[1] : "";
    if (mode != "wrap" && mode != "read") {
        std::fprintf(stderr, "usage: raw_read_driver wrap|read <input> <output>\n");
        return 2;
    }
    return qvx::bench::run_driver([&] {
        if (mode == "read") return read_all(argv[2], argv[3]);
        qvx::test::wrap_plain_file(argv[2], argv[3], qvx::test::RawOptions{});
        return 0;
    });
}
