// A drive that answers anything: each command's outcome (good, CHECK
// CONDITION with sense bytes, a failing host or driver, a short transfer)
// and its reply bytes come from the fuzz input, as a broken or hostile
// drive could send them, on a clock that only sleeps move. Past the end of
// the input every command succeeds with no data, or fails with EIO when the
// target asks for that; a target may also bound the READ and WRITE commands
// that go through, so that loops the drive's answers size stay short.
#pragma once

#include "fuzz_bytes.h"

#include "engine/core/clock.h"
#include "engine/devices/mmc_transport.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace qvx::fuzz {

struct FuzzDrive {
    ByteReader in{nullptr, 0};
    uint64_t tick = 0;
    bool fail_past_end = false;
    int transfers_left = -1;  // READ(10) and WRITE(10) let through; -1 for all
};

inline FuzzDrive& fuzz_drive() {
    static FuzzDrive drive;
    return drive;
}

namespace drive_detail {

inline uint64_t fake_tick() { return fuzz_drive().tick; }
inline int64_t fake_filetime() { return 0; }
inline void fake_sleep(uint32_t ms) { fuzz_drive().tick += ms; }
inline const ClockSeam kClock{&fake_tick, &fake_filetime, &fake_sleep};

inline int t_open(void*, const std::string&, bool, bool, int* handle) {
    *handle = 3;
    return 0;
}
inline void t_close(void*, int) {}
inline int t_tray(void*, int, TrayAction) { return fuzz_drive().in.byte() % 2 ? ENOTTY : 0; }
inline int t_device_number(void*, int, uint32_t* major, uint32_t* minor) {
    *major = 11;
    *minor = 0;
    return 0;
}
inline int t_unmount(const std::string&) { return 0; }

inline void copy_reply(void* data, uint32_t length, ScsiResult* r) {
    ByteReader& in = fuzz_drive().in;
    size_t count = static_cast<size_t>(in.byte()) << 8 | in.byte();
    count = std::min<size_t>({count, length, in.size - in.at});
    if (count && data) std::memcpy(data, in.data + in.at, count);
    in.at += count;
    r->residual = length - static_cast<uint32_t>(count);
}

inline void t_command(void*, int, const uint8_t* cdb, uint8_t, void* data, uint32_t length, ScsiDirection direction,
                      uint32_t, ScsiResult* r) {
    ByteReader& in = fuzz_drive().in;
    *r = ScsiResult{};
    int& transfers = fuzz_drive().transfers_left;
    if ((cdb[0] == 0x28 || cdb[0] == 0x2A) && transfers >= 0 && transfers-- == 0) {
        r->os_error = EIO;
        transfers = 0;
        return;
    }
    if (!in.more()) {
        if (fuzz_drive().fail_past_end) r->os_error = EIO;
        return;
    }
    const bool into = direction == ScsiDirection::In;
    switch (in.byte() % 4) {
        case 0:
            if (into) copy_reply(data, length, r);
            return;
        case 1: {
            r->status = kStatusCheckCondition;
            r->driver_status = kDriverSense;
            r->sense_length =
                static_cast<uint8_t>(std::min<size_t>(in.byte() % (os::kSenseCapacity + 1), in.size - in.at));
            std::memcpy(r->sense, in.data + in.at, r->sense_length);
            in.at += r->sense_length;
            return;
        }
        case 2:
            r->status = in.byte();
            r->host_status = in.byte() % 16;
            r->driver_status = in.byte();
            r->os_error = in.byte() % 2 ? EIO : 0;
            return;
        default:
            if (into) copy_reply(data, length, r);
            r->residual = std::max<uint32_t>(r->residual, static_cast<uint32_t>(in.byte()) << 8 | in.byte());
            return;
    }
}

inline const MmcTransport kTransport{nullptr, &t_open, &t_close, &t_command, &t_tray, &t_device_number};

}  // namespace drive_detail

// Installs the drive and its clock for one input, and takes them away. A
// proc folder, when given, lists the mounts (a target that locks the drive
// needs one that can be read).
class FuzzDriveScope {
public:
    FuzzDriveScope(const uint8_t* data, size_t size, bool fail_past_end, int transfers = -1,
                   std::string proc_root = "/nonexistent-proc")
        : seam_{&drive_detail::kTransport, "/nonexistent-sysfs", std::move(proc_root), &drive_detail::t_unmount} {
        fuzz_drive() = FuzzDrive{ByteReader{data, size}, 0, fail_past_end, transfers};
        set_clock_seam(&drive_detail::kClock);
        set_optical_seam(&seam_);
    }
    ~FuzzDriveScope() {
        set_optical_seam(nullptr);
        set_clock_seam(nullptr);
    }
    FuzzDriveScope(const FuzzDriveScope&) = delete;
    FuzzDriveScope& operator=(const FuzzDriveScope&) = delete;

private:
    OpticalSeam seam_;
};

}  // namespace qvx::fuzz
