// The optical drive entries, each drive named by its device path.
#include "qvx.h"

#include "device_arguments.h"
#include "guard.h"

#include "engine/devices/optical_drives.h"

#include <string>

using namespace qvx;

extern "C" {

QVX_API int32_t qvx_optical_drives(QvxOpticalDrive* drives, int32_t capacity) noexcept {
    return guarded_call([&] { return list_optical_drives(drives, capacity); });
}

QVX_API int32_t qvx_burn(const char16_t* device, const char16_t* image_path, const QvxBurnOptions* options,
                         qvx_progress_fn cb, void* user) noexcept {
    return guarded_call([&]() -> int32_t {
        require(device, image_path, options);
        path_argument(device);
        (void)cb;
        (void)user;
        fail_not_built();
    });
}

QVX_API int32_t qvx_erase(const char16_t* device, int32_t full, qvx_progress_fn cb, void* user) noexcept {
    return guarded_call([&]() -> int32_t {
        path_argument(device);
        (void)full;
        (void)cb;
        (void)user;
        fail_not_built();
    });
}

QVX_API int32_t qvx_read_disc(const char16_t* device, const char16_t* image_path, qvx_progress_fn cb,
                              void* user) noexcept {
    return guarded_call([&]() -> int32_t {
        require(device, image_path);
        path_argument(device);
        (void)cb;
        (void)user;
        fail_not_built();
    });
}

QVX_API int32_t qvx_eject(const char16_t* device, int32_t close) noexcept {
    return guarded_call([&]() -> int32_t {
        path_argument(device);
        (void)close;
        fail_not_built();
    });
}

}  // extern "C"
