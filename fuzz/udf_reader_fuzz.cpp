// Arbitrary bytes as a plain image file, read by the UDF reader: it must
// answer or throw an engine error, and never crash, hang or run away with
// memory.
#include "engine/core/disk_file.h"
#include "engine/core/error.h"
#include "engine/core/image_source.h"
#include "engine/core/paths.h"
#include "engine/core/text.h"
#include "engine/core/udf_reader.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace {

// The image file lives in the process's private folder, removed at exit.
struct ScratchImage {
    std::u16string folder = qvx::private_temp_dir();
    std::u16string path = folder + u"udf_reader_fuzz.img";
    ~ScratchImage() {
        std::error_code ignored;
        std::filesystem::remove_all(qvx::path_to_native(folder), ignored);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ScratchImage scratch;
    {
        qvx::DiskFile file = qvx::DiskFile::create(scratch.path);
        file.write(data, size);
    }
    try {
        auto source = qvx::ImageSource::open(scratch.path);
        qvx::UdfReader reader{source.get(), nullptr};
        qvx::UdfTree tree;
        reader.open_volume(tree);
    } catch (const qvx::Error&) {
    }
    return 0;
}
