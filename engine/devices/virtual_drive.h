// ISO images mounted read-only as virtual drives: each on a folder of its
// own below the engine's base folder, through a loop device and the
// kernel's file system driver, or the FUSE program fuseiso where the kernel
// has none. A mount outlives the program until it is unmounted.
#pragma once

#include "virtual_drive_names.h"

#include <string>
#include <vector>

namespace qvx {

// Where the engine keeps its mounts, and how it makes them; tests put the
// base folder in a temporary folder of their own.
struct VirtualDriveSeam {
    std::u16string base_folder = u"/run/quorvantilexis";
    // False goes straight to the FUSE program, as on a kernel without
    // ISO 9660 and UDF drivers.
    bool kernel_drivers = true;
    // In place of fuseiso from the system folders.
    std::u16string fuse_program;
};

// Null restores the system's settings. Meant for tests; not thread-safe
// against callers that are mounting at that moment.
void set_virtual_drive_seam(const VirtualDriveSeam* seam);
const VirtualDriveSeam& virtual_drive_seam();

// Whether the system can make loop devices at all.
bool virtual_drives_available();

// The images mounted below the base folder, in mount-point order, each
// with the path its record keeps. Never fails: without a base folder or a
// readable mount table there is nothing to list.
std::vector<MountedImage> list_mounted_images();

// Mounts an .iso file read-only, with nosuid, nodev and noexec, and returns
// its mount point. Refuses before any work when loop devices are missing
// or the name does not end in ".iso" (-8), and an existing name that is
// not a regular file (-3) without waiting on it. A mount that does not show
// in the mount table is a failure (-4), and nothing of it is left.
std::u16string mount_image(const std::u16string& path);

// Unmounts the image at a mount point that list_mounted_images shows, as
// the text stands (-6 for anything else, and nothing is touched). Never
// lazily and never by force: a mount in use fails with -7 and stays.
void unmount_image(const std::u16string& mount_point);

}  // namespace qvx
