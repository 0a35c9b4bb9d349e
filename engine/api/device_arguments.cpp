/*
 * Turns unusable device arguments into exceptions, so the checks must run inside a guarded entry.
 */
#include "device_arguments.h"

#include "guard.h"

#include "engine/devices/raw_disk_io.h"
#include "engine/devices/sysfs_disks.h"

namespace qvx {

std::u16string path_argument(const char16_t* path) {
    if (!path || !*path) throw_invalid_argument();
    return path;
}

void require_attached_disk(int32_t number) {
    // The sign goes first: cast to uint64_t, -1 would become a huge sequence number.
    if (number <= 0 || !find_disk_by_sequence(static_cast<uint64_t>(number))) fail_disk_not_found(number);
}

}  // namespace qvx
