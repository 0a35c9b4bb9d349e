// Drives that answer anything: each command's outcome (good, CHECK
// CONDITION with sense bytes, a failing host or driver, a short transfer)
// and its reply bytes come from the input, as a broken or hostile drive
// could send them. The media state, the drive record, waiting, reading and
// writing with their retries, and the sense texts all read those replies.
// Past the end of the input every command succeeds with no data.
#include "fuzz_bytes.h"

#include "engine/core/clock.h"
#include "engine/core/error.h"
#include "engine/devices/media_info.h"
#include "engine/devices/optical_device.h"
#include "engine/devices/optical_drives.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

using Reader = qvx::fuzz::ByteReader;

Reader g_in{nullptr, 0};
uint64_t g_tick = 0;

uint64_t fake_tick() { return g_tick; }
int64_t fake_filetime() { return 0; }
void fake_sleep(uint32_t ms) { g_tick += ms; }
const qvx::ClockSeam kClock{&fake_tick, &fake_filetime, &fake_sleep};

int t_open(void*, const std::string&, bool, bool, int* handle) {
    *handle = 3;
    return 0;
}
void t_close(void*, int) {}
int t_tray(void*, int, qvx::TrayAction) { return g_in.byte() % 2 ? ENOTTY : 0; }
int t_device_number(void*, int, uint32_t* major, uint32_t* minor) {
    *major = 11;
    *minor = 0;
    return 0;
}
int t_unmount(const std::string&) { return 0; }

void copy_reply(void* data, uint32_t length, qvx::ScsiResult* r) {
    size_t count = static_cast<size_t>(g_in.byte()) << 8 | g_in.byte();
    count = std::min<size_t>({count, length, g_in.size - g_in.at});
    if (count && data) std::memcpy(data, g_in.data + g_in.at, count);
    g_in.at += count;
    r->residual = length - static_cast<uint32_t>(count);
}

void t_command(void*, int, const uint8_t*, uint8_t, void* data, uint32_t length, qvx::ScsiDirection direction,
               uint32_t, qvx::ScsiResult* r) {
    *r = qvx::ScsiResult{};
    if (!g_in.more()) return;
    const bool in = direction == qvx::ScsiDirection::In;
    switch (g_in.byte() % 4) {
        case 0:
            if (in) copy_reply(data, length, r);
            return;
        case 1: {
            r->status = qvx::kStatusCheckCondition;
            r->driver_status = qvx::kDriverSense;
            r->sense_length = static_cast<uint8_t>(std::min<size_t>(g_in.byte() % (qvx::os::kSenseCapacity + 1),
                                                                    g_in.size - g_in.at));
            std::memcpy(r->sense, g_in.data + g_in.at, r->sense_length);
            g_in.at += r->sense_length;
            return;
        }
        case 2:
            r->status = g_in.byte();
            r->host_status = g_in.byte() % 16;
            r->driver_status = g_in.byte();
            r->os_error = g_in.byte() % 2 ? EIO : 0;
            return;
        default:
            if (in) copy_reply(data, length, r);
            r->residual = std::max<uint32_t>(r->residual, static_cast<uint32_t>(g_in.byte()) << 8 | g_in.byte());
            return;
    }
}

const qvx::MmcTransport kTransport{nullptr, &t_open, &t_close, &t_command, &t_tray, &t_device_number};
const qvx::OpticalSeam kSeam{&kTransport, "/nonexistent-sysfs", "/nonexistent-proc", &t_unmount};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvx::set_clock_seam(&kClock);
    qvx::set_optical_seam(&kSeam);
    g_in = Reader{data, size};
    QvxOpticalDrive record;
    qvx::fill_optical_drive(record, u"/dev/sr0", true);
    try {
        qvx::OpticalDevice device(u"/dev/sr0", true);
        qvx::MediaInfo m = qvx::read_media_info(device);
        (void)m;
        qvx::SenseData sense = device.wait_ready(nullptr, 1);
        qvx::sense_text(sense, device.last_error());
        device.tray(qvx::TrayAction::Eject, &sense);
        std::vector<uint8_t> buffer(4 * 2048);
        try {
            device.read_sectors(g_in.byte(), 4, buffer.data());
        } catch (const qvx::Error&) {
        }
        device.write_sectors(g_in.byte(), 4, buffer.data());
    } catch (const qvx::Error&) {
    }
    qvx::set_optical_seam(nullptr);
    qvx::set_clock_seam(nullptr);
    return 0;
}
