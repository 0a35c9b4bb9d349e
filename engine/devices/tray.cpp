#include "tray.h"

#include "burn_session.h"
#include "optical_device.h"

#include "../core/error.h"

namespace qvx {

namespace {

// The system's error where its call failed, else the drive's sense.
[[noreturn]] void fail_tray(OpticalDevice& drive, const std::u16string& what, const SenseData& sense) {
    if (sense.key == kTransportFailure) throw_win32(what, drive.last_error());
    fail_drive(drive, what, sense);
}

}  // namespace

void eject_or_close_tray(const std::u16string& device, bool close_tray) {
    OpticalDevice drive(device, false);
    SenseData sense;
    if (close_tray) {
        if (!drive.tray(TrayAction::Load, &sense))
            fail_tray(drive, localized(u"Cannot close the tray.", u"Không đóng được khay đĩa."), sense);
        return;
    }
    try {
        drive.lock_and_dismount();
    } catch (const Error&) {
        // Busy: the eject says whether it matters.
    }
    drive.tray(TrayAction::UnlockDoor, nullptr);
    if (!drive.tray(TrayAction::Eject, &sense))
        fail_tray(drive, localized(u"Cannot eject the disc.", u"Không đẩy được đĩa ra."), sense);
}

}  // namespace qvx
