// The bootable USB maker's entry.
#include "qvx.h"

#include "device_arguments.h"
#include "guard.h"
#include "handle.h"

#include "engine/core/progress.h"
#include "engine/devices/usb_checks.h"
#include "engine/devices/usb_maker.h"

#include <algorithm>
#include <string>

using namespace qvx;

namespace {

// The label is read within its array: a record whose label fills all of
// it without a NUL is never read past its end.
std::u16string label_of(const QvxUsbOptions& options) {
    const char16_t* begin = options.label;
    const char16_t* end = std::find(begin, begin + std::size(options.label), u'\0');
    return std::u16string(begin, end);
}

}  // namespace

extern "C" {

QVX_API int32_t qvx_make_bootable_usb(int32_t disk, QvxProject* project, const QvxUsbOptions* options,
                                      qvx_progress_fn cb, void* user) noexcept {
    return guarded_call([&] {
        require(project, options);
        require_attached_disk(disk);
        const std::u16string label = label_of(*options);
        const UsbOptions chosen =
            usb_options(options->partitionScheme, options->fileSystem, options->biosBootCode, label.c_str());
        Progress progress = progress_from(cb, user);
        make_bootable_usb(disk, project_of(project), chosen, progress);
        return int32_t{0};
    });
}

}  // extern "C"
