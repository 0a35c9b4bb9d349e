// Drives that answer anything (fuzz_drive.h). The media state, the drive
// record, waiting, reading and writing with their retries, and the sense
// texts all read those replies. Past the end of the input every command
// succeeds with no data.
#include "fuzz_drive.h"

#include "engine/core/error.h"
#include "engine/devices/media_info.h"
#include "engine/devices/optical_device.h"
#include "engine/devices/optical_drives.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvx::fuzz::FuzzDriveScope drive(data, size, false);
    qvx::fuzz::ByteReader& in = qvx::fuzz::fuzz_drive().in;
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
            device.read_sectors(in.byte(), 4, buffer.data());
        } catch (const qvx::Error&) {
        }
        device.write_sectors(in.byte(), 4, buffer.data());
    } catch (const qvx::Error&) {
    }
    return 0;
}
