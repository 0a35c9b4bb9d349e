// Mounting an image: one descriptor of the file from the first look on, a
// loop device bound to that descriptor, the kernel's driver or fuseiso on
// the device, and the mount counted only once the mount table shows it.
#include "virtual_drive.h"

#include "system_roots.h"
#include "virtual_drive_folder.h"

#include "../core/clock.h"
#include "../core/disk_file.h"
#include "../core/error.h"
#include "../core/file_lookup.h"
#include "../core/format.h"
#include "../core/log.h"
#include "../core/paths.h"
#include "../core/process.h"
#include "../core/text.h"
#include "../platform/os_file.h"
#include "../platform/os_loop.h"
#include "../platform/os_mounts.h"
#include "../platform/os_private_mount.h"
#include "../platform/os_root_folder.h"

#include <cerrno>
#include <optional>
#include <utility>

namespace qvx {

namespace {

// The time a new mount gets to show in the mount table: 40 looks 100 ms apart.
constexpr int kMountWaitTries = 40;
constexpr uint32_t kMountWaitPauseMs = 100;
// fuseiso reads the volume descriptors and the root before it goes to the
// background; a helper that takes longer is taken for hung.
constexpr uint32_t kFuseStartMs = 30000;
constexpr int kMaxNumberedNames = 999;

std::u16string mount_failure() { return localized(u"Cannot mount the image.", u"Không gắn được ảnh đĩa."); }

[[noreturn]] void fail_mount(const std::u16string& detail) {
    throw_error(ErrorCode::IoError, mount_failure() + u"\r\n" + detail);
}

// The folder and record of a mount being made: taken away again on every
// path that does not end in a mount.
class MountFolder {
public:
    explicit MountFolder(std::string path) : path_(std::move(path)) {}
    ~MountFolder() {
        if (!kept_) remove_mount_folder(path_);
    }
    MountFolder(const MountFolder&) = delete;
    MountFolder& operator=(const MountFolder&) = delete;

    const std::string& path() const { return path_; }
    void keep() { kept_ = true; }

private:
    std::string path_;
    bool kept_ = false;
};

// The first free name of the stem, its folder made and its record written
// with the image's path. Names are taken by creating them, so two mounts at
// once never share one.
void claim_mount_folder(const std::string& base, const std::u16string& stem, const std::u16string& image_path,
                        std::optional<MountFolder>& folder) {
    for (int n = 1; n <= kMaxNumberedNames; ++n) {
        const std::string path = base + "/" + path_to_native(numbered_mount_point_name(stem, n));
        int e = os::make_folder(path, 0755);
        if (e == EEXIST) continue;
        if (e != 0) throw_win32(mount_failure(), e);
        int fd = -1;
        e = os::open_create_new(image_record_path(path).c_str(), &fd);
        if (e != 0) {
            os::remove_dir(path);
            if (e == EEXIST || e == ELOOP || e == os::kNotRegularFile) continue;
            throw_win32(mount_failure(), e);
        }
        folder.emplace(path);
        DiskFile record = DiskFile::adopt(fd, native_to_path(image_record_path(path)));
        const std::string bytes = path_to_native(image_path);
        record.write(bytes.data(), bytes.size());
        record.close();
        return;
    }
    throw_win32(mount_failure(), EEXIST);
}

struct LoopHold {
    int fd = -1;
    std::string device;
    LoopHold() = default;
    LoopHold(const LoopHold&) = delete;
    LoopHold& operator=(const LoopHold&) = delete;
    // The device goes away by itself once no mount holds it either.
    ~LoopHold() { os::close_fd(fd); }
};

// 0 once mounted; ENODEV when the kernel has no driver that could read the
// image, so that the FUSE program may; another errno for other failures.
int mount_with_kernel(const std::string& device, const std::string& folder) {
    // UDF first: it carries the long names of images that hold both.
    const int udf = os::mount_read_only(device, folder, "udf");
    if (udf == 0) return 0;
    const int iso = os::mount_read_only(device, folder, "iso9660");
    if (iso == 0) return 0;
    for (int e : {udf, iso})
        if (e != ENODEV && e != EINVAL) return e;
    // EINVAL is a driver that found no file system of its kind; fuseiso
    // reads ISO 9660 only.
    return iso == ENODEV ? ENODEV : EINVAL;
}

std::u16string fuse_program() {
    const std::u16string& chosen = virtual_drive_seam().fuse_program;
    return chosen.empty() ? find_system_program("fuseiso") : chosen;
}

void mount_with_fuse(const std::string& device, const std::string& folder) {
    const std::u16string program = fuse_program();
    if (program.empty()) {
        throw_error(ErrorCode::NotSupported,
                    localized(u"The system's kernel cannot read ISO 9660 or UDF, and the program fuseiso that "
                              u"stands in for it is not installed (package fuseiso).",
                              u"Nhân hệ thống không đọc được ISO 9660 hay UDF, và chưa cài chương trình fuseiso "
                              u"để thay thế (gói fuseiso)."));
    }
    log_line(localized(u"The kernel has no ISO 9660 or UDF driver: fuseiso mounts the image (it reads no UDF; "
                       u"names come from ISO 9660 and Joliet).",
                       u"Nhân hệ thống không có trình điều khiển ISO 9660 hay UDF: fuseiso gắn ảnh (nó không đọc "
                       u"UDF; tên lấy từ ISO 9660 và Joliet)."));
    // The device, not the image's name: fuseiso reads the very file that
    // was opened and checked, and no name of the user's reaches its options.
    std::u16string output;
    const uint32_t code = run_process(program,
                                      {u"-n", native_to_path(device), native_to_path(folder), u"-o",
                                       u"ro,allow_other,nosuid,nodev,noexec"},
                                      output, kFuseStartMs);
    if (code != 0) {
        std::u16string detail = format_text(localized(u"fuseiso ended with exit code %d.", u"fuseiso thoát với mã %d."),
                                            static_cast<int>(code));
        const std::u16string said = output_tail(output);
        if (!said.empty()) detail += u"\r\n" + said;
        fail_mount(detail);
    }
}

bool wait_for_mount(const std::string& folder) {
    for (int attempt = 0; attempt < kMountWaitTries; ++attempt) {
        if (is_mounted_on(folder)) return true;
        sleep_ms(kMountWaitPauseMs);
    }
    return is_mounted_on(folder);
}

}  // namespace

std::u16string mount_image(const std::u16string& path) {
    if (!virtual_drives_available()) {
        throw_error(ErrorCode::NotSupported,
                    localized(u"Virtual drives are not available: loop devices are missing.",
                              u"Không dùng được ổ ảo: thiếu thiết bị loop."));
    }
    if (path_ext_lower(path) != u".iso") {
        throw_error(ErrorCode::NotSupported,
                    localized(u"The system can only mount .iso files. Convert the image to ISO first (Tools > "
                              u"Convert).",
                              u"Hệ thống chỉ gắn được tệp .iso. Hãy chuyển ảnh sang ISO trước (Công cụ > Chuyển "
                              u"đổi)."));
    }
    // Opened at once without waiting, and only as a regular file: a FIFO
    // or a device at the name is refused before anything is made.
    int fd = -1;
    if (int e = os::open_read_data(path_to_native(path).c_str(), false, &fd); e != 0) {
        if (e == os::kNotRegularFile) fail_not_regular_file(path);
        throw_win32(localized(u"Cannot open the image as a virtual disk: ", u"Không mở được ảnh dạng ổ ảo: ") + path,
                    e);
    }
    DiskFile image = DiskFile::adopt(fd, path);

    const std::string base = prepare_base_folder();
    std::optional<MountFolder> folder;
    claim_mount_folder(base, mount_point_name(path), absolute_path(path), folder);

    LoopHold loop;
    if (int e = os::attach_read_only_loop(system_roots().dev, image.native_handle(), path_to_native(path), &loop.fd,
                                          &loop.device);
        e != 0) {
        throw_win32(mount_failure(), e);
    }
    // The loop device holds the file now.
    image.close();

    const std::string& point = folder->path();
    bool by_kernel = false;
    if (virtual_drive_seam().kernel_drivers) {
        const int e = mount_with_kernel(loop.device, point);
        if (e == EINVAL) {
            fail_mount(localized(u"The image holds no ISO 9660 or UDF file system that the system can read.",
                                 u"Ảnh không chứa hệ thống tệp ISO 9660 hay UDF mà hệ thống đọc được."));
        }
        if (e != 0 && e != ENODEV) throw_win32(mount_failure(), e);
        by_kernel = e == 0;
    }
    if (!by_kernel) mount_with_fuse(loop.device, point);
    if (!wait_for_mount(point)) {
        if (by_kernel) os::unmount(point);
        fail_mount(localized(u"The mount did not appear in the system's mount table.",
                             u"Ảnh đã gắn không xuất hiện trong bảng gắn kết của hệ thống."));
    }
    folder->keep();
    const std::u16string mount_point = native_to_path(point);
    log_line(localized(u"Mounted ", u"Đã gắn ") + path + u" -> " + mount_point);
    return mount_point;
}

}  // namespace qvx
