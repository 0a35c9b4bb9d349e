// Loop devices, on Linux: an image file the engine has opened becomes a
// read-only block device that the kernel takes away again once nothing
// holds it open.
#pragma once

#include <string>

namespace qvx::os {

// Whether <dev_root>/loop-control exists, the node every new loop device
// is asked for.
bool loop_control_present(const std::string& dev_root);

// Binds the open file to a free loop device, read-only and auto-clearing,
// without looking at its name again. *loop_fd is then an open descriptor
// of the device and *device its node ("/dev/loop3"); the device lasts while
// that descriptor or a mount holds it. A device another program took in
// the meantime is passed over for the next free one. `label` goes into the
// device's file-name field (cut to the kernel's 63 bytes), for losetup to
// show. 0 or the errno.
int attach_read_only_loop(const std::string& dev_root, int file_fd, const std::string& label, int* loop_fd,
                          std::string* device);

}  // namespace qvx::os
