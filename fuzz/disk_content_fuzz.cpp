// What the disk engine reads of outside bytes: the table style at the start
// of a disk and the check of an image before it is written raw.
// Input: one byte choosing the sector size (512 or 4096) and the image's
// extension, then the bytes of the disk and of the image.
#include "fuzz_folder.h"

#include "engine/core/disk_file.h"
#include "engine/core/error.h"
#include "engine/core/paths.h"
#include "engine/core/text.h"
#include "engine/devices/disk_list.h"
#include "engine/devices/plain_image.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

const char16_t* const kNames[] = {u"input.iso", u"input.img", u"input.bin", u"input.nrg"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int32_t sector = (data[0] & 1) ? 4096 : 512;
    const std::u16string path = qvx::fuzz::fuzz_folder() + kNames[(data[0] >> 1) % 4];
    try {
        {
            qvx::DiskFile file = qvx::DiskFile::create(path);
            file.write(data + 1, size - 1);
        }
        qvx::read_partition_style(qvx::path_to_native(path), sector);
        qvx::PlainImage image = qvx::open_plain_image(path);
        if (image.size != static_cast<int64_t>(size - 1)) __builtin_trap();
    } catch (const qvx::Error&) {
    }
    qvx::DiskFile::create(path);
    return 0;
}
