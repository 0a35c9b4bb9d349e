// The information report of an image file: what it is, its layout, file
// systems, content and boot entries.
#include "qvx.h"

#include "arguments.h"
#include "guard.h"

#include "engine/core/image_tools.h"

using namespace qvx;

extern "C" {

QVX_API int32_t qvx_describe(const char16_t* path, char16_t* buffer, int32_t capacity) noexcept {
    return guarded_call([&] {
        require(path);
        return text_out(describe_image(path), buffer, capacity);
    });
}

}  // extern "C"
