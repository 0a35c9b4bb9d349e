// How the engine reaches optical drives: a transport that carries commands
// and tray calls, and the system folders where drives and mounts are found.
// The system's own transport is the default; tests plug in a simulated drive.
#pragma once

#include "../platform/os_sg_transport.h"

#include <cstdint>
#include <string>

namespace qvx {

using ScsiDirection = os::ScsiDirection;
using ScsiResult = os::ScsiResult;
using TrayAction = os::TrayAction;

// SCSI status bytes.
constexpr uint8_t kStatusGood = 0x00;
constexpr uint8_t kStatusCheckCondition = 0x02;
constexpr uint8_t kStatusBusy = 0x08;
constexpr uint8_t kStatusReservationConflict = 0x18;
constexpr uint8_t kStatusCommandTerminated = 0x22;
constexpr uint8_t kStatusTaskSetFull = 0x28;

// Host adapter and driver codes as the Linux SCSI midlayer numbers them; a
// transport for another system reports its own verdicts in these terms.
constexpr uint16_t kHostOk = 0x00;
constexpr uint16_t kHostNoConnect = 0x01;
constexpr uint16_t kHostBusBusy = 0x02;
constexpr uint16_t kHostTimeOut = 0x03;
constexpr uint16_t kHostBadTarget = 0x04;
constexpr uint16_t kHostError = 0x07;
constexpr uint16_t kDriverOk = 0x00;
constexpr uint16_t kDriverBusy = 0x01;
constexpr uint16_t kDriverTimeout = 0x06;
constexpr uint16_t kDriverSense = 0x08;

// A plain table of calls; `context` is handed back to each of them. Every
// call returns 0 or an errno, except command, whose outcome is its result.
struct MmcTransport {
    void* context;
    int (*open)(void* context, const std::string& path, bool write, bool exclusive, int* handle);
    void (*close)(void* context, int handle);
    void (*command)(void* context, int handle, const uint8_t* cdb, uint8_t cdb_length, void* data, uint32_t length,
                    ScsiDirection direction, uint32_t timeout_ms, ScsiResult* result);
    int (*tray)(void* context, int handle, TrayAction action);
    int (*device_number)(void* context, int handle, uint32_t* major, uint32_t* minor);
};

struct OpticalSeam {
    const MmcTransport* transport;
    std::string sysfs_root;  // "/sys"
    std::string proc_root;   // "/proc"
    int (*unmount)(const std::string& mount_point);
};

// Null restores the system's. A drive keeps the seam it was opened with, so
// the seam must outlive every drive opened through it.
void set_optical_seam(const OpticalSeam* seam);
const OpticalSeam& optical_seam();

enum class ScsiOutcome : uint8_t { Good, CheckCondition, Failed };

struct ScsiVerdict {
    ScsiOutcome outcome = ScsiOutcome::Failed;
    int os_error = 0;  // for Failed: why, as an errno
};

// Good only when the call, the host, the driver and the drive all say so.
// A failure of the call, the host or the driver is Failed with an errno
// (ETIMEDOUT, ENODEV, EBUSY, EIO), whatever the status byte says; a drive
// that answers CHECK CONDITION has its sense read.
ScsiVerdict judge_result(const ScsiResult& result);

}  // namespace qvx
