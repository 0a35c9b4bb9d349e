// Placeholders for the device and virtual-drive entries until the device
// engine behind them is built: each checks nothing and fails with -8, so
// that callers of the whole interface link and see a clear refusal.
#include "qvx.h"

#include "guard.h"

#include "engine/core/error.h"

using namespace qvx;

namespace {

int32_t not_built() {
    return guarded_call([]() -> int32_t {
        throw_error(ErrorCode::NotSupported,
                    localized(u"This device function is not available in this build.",
                              u"Chức năng thiết bị này chưa có trong bản dựng này."));
    });
}

}  // namespace

extern "C" {

QVX_API int32_t qvx_optical_drives(QvxOpticalDrive*, int32_t) noexcept { return not_built(); }
QVX_API int32_t qvx_burn(const char16_t*, const char16_t*, const QvxBurnOptions*, qvx_progress_fn, void*) noexcept {
    return not_built();
}
QVX_API int32_t qvx_erase(const char16_t*, int32_t, qvx_progress_fn, void*) noexcept { return not_built(); }
QVX_API int32_t qvx_read_disc(const char16_t*, const char16_t*, qvx_progress_fn, void*) noexcept {
    return not_built();
}
QVX_API int32_t qvx_eject(const char16_t*, int32_t) noexcept { return not_built(); }
QVX_API int32_t qvx_disks(QvxDisk*, int32_t, int32_t) noexcept { return not_built(); }
QVX_API int32_t qvx_read_disk_image(int32_t, const char16_t*, qvx_progress_fn, void*) noexcept {
    return not_built();
}
QVX_API int32_t qvx_write_disk_image(int32_t, const char16_t*, int32_t, qvx_progress_fn, void*) noexcept {
    return not_built();
}
QVX_API int32_t qvx_make_bootable_usb(int32_t, QvxProject*, const QvxUsbOptions*, qvx_progress_fn, void*) noexcept {
    return not_built();
}
QVX_API int32_t qvx_mount(const char16_t*, char16_t*, int32_t) noexcept { return not_built(); }
QVX_API int32_t qvx_unmount(const char16_t*) noexcept { return not_built(); }
QVX_API int32_t qvx_mounted_images(char16_t*, int32_t) noexcept { return not_built(); }

}  // extern "C"
