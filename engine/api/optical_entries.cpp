// The optical drive entries, each drive named by its device path.
#include "qvx.h"

#include "device_arguments.h"
#include "guard.h"

#include "engine/core/progress.h"
#include "engine/devices/burn_image.h"
#include "engine/devices/erase_disc.h"
#include "engine/devices/optical_drives.h"
#include "engine/devices/read_disc.h"
#include "engine/devices/tray.h"

#include <string>

using namespace qvx;

extern "C" {

// The array and its capacity go to the engine as they came, without records_to_write, so
// list_optical_drives has to handle a null array itself; its result is returned unchanged.
QVX_API int32_t qvx_optical_drives(QvxOpticalDrive* drives, int32_t capacity) noexcept {
    return guarded_call([&] { return list_optical_drives(drives, capacity); });
}

// Null device, image path or options fail here before the engine is called, which is what makes
// dereferencing options further down valid.
QVX_API int32_t qvx_burn(const char16_t* device, const char16_t* image_path, const QvxBurnOptions* options,
                         qvx_progress_fn cb, void* user) noexcept {
    return guarded_call([&] {
        require(device, image_path, options);
        // Adds the refusal of an empty device path, which require lets through because it looks
        // only at the pointer.
        const std::u16string drive = path_argument(device);
        Progress progress = progress_from(cb, user);
        burn_image(drive, image_path, *options, progress);
        return int32_t{0};
    });
}

QVX_API int32_t qvx_erase(const char16_t* device, int32_t full, qvx_progress_fn cb, void* user) noexcept {
    return guarded_call([&] {
        // No require is needed before this: path_argument refuses null and empty alike with the
        // same error.
        const std::u16string drive = path_argument(device);
        Progress progress = progress_from(cb, user);
        erase_disc(drive, full != 0, progress);
        return int32_t{0};
    });
}

QVX_API int32_t qvx_read_disc(const char16_t* device, const char16_t* image_path, qvx_progress_fn cb,
                              void* user) noexcept {
    return guarded_call([&] {
        // An empty image path passes this check and is left to read_disc_to_image.
        require(device, image_path);
        const std::u16string drive = path_argument(device);
        Progress progress = progress_from(cb, user);
        read_disc_to_image(drive, image_path, progress);
        return int32_t{0};
    });
}

// One entry serves both directions: a close of 0 is passed on as false, any other value as true.
QVX_API int32_t qvx_eject(const char16_t* device, int32_t close) noexcept {
    return guarded_call([&] {
        eject_or_close_tray(path_argument(device), close != 0);
        return int32_t{0};
    });
}

}  // extern "C"
