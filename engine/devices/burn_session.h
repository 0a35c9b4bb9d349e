// What burning and erasing share beyond the drive's own commands: the
// failure of a command told with its sense, the disc's state read back
// after a long operation, and the capacity that counts for writing.
#pragma once

#include "media_info.h"
#include "optical_device.h"
#include "sense_data.h"

#include <cstdint>
#include <string>

namespace qvx {

// Throws -4 with the text, "\r\n" and the sense text.
[[noreturn]] void fail_drive(OpticalDevice& device, const std::u16string& what, const SenseData& sense);

// Whether the answer of a polling TEST UNIT READY, or of a command, tells
// of a failure: anything but success and a recovered error.
bool drive_failed(const SenseData& sense);

// The state READ DISC INFORMATION reports.
struct DiscState {
    uint8_t status = 0;        // 0 blank, 1 appendable (incomplete), 2 complete, 3 other
    uint8_t last_session = 0;  // 0 empty, 1 incomplete, 2 reserved or damaged, 3 complete
};
// A failure or a reply cut short throws -4.
DiscState read_disc_state(OpticalDevice& device);

// The 2048-byte blocks the disc takes, as the drive reports them. Only a
// formatted or unformatted capacity descriptor counts for random-access
// media. A DVD-RAM or BD-RE that is not formatted is refused with -8, and
// a capacity the drive did not report with -4: neither may pass for a disc
// that is full, nor for one with room enough.
int64_t writable_blocks(const MediaInfo& media);

}  // namespace qvx
