// Writing a project as an image file: saving (also over its own source
// image) and exporting.
#include "image_project.h"

#include "error.h"
#include "image_output.h"
#include "image_writer.h"
#include "paths.h"

#include <utility>

namespace qvx {

namespace {

// Opens the saved image as the project. The image is on disk either way,
// so a failure says so rather than reading as a failed save.
void reopen_saved(ImageProject& project, const std::u16string& target, Progress& progress) {
    ImageProject saved;
    try {
        progress.status(localized(u"Saved. Re-opening the new image...", u"Đã lưu. Đang mở lại ảnh mới..."));
        saved.open_image(target, progress);
    } catch (const Error& e) {
        throw Error{e.code, localized(u"The image was saved but could not be re-opened: ",
                                      u"Ảnh đã được lưu nhưng không mở lại được: ") +
                                target + u"\r\n" + e.message};
    }
    project = std::move(saved);
}

}  // namespace

void ImageProject::save(const std::u16string& path, int32_t flags, Progress& progress) {
    const std::u16string target = absolute_path(path);
    const ImageInputs inputs = collect_inputs(*this);
    unsigned mode_bits = 0666;
    const TargetKind kind = check_target(target, inputs, &mode_bits);
    if (kind == TargetKind::Input) fail_input_target(target);
    const WriteImage write = [&](DiskFile& out) { build_image(*this, &out, flags, &progress); };

    if (kind == TargetKind::Free) {
        write_new_image(target, write);
    } else {
        // The source feeds the new image, so it is left whole until the new
        // one is complete on the device.
        const std::u16string temp = write_replacement(target, inputs, mode_bits, write);
        // The source stays open through the rename (a name can be replaced
        // under an open file here), so a failed replace leaves the project
        // reading the old image exactly as before.
        if (int e = replace_file(temp, target); e != 0) {
            remove_output(temp);
            throw_win32(localized(u"Cannot replace the original image: ", u"Không thay thế được ảnh gốc: ") + target,
                        e);
        }
    }
    reopen_saved(*this, target, progress);
}

void ImageProject::export_image(const std::u16string& path, int32_t flags, Progress& progress) {
    const std::u16string target = absolute_path(path);
    const ImageInputs inputs = collect_inputs(*this);
    switch (check_target(target, inputs)) {
        case TargetKind::Source:
            throw_error(ErrorCode::InvalidArgument,
                        localized(u"Cannot export over the source image.", u"Không thể xuất đè lên ảnh nguồn."));
        case TargetKind::Input:
            fail_input_target(target);
        case TargetKind::Free:
            break;
    }
    write_new_image(target, [&](DiskFile& out) { build_image(*this, &out, flags, &progress); });
}

}  // namespace qvx
