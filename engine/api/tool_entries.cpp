// The image tools that take a file rather than a project.
#include "qvx.h"

#include "arguments.h"
#include "guard.h"

#include "engine/core/checksum_report.h"
#include "engine/core/convert_image.h"
#include "engine/core/progress.h"

#include <string>

using namespace qvx;

extern "C" {

// The whole file is hashed before the report meets the buffer, so a call made just to learn the
// length costs a full pass.
QVX_API int32_t qvx_hash(const char16_t* path, char16_t* buffer, int32_t capacity, qvx_progress_fn cb,
                         void* user) noexcept {
    return guarded_call([&] {
        // Must come first: checksum_report takes a std::u16string, and building one from a null
        // pointer is undefined.
        require(path);
        Progress progress = progress_from(cb, user);
        return text_out(checksum_report(path, progress), buffer, capacity);
    });
}

// Both paths are checked before the progress is set up or the conversion starts.
QVX_API int32_t qvx_convert(const char16_t* source, const char16_t* destination, int32_t format,
                            qvx_progress_fn cb, void* user) noexcept {
    return guarded_call([&] {
        require(source, destination);
        Progress progress = progress_from(cb, user);
        convert_image(source, destination, format, progress);
        return int32_t{0};
    });
}

}  // extern "C"
