// Opens fuzzed images into a project (the tree, the boot entries matched
// to its files) and extracts what they hold into a folder of its own, so
// that names read from an image meet the extraction's checks. Input: the
// image from sector 16 on; the 16 zero sectors of the system area are put
// in front. The image lives in memory (memfd), opened by its /proc path.
#include "fuzz_image_file.h"

#include "engine/core/error.h"
#include "engine/core/image_project.h"
#include "engine/core/paths.h"
#include "engine/core/text.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace {

// Files may claim gigabytes of zeros; only small trees are extracted.
constexpr int64_t kMaxExtracted = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::u16string path = qvx::fuzz::write_image(data, size);
    if (path.empty()) return 0;
    static const std::u16string destination = qvx::private_temp_dir() + u"extract";
    try {
        qvx::ImageProject project;
        qvx::Progress progress{};
        project.open_image(path, progress);
        for (const qvx::BootEntry& entry : project.boot_entries) {
            if (entry.node_id != 0 && project.node(entry.node_id).is_folder) __builtin_trap();
        }
        if (project.subtree_size(1) <= kMaxExtracted) project.extract({1}, destination, progress);
    } catch (const qvx::Error&) {
    }
    std::error_code ignored;
    std::filesystem::remove_all(qvx::path_to_native(destination), ignored);
    return 0;
}
