// SCSI pass-through to optical drives and their tray, on Linux (SG_IO and
// the CD-ROM ioctls).
#include "os_sg_transport.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/cdrom.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace qvx::os {

// Passes SCSI commands to a device through SG_IO. sg_command fills the kernel's header, sends it
// and copies the reply's fields into an SgReply, which this function turns into the caller's
// ScsiResult without touching the device. When the ioctl itself failed, just os_error is set and
// the other fields keep their defaults, so callers must look at it first. The remaining functions
// open and close the descriptor, work the tray and tell the device number.
ScsiResult scsi_result_from(const SgReply& reply, const uint8_t* sense, uint32_t data_length) {
    ScsiResult result;
    result.os_error = reply.ioctl_errno;
    if (result.os_error != 0) return result;
    result.status = reply.status;
    result.host_status = reply.host_status;
    result.driver_status = reply.driver_status;
    // Some adapters report a negative residual or one above the request;
    // neither means that more than the buffer moved.
    if (reply.resid > 0) result.residual = std::min(static_cast<uint32_t>(reply.resid), data_length);
    // Limits the length to kSenseCapacity, the size of the buffer sg_command hands in, so the copy
    // never reads past it.
    result.sense_length = static_cast<uint8_t>(std::min<size_t>(reply.sb_len_wr, kSenseCapacity));
    if (sense && result.sense_length) std::memcpy(result.sense, sense, result.sense_length);
    return result;
}

int sg_open(const char* path, bool write, bool exclusive, int* fd) {
    // O_NONBLOCK lets an optical drive be opened with no disc in it. O_EXCL on a block device
    // fails with EBUSY while it is mounted or held exclusively by another.
    int flags = (write ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC | (exclusive ? O_EXCL : 0);
    for (;;) {
        int f = ::open(path, flags);
        if (f >= 0) {
            *fd = f;
            return 0;
        }
        if (errno != EINTR) {
            *fd = -1;
            return errno;
        }
    }
}

void sg_close(int fd) {
    // Accepts the -1 that sg_open stores on failure.
    if (fd >= 0) ::close(fd);
}

void sg_command(int fd, const uint8_t* cdb, uint8_t cdb_length, void* data, uint32_t length, ScsiDirection direction,
                uint32_t timeout_ms, ScsiResult* result) {
    uint8_t sense[kSenseCapacity] = {};
    uint8_t command[16] = {};
    // The header's cmdp is not a pointer to const, so the caller's command bytes are copied into a
    // local array.
    std::memcpy(command, cdb, std::min<size_t>(cdb_length, sizeof command));
    sg_io_hdr_t header{};
    header.interface_id = 'S';
    header.cmd_len = cdb_length;
    header.cmdp = command;
    header.mx_sb_len = sizeof sense;
    header.sbp = sense;
    header.timeout = timeout_ms;
    header.dxfer_len = length;
    header.dxferp = length ? data : nullptr;
    // A length of 0 overrides the direction: a command without data is sent as SG_DXFER_NONE even
    // if the caller passed In.
    header.dxfer_direction = length == 0                        ? SG_DXFER_NONE
                             : direction == ScsiDirection::In ? SG_DXFER_FROM_DEV
                                                              : SG_DXFER_TO_DEV;
    SgReply reply;
    for (;;) {
        if (::ioctl(fd, SG_IO, &header) == 0) break;
        if (errno != EINTR) {
            // Set only when the request itself failed. A command the drive refuses still returns 0
            // from ioctl and shows in the status and sense data.
            reply.ioctl_errno = errno;
            break;
        }
    }
    reply.status = header.status;
    reply.host_status = header.host_status;
    reply.driver_status = header.driver_status;
    reply.resid = header.resid;
    reply.sb_len_wr = header.sb_len_wr;
    *result = scsi_result_from(reply, sense, length);
}

int cdrom_tray(int fd, TrayAction action) {
    unsigned long request = CDROMEJECT;
    // These requests take their argument by value, not through a pointer; for CDROM_LOCKDOOR 1
    // locks and 0 unlocks.
    unsigned long argument = 0;
    switch (action) {
        case TrayAction::Eject: request = CDROMEJECT; break;
        case TrayAction::Load: request = CDROMCLOSETRAY; break;
        case TrayAction::LockDoor: request = CDROM_LOCKDOOR; argument = 1; break;
        case TrayAction::UnlockDoor: request = CDROM_LOCKDOOR; argument = 0; break;
    }
    for (;;) {
        if (::ioctl(fd, request, argument) >= 0) return 0;
        if (errno != EINTR) return errno;
    }
}

int device_number(int fd, uint32_t* major, uint32_t* minor) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    // Character devices are accepted as well, because the sg driver's nodes are of that kind.
    // Anything else gives ENOTBLK and leaves both outputs unset.
    if (!S_ISBLK(st.st_mode) && !S_ISCHR(st.st_mode)) return ENOTBLK;
    *major = ::major(st.st_rdev);
    *minor = ::minor(st.st_rdev);
    return 0;
}

}  // namespace qvx::os
