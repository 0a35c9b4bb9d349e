// The bootable USB maker's entry.
#include "qvx.h"

#include "device_arguments.h"
#include "guard.h"

using namespace qvx;

extern "C" {

QVX_API int32_t qvx_make_bootable_usb(int32_t disk, QvxProject* project, const QvxUsbOptions* options,
                                      qvx_progress_fn cb, void* user) noexcept {
    return guarded_call([&]() -> int32_t {
        require(project, options);
        require_attached_disk(disk);
        (void)cb;
        (void)user;
        fail_not_built();
    });
}

}  // extern "C"
