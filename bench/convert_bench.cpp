// The benchmark driver of bench/convert.
//   convert_bench wrap <plain image> <raw bin>       wraps 2048-byte sectors as raw Mode 1/2352
//   convert_bench iso|bincue <image> <destination>   converts the image as the interface does
#include "bench/driver_main.h"

#include "engine/core/convert_image.h"
#include "engine/core/progress.h"
#include "engine/core/text.h"

#include "tests/support/raw_image.h"

#include <cstdio>
#include <string_view>

int main(int argc, char** argv) {
    const std::string_view mode = argc == 4 ? argv[1] : "";
    if (mode != "wrap" && mode != "iso" && mode != "bincue") {
        std::fprintf(stderr, "usage: convert_bench wrap|iso|bincue <input> <output>\n");
        return 2;
    }
    return qvx::bench::run_driver([&] {
        if (mode == "wrap") {
            qvx::test::wrap_plain_file(argv[2], argv[3], qvx::test::RawOptions{});
            return 0;
        }
        qvx::Progress progress{};
        qvx::convert_image(qvx::native_to_path(argv[2]), qvx::native_to_path(argv[3]),
                           mode == "iso" ? qvx::kConvertToIso : qvx::kConvertToBinCue, progress);
        return 0;
    });
}
