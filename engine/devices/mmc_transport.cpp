/*
 * Connects the engine to the system's SCSI calls and reduces the status fields of a finished
 * command to one verdict. Small adapters drop the context argument and forward to the os
 * functions; their table forms the default seam, used while no other is set. Callers take the seam
 * in force from optical_seam, send through its transport and hand the result to judge_result.
 */
#include "mmc_transport.h"

#include "../platform/os_mounts.h"

#include <atomic>
#include <cerrno>

namespace qvx {

namespace {

int system_open(void*, const std::string& path, bool write, bool exclusive, int* handle) {
    return os::sg_open(path.c_str(), write, exclusive, handle);
}

void system_close(void*, int handle) { os::sg_close(handle); }

void system_command(void*, int handle, const uint8_t* cdb, uint8_t cdb_length, void* data, uint32_t length,
                    ScsiDirection direction, uint32_t timeout_ms, ScsiResult* result) {
    os::sg_command(handle, cdb, cdb_length, data, length, direction, timeout_ms, result);
}

int system_tray(void*, int handle, TrayAction action) { return os::cdrom_tray(handle, action); }

int system_device_number(void*, int handle, uint32_t* major, uint32_t* minor) {
    return os::device_number(handle, major, minor);
}

const MmcTransport kSystemTransport{nullptr, &system_open, &system_close, &system_command, &system_tray,
                                    &system_device_number};

// Built on first use, so its strings are ready even if a static initializer elsewhere asks for the
// seam early.
const OpticalSeam& system_seam() {
    static const OpticalSeam seam{&kSystemTransport, "/sys", "/proc", &os::unmount};
    return seam;
}

std::atomic<const OpticalSeam*> g_seam{nullptr};

int host_errno(uint16_t host) {
    switch (host) {
        case kHostNoConnect:
        case kHostBadTarget:
            return ENODEV;
        case kHostBusBusy:
            return EBUSY;
        case kHostTimeOut:
            return ETIMEDOUT;
        default:
            return EIO;
    }
}

int driver_errno(uint16_t masked) {
    switch (masked) {
        case kDriverBusy:
            return EBUSY;
        case kDriverTimeout:
            return ETIMEDOUT;
        default:
            return EIO;
    }
}

ScsiVerdict failed(int os_error) { return {ScsiOutcome::Failed, os_error}; }

}  // namespace

void set_optical_seam(const OpticalSeam* seam) { g_seam.store(seam); }

// Loads the pointer once, so a concurrent change cannot come between the test and the use.
const OpticalSeam& optical_seam() {
    const OpticalSeam* seam = g_seam.load();
    return seam ? *seam : system_seam();
}

// The order matters: after a failed call or host error the status byte proves nothing, so both are
// checked before it.
ScsiVerdict judge_result(const ScsiResult& result) {
    if (result.os_error != 0) return failed(result.os_error);
    if (result.host_status != kHostOk) return failed(host_errno(result.host_status));
    // The driver's low four bits are its verdict; DRIVER_SENSE only says
    // that sense bytes came back.
    uint16_t driver = result.driver_status & 0x0F;
    bool driver_ok = driver == kDriverOk || driver == kDriverSense;
    bool check = result.status == kStatusCheckCondition || result.status == kStatusCommandTerminated;
    // Sense bytes outrank a driver error: status 0x02 with driver 0x06 and 18 sense bytes is
    // CheckCondition, but with no sense bytes it is Failed with ETIMEDOUT.
    if (check && (driver_ok || result.sense_length > 0)) return {ScsiOutcome::CheckCondition, 0};
    if (!driver_ok) return failed(driver_errno(driver));
    switch (result.status) {
        case kStatusGood:
            return {ScsiOutcome::Good, 0};
        case kStatusBusy:
        case kStatusTaskSetFull:
        case kStatusReservationConflict:
            return failed(EBUSY);
        default:
            return failed(EIO);
    }
}

}  // namespace qvx
