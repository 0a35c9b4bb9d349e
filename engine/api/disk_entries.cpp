// The physical disk entries, each disk named by its diskseq.
#include "qvx.h"

#include "arguments.h"
#include "device_arguments.h"
#include "guard.h"

#include "engine/core/progress.h"
#include "engine/core/text.h"
#include "engine/devices/disk_image.h"
#include "engine/devices/disk_list.h"

#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace qvx;

namespace {

// Builds one caller record from the engine's description of a disk, with flags flattened to 0 or 1
// and enumerations to their numeric values.
void fill_disk(const DiskInfo& disk, QvxDisk& record) {
    // Clearing the whole record first leaves none of the caller's old bytes in padding or in
    // fields that are not set below.
    std::memset(&record, 0, sizeof record);
    record.number = disk.number;
    record.removable = disk.removable ? 1 : 0;
    record.busType = static_cast<int32_t>(disk.bus);
    record.isProtected = disk.is_protected ? 1 : 0;
    record.size = disk.size;
    record.partitionStyle = static_cast<int32_t>(disk.partition_style);
    // The capacity is counted in array elements, as std::size gives it; sizeof would count bytes
    // and allow twice as many char16_t units as fit.
    copy_to_buffer(record.mounts, std::size(record.mounts), disk.mounts);
    copy_to_buffer(record.model, std::size(record.model), disk.model);
    copy_to_buffer(record.device, std::size(record.device), disk.device);
}

}  // namespace

extern "C" {

// Returns how many disks were found, not how many records were written. With 5 disks and a
// capacity of 2, two records are filled and 5 comes back, so the caller can retry with a larger
// array; a null array just asks for the count.
QVX_API int32_t qvx_disks(QvxDisk* disks, int32_t capacity, int32_t all) noexcept {
    return guarded_call([&] {
        const std::vector<DiskInfo> found = list_disks(all != 0);
        // No machine has this many disks; the count still says "more".
        const auto count = static_cast<int32_t>(
            std::min<size_t>(found.size(), static_cast<size_t>(std::numeric_limits<int32_t>::max())));
        const int32_t written = records_to_write(count, disks, capacity);
        for (int32_t i = 0; i < written; ++i) fill_disk(found[static_cast<size_t>(i)], disks[i]);
        return count;
    });
}

// The path is checked before the disk, so a null path gives -3 even when the disk is gone too.
QVX_API int32_t qvx_read_disk_image(int32_t disk, const char16_t* image_path, qvx_progress_fn cb,
                                    void* user) noexcept {
    return guarded_call([&] {
        require(image_path);
        require_attached_disk(disk);
        Progress progress = progress_from(cb, user);
        read_disk_to_image(disk, image_path, progress);
        return int32_t{0};
    });
}

// Takes the same checks in the same order as the read entry, before the engine is asked to write.
// Any nonzero verify counts as true.
QVX_API int32_t qvx_write_disk_image(int32_t disk, const char16_t* image_path, int32_t verify,
                                     qvx_progress_fn cb, void* user) noexcept {
    return guarded_call([&] {
        require(image_path);
        require_attached_disk(disk);
        Progress progress = progress_from(cb, user);
        write_image_to_disk(disk, image_path, verify != 0, progress);
        return int32_t{0};
    });
}

}  // extern "C"
