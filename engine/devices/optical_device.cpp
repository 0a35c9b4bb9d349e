/*
 * Opens a drive, takes it over exclusively on request, and sends it commands and tray calls
 * through the seam. The checked forms and the MmcCommand overloads all end in the raw
 * scsi_command, which runs the transport, has judge_result weigh the outcome and turns a failure
 * into sense data. They share handle_, which lock_and_dismount replaces with an exclusive one.
 * last_error_ and last_residual_ hold details of a past command, so they must be read before
 * another is sent.
 */
#include "optical_device.h"

#include "engine/core/clock.h"
#include "engine/core/error.h"
#include "engine/core/format.h"
#include "engine/core/log.h"
#include "engine/core/mount_table.h"
#include "engine/core/text.h"
#include "engine/platform/os_mounts.h"

#include <cerrno>
#include <cstring>

namespace qvx {

namespace {

constexpr int kLockAttempts = 20;
constexpr uint32_t kLockRetryMs = 250;

// Answers of a node or drive that has no such tray call of its own.
bool tray_call_missing(int os_error) {
    // Any other errno means the call exists but failed, so tray reports it instead of trying SCSI
    // commands.
    return os_error == ENOTTY || os_error == ENOSYS || os_error == EINVAL || os_error == EOPNOTSUPP;
}

std::u16string hex_bytes(const uint8_t* bytes, size_t count) {
    std::u16string text;
    for (size_t i = 0; i < count; ++i) {
        if (i) text += u' ';
        text += format_text(u"%02X", bytes[i]);
    }
    return text;
}

}  // namespace

// The seam is fixed here, so a later set_optical_seam does not touch an open drive. If the open
// for writing fails, whatever the reason, reading alone is tried, and the errno thrown is that of
// the last attempt.
OpticalDevice::OpticalDevice(const std::u16string& device, bool write) : seam_(&optical_seam()), path_(device) {
    const MmcTransport& t = *seam_->transport;
    const std::string native = path_to_native(device);
    int e = t.open(t.context, native, write, false, &handle_);
    writable_ = write && e == 0;
    if (e != 0 && write) e = t.open(t.context, native, false, false, &handle_);
    if (e != 0) {
        handle_ = -1;
        throw_win32(localized(u"Cannot open drive ", u"Không mở được ổ ") + device, e);
    }
}

OpticalDevice::~OpticalDevice() {
    if (handle_ >= 0) seam_->transport->close(seam_->transport->context, handle_);
}

int OpticalDevice::device_number(uint32_t* major, uint32_t* minor) {
    const MmcTransport& t = *seam_->transport;
    return t.device_number(t.context, handle_, major, minor);
}

// Mounts are matched by device number, not by path, so one made through another name of the node
// is found too. The first mount that refuses ends the loop; those already removed stay unmounted.
int OpticalDevice::unmount_mounts(uint32_t major, uint32_t minor) {
    std::string table;
    int e = os::read_mountinfo(seam_->proc_root, &table);
    if (e != 0) return e;
    std::vector<MountRecord> mounts = parse_mountinfo(table);
    // Later mounts first: one mounted over another comes off before it.
    for (auto it = mounts.rbegin(); it != mounts.rend(); ++it) {
        if (it->major != major || it->minor != minor) continue;
        e = seam_->unmount(it->mount_point);
        // Gone meanwhile is as good as unmounted.
        if (e != 0 && e != EINVAL && e != ENOENT) return e;
    }
    return 0;
}

// Does nothing when already locked. Each attempt unmounts afresh, since the disc may have been
// mounted again during the pause. A drive that stays busy costs 20 pauses of 250 ms, about 5
// seconds, before the throw.
void OpticalDevice::lock_and_dismount() {
    if (locked_) return;
    const std::u16string in_use = localized(
        u"The drive is in use by another program (close file manager windows showing it).",
        u"Ổ đang được chương trình khác sử dụng (hãy đóng cửa sổ trình quản lý tệp đang mở ổ này).");
    const MmcTransport& t = *seam_->transport;
    uint32_t major = 0, minor = 0;
    int e = device_number(&major, &minor);
    if (e != 0) throw_win32(in_use, e);
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        e = unmount_mounts(major, minor);
        int exclusive = -1;
        if (e == 0) e = t.open(t.context, path_to_native(path_), writable_, true, &exclusive);
        if (e == 0) {
            // The old handle is closed only once the exclusive open has succeeded, so a failed
            // attempt leaves the drive usable.
            t.close(t.context, handle_);
            handle_ = exclusive;
            locked_ = true;
            return;
        }
        // Only a busy drive may stop being busy; anything else stays.
        if (e != EBUSY) break;
        sleep_ms(kLockRetryMs);
    }
    throw_win32(in_use, e);
}

void OpticalDevice::log_transport_failure(const uint8_t* cdb, size_t cdb_length, const ScsiResult& r) {
    log_line(format_text(localized(u"%s: drive command %s failed: errno %d, SCSI status 0x%02X, host status "
                                   u"0x%02X, driver status 0x%02X.",
                                   u"%s: lệnh gửi ổ đĩa %s thất bại: errno %d, trạng thái SCSI 0x%02X, trạng thái "
                                   u"host 0x%02X, trạng thái driver 0x%02X."),
                         path_, hex_bytes(cdb, cdb_length), r.os_error, r.status, r.host_status, r.driver_status));
}

// False covers two kinds of failure, and the sense tells them apart: an answer from the drive is
// parsed as it came, while a failed call, host or driver sets the key to kTransportFailure and
// stores the errno. That key passes none of the retry tests of wait_ready, read_sectors and
// write_sectors, so such a failure ends them at once.
bool OpticalDevice::scsi_command(const uint8_t* cdb, size_t cdb_length, void* data, uint32_t length, bool data_in,
                                 SenseData* sense, uint32_t timeout_s) {
    if (sense) *sense = SenseData{};
    // Without a buffer there is no data phase, whatever length was passed.
    if (!data) length = 0;
    if (data_in && length) std::memset(data, 0, length);
    ScsiDirection direction = length == 0 ? ScsiDirection::None : data_in ? ScsiDirection::In : ScsiDirection::Out;
    ScsiResult result;
    const MmcTransport& t = *seam_->transport;
    t.command(t.context, handle_, cdb, static_cast<uint8_t>(cdb_length), data, length, direction, timeout_s * 1000,
              &result);
    // Stored before the verdict, because a Good command may still have moved less than asked;
    // read_sectors and write_sectors check for that.
    last_residual_ = result.residual;
    ScsiVerdict verdict = judge_result(result);
    switch (verdict.outcome) {
        case ScsiOutcome::Good:
            return true;
        case ScsiOutcome::CheckCondition:
            if (sense) *sense = parse_sense(result.sense, result.sense_length);
            return false;
        case ScsiOutcome::Failed:
            break;
    }
    last_error_ = verdict.os_error;
    if (sense) sense->key = kTransportFailure;
    log_transport_failure(cdb, cdb_length, result);
    return false;
}

bool OpticalDevice::scsi_command(const MmcCommand& c, void* data, SenseData* sense) {
    return scsi_command(c.cdb, c.cdb_length, data, c.data_length, c.direction == ScsiDirection::In, sense,
                        c.timeout_s);
}

// Returns true or throws, so callers need not test the result.
bool OpticalDevice::checked_command(const uint8_t* cdb, size_t cdb_length, void* data, uint32_t length, bool data_in,
                                    const std::u16string& operation, uint32_t timeout_s) {
    SenseData sense;
    if (!scsi_command(cdb, cdb_length, data, length, data_in, &sense, timeout_s))
        throw_error(ErrorCode::IoError, operation + u"\r\n" + sense_text(sense, last_error_));
    return true;
}

bool OpticalDevice::checked_command(const MmcCommand& c, void* data, const std::u16string& operation) {
    return checked_command(c.cdb, c.cdb_length, data, c.data_length, c.direction == ScsiDirection::In, operation,
                           c.timeout_s);
}

// The system's call comes first; SCSI commands are used only where it does not exist. The sense is
// cleared up front, so it cannot show an earlier command's answer, and the caller may pass null.
bool OpticalDevice::tray(TrayAction action, SenseData* sense) {
    SenseData ignored;
    SenseData& s = sense ? *sense : ignored;
    s = SenseData{};
    const MmcTransport& t = *seam_->transport;
    int e = t.tray(t.context, handle_, action);
    if (e == 0) return true;
    if (!tray_call_missing(e)) {
        last_error_ = e;
        s.key = kTransportFailure;
        return false;
    }
    switch (action) {
        case TrayAction::Eject:
            // A door left locked would refuse the eject; whether it was is
            // the eject's to tell.
            scsi_command(mmc::prevent_allow_medium_removal(false), nullptr, nullptr);
            // Byte 4 becomes 2 here, which ejects; Load sends 3.
            return scsi_command(mmc::start_stop_unit(true, false), nullptr, &s);
        case TrayAction::Load:
            return scsi_command(mmc::start_stop_unit(true, true), nullptr, &s);
        case TrayAction::LockDoor:
            return scsi_command(mmc::prevent_allow_medium_removal(true), nullptr, &s);
        case TrayAction::UnlockDoor:
            return scsi_command(mmc::prevent_allow_medium_removal(false), nullptr, &s);
    }
    return false;
}

}  // namespace qvx
