// The virtual-drive entries: mounting, unmounting and listing images.
#include "qvx.h"

#include "arguments.h"
#include "device_arguments.h"
#include "guard.h"

#include "engine/devices/virtual_drive.h"

#include <string>

using namespace qvx;

extern "C" {

// The buffer says "no mount point" until the mount has one.
QVX_API int32_t qvx_mount(const char16_t* image_path, char16_t* mount_point, int32_t capacity) noexcept {
    return guarded_call([&] {
        text_out(u"", mount_point, capacity);
        require(image_path);
        return text_out(mount_image(image_path), mount_point, capacity);
    });
}

QVX_API int32_t qvx_unmount(const char16_t* mount_point) noexcept {
    return guarded_call([&] {
        unmount_image(path_argument(mount_point));
        return int32_t{0};
    });
}

QVX_API int32_t qvx_mounted_images(char16_t* buffer, int32_t capacity) noexcept {
    return guarded_call([&] { return text_out(mounted_images_text(list_mounted_images()), buffer, capacity); });
}

}  // extern "C"
