// SCSI pass-through to optical drives and their tray, on Linux (SG_IO and
// the CD-ROM ioctls).
#pragma once

#include <cstddef>
#include <cstdint>

namespace qvx::os {

enum class ScsiDirection : uint8_t { None, In, Out };

// Drives rarely return more than 18 bytes of sense; descriptor-format sense
// with several descriptors needs more.
constexpr size_t kSenseCapacity = 64;

// What one pass-through call gave back, before anyone judged it. The host
// and driver numbers are the kernel's SCSI midlayer codes (DID_*, DRIVER_*).
struct ScsiResult {
    int os_error = 0;           // errno of the call itself; 0 when it went through
    uint8_t status = 0;         // SCSI status byte of the drive
    uint16_t host_status = 0;   // the host adapter's verdict (0 = fine)
    uint16_t driver_status = 0; // the low-level driver's verdict (0 = fine)
    uint32_t residual = 0;      // bytes of the data phase that did not move
    uint8_t sense_length = 0;   // sense bytes the drive really returned
    uint8_t sense[kSenseCapacity] = {};
};

// The output fields of one SG_IO request, in plain numbers.
struct SgReply {
    int ioctl_errno = 0;  // 0 when the ioctl returned 0
    uint8_t status = 0;
    uint16_t host_status = 0;
    uint16_t driver_status = 0;
    int32_t resid = 0;
    uint8_t sb_len_wr = 0;
};

// The result of an SG_IO request, given its output fields, the sense buffer
// it wrote and the data length asked for: the residual is kept within the
// data length and the sense within what the kernel says it wrote.
ScsiResult scsi_result_from(const SgReply& reply, const uint8_t* sense, uint32_t data_length);

// Opens a drive node for pass-through: O_NONBLOCK, so that a drive with its
// tray open or no disc opens at all; exclusive adds O_EXCL, which the kernel
// refuses (EBUSY) while the disc is mounted or another program holds it so.
// 0 or the errno.
int sg_open(const char* path, bool write, bool exclusive, int* fd);
void sg_close(int fd);
// One command; an interrupted ioctl is sent again. The outcome, including a
// failing ioctl, is in *result.
void sg_command(int fd, const uint8_t* cdb, uint8_t cdb_length, void* data, uint32_t length, ScsiDirection direction,
                uint32_t timeout_ms, ScsiResult* result);

enum class TrayAction : uint8_t { Eject, Load, LockDoor, UnlockDoor };
// The CD-ROM layer's own tray and door calls. 0 or the errno; ENOTTY,
// ENOSYS or EINVAL where the node or the drive does not offer the call.
int cdrom_tray(int fd, TrayAction action);
// Major and minor number of the device node behind the descriptor.
int device_number(int fd, uint32_t* major, uint32_t* minor);

}  // namespace qvx::os
