// Reads the file systems of fuzzed images through the information report:
// the ISO 9660, Joliet and Rock Ridge trees, the UDF step, the El Torito
// catalog and the lines made of what they hold. Input: the image
// from sector 16 on; the 16 zero sectors of the system area are put in
// front, so that small inputs reach the volume descriptors. The image lives
// in memory (memfd), opened by its /proc path.
#include "fuzz_image_file.h"

#include "engine/core/error.h"
#include "engine/core/image_tools.h"
#include "engine/core/text.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::u16string path = qvx::fuzz::write_image(data, size);
    if (path.empty()) return 0;
    try {
        qvx::describe_image(path);
    } catch (const qvx::Error&) {
    }
    return 0;
}
