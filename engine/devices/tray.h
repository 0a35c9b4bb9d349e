// Ejecting a disc and closing a drive's tray.
#pragma once

#include <string>

namespace qvx {

// Ejecting first takes the disc's mounts off and holds the drive
// exclusively where it can (neither is required), and unlocks the door;
// only the eject's own failure is reported.
void eject_or_close_tray(const std::u16string& device, bool close_tray);

}  // namespace qvx
