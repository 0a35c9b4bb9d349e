/*
 * Lists and unmounts images that sit on folders below one base folder. The mount table decides
 * what counts as mounted, and a record file beside each folder adds just the image's path.
 * Unmounting accepts a place only if a fresh listing shows it, and clears away the record and
 * folder only after the table shows no mount there. The base folder comes from a replaceable
 * settings object that is looked up on each call.
 */
#include "virtual_drive.h"

#include "disk_mounts.h"
#include "system_roots.h"
#include "virtual_drive_folder.h"

#include "../core/error.h"
#include "../core/text.h"
#include "../platform/os_file.h"
#include "../platform/os_kernel_files.h"
#include "../platform/os_loop.h"
#include "../platform/os_mounts.h"
#include "../platform/os_private_mount.h"
#include "../platform/os_root_folder.h"

#include <cerrno>

namespace qvx {

namespace {

// Borrowed, not owned: the object must outlive every call that reads it. Null selects the built-in
// defaults.
const VirtualDriveSeam* g_seam = nullptr;

// A record is one path; anything larger was not written by us.
constexpr size_t kMaxRecordBytes = 65536;

std::u16string read_image_record(const std::string& mount_point) {
    std::string bytes;
    // A failed read gives an empty path instead of an error, so the mount stays listed and can
    // still be unmounted.
    if (os::read_text_file(image_record_path(mount_point), kMaxRecordBytes, &bytes) != 0) return {};
    return native_to_path(bytes);
}

[[noreturn]] void fail_not_listed(const std::u16string& mount_point) {
    throw_error(ErrorCode::NotFound, localized(u"No image is mounted at this place: ",
                                               u"Không có ảnh nào được gắn tại vị trí này: ") +
                                         escape_image_path(mount_point));
}

}  // namespace

void set_virtual_drive_seam(const VirtualDriveSeam* seam) { g_seam = seam; }

const VirtualDriveSeam& virtual_drive_seam() {
    static const VirtualDriveSeam system;
    return g_seam ? *g_seam : system;
}

bool virtual_drives_available() { return os::loop_control_present(system_roots().dev); }

std::string existing_base_folder() {
    const std::string base = path_to_native(virtual_drive_seam().base_folder);
    if (os::check_root_folder(base) != 0) return {};
    std::string resolved;
    // Mount points are compared as plain text and the table holds resolved paths, so a base
    // reached through a link would match nothing.
    if (os::real_path(base, &resolved) != 0) return {};
    return resolved;
}

std::string prepare_base_folder() {
    const std::u16string& base = virtual_drive_seam().base_folder;
    const std::string native = path_to_native(base);
    int e = os::prepare_root_folder(native);
    std::string resolved;
    // Runs only after the folder was prepared, so e keeps the first failure for the message.
    if (e == 0) e = os::real_path(native, &resolved);
    if (e != 0) {
        throw_win32(localized(u"The folder for virtual drives cannot be used: ",
                              u"Không dùng được thư mục dành cho ổ ảo: ") +
                        base,
                    e);
    }
    return resolved;
}

bool is_mounted_on(const std::string& folder) {
    for (const MountRecord& record : read_mount_table())
        if (record.mount_point == folder) return true;
    return false;
}

void remove_mount_folder(const std::string& mount_point) {
    // The record goes first: while the folder stands, its name counts as taken, so a new mount
    // cannot claim it and meet the old record.
    os::remove_file(image_record_path(mount_point).c_str());
    os::remove_dir(mount_point);
}

std::vector<MountedImage> list_mounted_images() {
    std::vector<MountedImage> images;
    const std::string base = existing_base_folder();
    if (base.empty()) return images;
    for (const std::string& point : mount_points_under(read_mount_table(), base))
        images.push_back({native_to_path(point), read_image_record(point)});
    return images;
}

void unmount_image(const std::u16string& mount_point) {
    bool listed = false;
    // Compared unit by unit with the listed text: a trailing slash is enough to be refused.
    for (const MountedImage& image : list_mounted_images()) listed = listed || image.mount_point == mount_point;
    if (!listed) fail_not_listed(mount_point);

    const std::string native = path_to_native(mount_point);
    if (int e = os::unmount(native); e != 0) {
        // Gone between the listing and now: it is no longer mounted there.
        if (e == EINVAL && !is_mounted_on(native)) fail_not_listed(mount_point);
        std::u16string text = localized(u"Cannot unmount the image.", u"Không gỡ được ảnh.");
        if (e == EBUSY) {
            text += u"\r\n";
            text += localized(u"Files or folders on it are in use: close them and the windows that show them, "
                              u"then try again.",
                              u"Tệp hoặc thư mục trên đó đang được dùng: hãy đóng chúng và các cửa sổ đang hiển "
                              u"thị chúng rồi thử lại.");
        }
        // Thrown before any cleanup, so the image keeps its record and folder and unmounting can
        // be tried again.
        throw_win32(text, e);
    }
    // Another mount stacked on the same folder keeps its record and folder.
    if (!is_mounted_on(native)) remove_mount_folder(native);
}

}  // namespace qvx
