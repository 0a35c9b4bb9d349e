/*
 * Mounts a device on a newly made private folder and takes it down again, either through close(),
 * which reports failures, or through the destructor, which hides them. mount() tries the kernel
 * driver first and falls back to a FUSE child process, polling the mount table until the mount
 * appears. The members mounted_, fuse_ and native_folder_ record what still has to be undone. Both
 * ways down clear them step by step, so the destructor finds nothing left after a completed
 * close().
 */
#include "usb_mount.h"

#include "../core/clock.h"
#include "../core/error.h"
#include "../core/format.h"
#include "../core/mount_table.h"
#include "../core/paths.h"
#include "../core/text.h"
#include "../platform/os_file.h"
#include "../platform/os_mounts.h"
#include "../platform/os_private_mount.h"

#include <cerrno>
#include <utility>

namespace qvx {

namespace {

// A FUSE program needs a moment to open the device and answer the kernel.
constexpr uint32_t kMountWaitMs = 15000;
// It writes what it still holds when it is unmounted.
constexpr uint32_t kHelperExitWaitMs = 120000;
// As the volume locks: 20 tries 250 ms apart.
constexpr int kUnmountTries = 20;
// With 20 tries this gives a busy mount about 5 seconds in all.
constexpr uint32_t kUnmountPauseMs = 250;

// An unreadable mount table counts as not mounted, so mount() goes on polling until its deadline.
// The comparison is exact text, so the folder must be given in resolved form.
bool is_mounted_at(const std::string& folder) {
    std::string text;
    if (os::read_mountinfo("/proc", &text) != 0) return false;
    for (const MountRecord& m : parse_mountinfo(text))
        if (m.mount_point == folder) return true;
    return false;
}

std::u16string with_output(std::u16string text, const ChildProcess& helper) {
    std::u16string tail = helper.output_tail();
    if (!tail.empty()) text += u"\r\n" + tail;
    return text;
}

[[noreturn]] void fail_mount(const std::u16string& detail) {
    throw_error(ErrorCode::IoError,
                localized(u"Cannot mount the new partition.", u"Không gắn (mount) được phân vùng mới.") +
                    (detail.empty() ? std::u16string() : u"\r\n" + detail));
}

// Returns 0 or the last errno. EBUSY is the one error worth waiting for, as a program may still be
// letting go of the folder; others are returned at once. ENOENT counts as done because there is
// nothing left to unmount.
int unmount_with_retries(const std::string& folder) {
    int e = 0;
    for (int attempt = 0; attempt < kUnmountTries; ++attempt) {
        e = os::unmount(folder);
        if (e == 0 || e == EINVAL || e == ENOENT) return 0;  // EINVAL: nothing mounted there any more
        if (e != EBUSY) return e;
        sleep_ms(kUnmountPauseMs);
    }
    return e;
}

}  // namespace

PrivateMount::~PrivateMount() { tear_down(); }

// The source must give up its mount and its folder names, or its destructor would unmount and
// remove what now belongs to this object. The strings are cleared explicitly because a moved-from
// string is not guaranteed to be empty.
PrivateMount::PrivateMount(PrivateMount&& other) noexcept
    : folder_(std::move(other.folder_)),
      native_folder_(std::move(other.native_folder_)),
      mounted_(std::exchange(other.mounted_, false)),
      fuse_(other.fuse_),
      helper_(std::move(other.helper_)) {
    other.folder_.clear();
    other.native_folder_.clear();
}

PrivateMount& PrivateMount::operator=(PrivateMount&& other) noexcept {
    if (this != &other) {
        // The present mount is taken down first, since overwriting the members would lose the
        // record of it. The self check above keeps an assignment to itself from unmounting.
        tear_down();
        folder_ = std::move(other.folder_);
        native_folder_ = std::move(other.native_folder_);
        mounted_ = std::exchange(other.mounted_, false);
        fuse_ = other.fuse_;
        helper_ = std::move(other.helper_);
        other.folder_.clear();
        other.native_folder_.clear();
    }
    return *this;
}

// Once native_folder_ is set, a throw from here on is cleaned up by the destructor of m, which
// stops the helper and removes the folder.
PrivateMount PrivateMount::mount(const std::u16string& device, UsbFileSystem fs) {
    PrivateMount m;
    std::string made;
    if (int e = os::make_private_dir(path_to_native(private_temp_dir()) + "usb-", &made); e != 0)
        fail_mount(win32_message(e));
    m.folder_ = native_to_path(made);
    // The mount table lists resolved paths. With a symbolic link left in the temporary path,
    // is_mounted_at would not find the mount and the wait would time out.
    if (int e = os::resolve_path(made, &m.native_folder_); e != 0) fail_mount(win32_message(e));

    const std::string native_device = path_to_native(device);
    if (const char* driver = kernel_driver_name(fs)) {
        int e = os::mount_device(native_device, m.native_folder_, driver);
        if (e == 0) {
            m.mounted_ = true;
            return m;
        }
        // ENODEV: the kernel has no such driver; the FUSE program stands in.
        if (e != ENODEV) fail_mount(win32_message(e));
    }
    const UsbTool tool = fs == UsbFileSystem::Ntfs ? UsbTool::NtfsFuse : UsbTool::ExfatFuse;
    const std::u16string program = find_usb_tool(tool);
    if (program.empty()) require_usb_tools(fs);
    m.fuse_ = true;
    m.helper_ = ChildProcess::start(program, fuse_mount_args(fs, device, native_to_path(m.native_folder_)));
    const uint64_t start = tick_ms();
    for (;;) {
        // Checked ahead of the helper's state and the deadline, so a mount that appears in the
        // last round still counts. At 20 ms a round, 15000 ms allows at most about 750 rounds.
        if (is_mounted_at(m.native_folder_)) {
            m.mounted_ = true;
            return m;
        }
        if (!m.helper_.running()) {
            fail_mount(with_output(format_text(localized(u"The file system program ended (exit code %d).",
                                                         u"Chương trình hệ thống tệp đã thoát (mã %d)."),
                                               m.helper_.exit_code()),
                                   m.helper_));
        }
        if (tick_ms() - start >= kMountWaitMs) {
            m.helper_.kill();
            fail_mount(with_output(localized(u"The file system program did not answer in time.",
                                             u"Chương trình hệ thống tệp không trả lời kịp."),
                                   m.helper_));
        }
        sleep_ms(20);
    }
}

// Each stage clears its mark after it has succeeded, so a throw leaves the rest to the destructor.
// After a failed unmount, for example, mounted_ stays true and tear_down() tries again by stronger
// means.
void PrivateMount::close() {
    if (mounted_) {
        if (int e = unmount_with_retries(native_folder_); e != 0) {
            throw_win32(localized(u"Cannot unmount the new partition: ", u"Không tháo (unmount) được phân vùng mới: ") +
                            folder_,
                        e);
        }
        mounted_ = false;
    }
    if (fuse_) {
        // The wait has to follow the unmount: a FUSE program in the foreground serves until its
        // file system is unmounted, so waiting earlier would just use up the 120 seconds.
        if (!helper_.wait(kHelperExitWaitMs)) {
            helper_.kill();
            throw_error(ErrorCode::IoError,
                        with_output(localized(u"The file system program did not end after the unmount.",
                                              u"Chương trình hệ thống tệp không thoát sau khi tháo phân vùng."),
                                    helper_));
        }
        if (helper_.exit_code() != 0) {
            throw_error(ErrorCode::IoError,
                        with_output(format_text(localized(u"The file system program failed (exit code %d); the "
                                                          u"files may not all be written.",
                                                          u"Chương trình hệ thống tệp báo lỗi (mã %d); có thể "
                                                          u"chưa ghi đủ các tệp."),
                                                helper_.exit_code()),
                                    helper_));
        }
        fuse_ = false;
    }
    if (!native_folder_.empty()) {
        os::remove_dir(native_folder_);
        native_folder_.clear();
    }
}

// Follows the order of close() but drops errors, since it is noexcept and may run while another
// exception is on its way.
void PrivateMount::tear_down() noexcept {
    if (mounted_ && unmount_with_retries(native_folder_) != 0) {
        // A mount of ours that stays busy: end its program and take the
        // mount out of the tree, so that nothing of it is left behind.
        helper_.kill();
        // Ending the helper may have freed the mount, so a plain unmount is tried once more before
        // detaching.
        if (os::unmount(native_folder_) != 0) os::detach_mount(native_folder_);
    }
    mounted_ = false;
    if (fuse_ && !helper_.wait(kHelperExitWaitMs)) helper_.kill();
    fuse_ = false;
    // Comes last because a folder cannot be removed while something is mounted on it.
    if (!native_folder_.empty()) os::remove_dir(native_folder_);
    native_folder_.clear();
}

}  // namespace qvx
