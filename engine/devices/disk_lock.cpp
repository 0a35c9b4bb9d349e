#include "disk_lock.h"

#include "disk_mounts.h"
#include "system_roots.h"

#include "../core/clock.h"
#include "../core/error.h"
#include "../core/text.h"
#include "../platform/os_mounts.h"
#include "../platform/os_open_files.h"

#include <algorithm>
#include <cerrno>

namespace qvx {

namespace {

constexpr int kLockAttempts = 20;
constexpr uint32_t kLockWaitMs = 250;
// Unmounting one mount can free the one it was mounted on; a disk with
// more nested mounts than this is not worth waiting for.
constexpr int kUnmountRounds = 32;

std::u16string shown(const std::string& native) { return native_to_path(native); }

[[noreturn]] void fail_in_use(const std::u16string& detail) {
    std::u16string text = localized(u"A volume of the disk is in use and cannot be locked. Close the programs / file "
                                    u"manager windows using it.",
                                    u"Một phân vùng của ổ đang được sử dụng và không khoá được. Hãy đóng chương "
                                    u"trình / cửa sổ quản lý tệp đang dùng nó.");
    if (!detail.empty()) text += u"\r\n" + detail;
    throw_error(ErrorCode::AccessDenied, std::move(text));
}

// What kept the disk busy in the last attempt, for the refusal.
struct BusyReason {
    std::u16string mount_point;
    int process_id = 0;
};

[[noreturn]] void fail_busy(const BusyReason& reason) {
    if (reason.process_id != 0) {
        const std::string name = os::process_name(system_roots().proc, reason.process_id);
        throw_error(ErrorCode::AccessDenied,
                    localized(u"The disk is open in another program: ",
                              u"Ổ đĩa đang được mở trong chương trình khác: ") +
                        shown(name) + localized(u" (process ", u" (tiến trình ") +
                        utf8_to_wide(std::to_string(reason.process_id)) +
                        localized(u"). Close it, then try again.", u"). Hãy đóng nó rồi thử lại."));
    }
    fail_in_use(reason.mount_point);
}

// FUSE helpers and mapped or RAID devices keep the disk whatever is
// unmounted here; waiting for them would only delay the refusal.
void refuse_foreign_holds(const SysDisk& disk, const std::vector<DiskMount>& mounts) {
    for (const DiskMount& mount : mounts) {
        if (mount.kind != DiskMountKind::Fuse) continue;
        throw_error(ErrorCode::AccessDenied,
                    localized(u"A volume of the disk is mounted through FUSE and cannot be locked: ",
                              u"Một phân vùng của ổ được gắn qua FUSE và không khoá được: ") +
                        shown(mount.record.mount_point) +
                        localized(u"\r\nUnmount it first, then try again.",
                                  u"\r\nHãy tháo (unmount) nó trước rồi thử lại."));
    }
    const std::vector<std::string> holders = disk_holders(disk);
    if (!holders.empty()) {
        fail_in_use(localized(u"It is part of the mapped or RAID device ", u"Nó thuộc thiết bị ánh xạ hoặc RAID ") +
                    shown(holders.front()) + u".");
    }
}

bool has_children(const MountRecord& record, const std::vector<MountRecord>& table) {
    return std::any_of(table.begin(), table.end(), [&](const MountRecord& other) {
        return other.parent_id == record.mount_id && other.mount_id != record.mount_id;
    });
}

// True when nothing of the disk is mounted any more.
bool unmount_disk(const SysDisk& disk, BusyReason& busy) {
    for (int round = 0; round < kUnmountRounds; ++round) {
        const std::vector<MountRecord> table = read_mount_table();
        const std::vector<DiskMount> mounts = disk_mounts(disk, table);
        refuse_foreign_holds(disk, mounts);
        if (mounts.empty()) return true;
        bool progress = false;
        // The table lists mounts in the order they were made: the later
        // ones sit on the earlier ones.
        for (auto it = mounts.rbegin(); it != mounts.rend(); ++it) {
            const MountRecord& record = it->record;
            if (has_children(record, table)) {
                busy.mount_point = shown(record.mount_point);
                continue;
            }
            const int e = os::unmount(record.mount_point);
            if (e == 0 || e == EINVAL || e == ENOENT) {
                // EINVAL and ENOENT: someone else unmounted it meanwhile.
                progress = true;
            } else if (e == EBUSY) {
                busy.mount_point = shown(record.mount_point);
            } else {
                throw_win32(localized(u"A volume of the disk cannot be unmounted for locking: ",
                                      u"Không tháo (unmount) được phân vùng của ổ để khoá: ") +
                                shown(record.mount_point),
                            e);
            }
        }
        if (!progress) return false;
    }
    return false;
}

// A program holding the disk or a partition open without O_EXCL is not
// seen by our exclusive open, yet its writes would mix with ours.
int holding_process(const SysDisk& disk) {
    std::vector<os::OpenBlockDevice> open;
    os::list_open_block_devices(system_roots().proc, &open);
    const std::vector<DeviceNumber> devices = disk_devices(disk);
    for (const os::OpenBlockDevice& entry : open) {
        if (std::find(devices.begin(), devices.end(), entry.device) != devices.end()) return entry.process_id;
    }
    return 0;
}

}  // namespace

DiskHandle lock_disk_volumes(int32_t number) {
    std::optional<SysDisk> disk = number > 0 ? find_disk_by_sequence(static_cast<uint64_t>(number)) : std::nullopt;
    if (!disk) fail_disk_not_found(number);
    BusyReason busy;
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        if (attempt > 0) sleep_ms(kLockWaitMs);
        busy = BusyReason{};
        if (!unmount_disk(*disk, busy)) continue;
        busy.process_id = holding_process(*disk);
        if (busy.process_id != 0) continue;
        DiskHandle handle;
        const int e = try_open_disk(*disk, number, true, true, &handle);
        if (e == 0) return handle;
        if (e != EBUSY) fail_open_disk(number, e);
    }
    fail_busy(busy);
}

}  // namespace qvx
