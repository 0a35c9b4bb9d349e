// Optical drives, disks, the bootable USB maker and virtual drives.
#include "iso_core.h"

#include "app/core/iso_project.h"

#include <vector>

namespace Quorvantilexis::Core {

namespace {
// Mount points are made by the engine from a short stem below its base
// folder; this is room for any path the system allows.
constexpr int32_t kMountPointCapacity = 4096;
// In UTF-16 units, the closing NUL included. A longer list is cut, and ParseMountedImages then
// leaves out the line that was cut.
constexpr int32_t kMountedImagesCapacity = 8192;
}  // namespace

// A failed query throws from ReadRecords, so an empty vector means that no drive was reported, not
// that the listing failed.
std::vector<IsoCore::OpticalInfo> IsoCore::OpticalDrives() {
    const auto records = ReadRecords<Native::OpticalDrive>(
        [](Native::OpticalDrive* drives, int32_t capacity) { return qvx_optical_drives(drives, capacity); });
    std::vector<OpticalInfo> drives;
    drives.reserve(records.size());
    for (const Native::OpticalDrive& record : records) drives.push_back(ToInfo(record));
    return drives;
}

// The two text pointers look into device and imagePath, so neither string may change until the
// call returns, not even from a progress report.
int32_t IsoCore::ReadDisc(const QString& device, const QString& imagePath, const std::shared_ptr<ProgressSink>& sink) {
    return WithProgress(sink, [&](void* user) {
        return qvx_read_disc(Native::Text(device), Native::Text(imagePath), &IsoCore::OnProgress, user);
    });
}

int32_t IsoCore::Burn(const QString& device, const QString& imagePath, const Native::BurnOptions& options,
                      const std::shared_ptr<ProgressSink>& sink) {
    // The engine is given the address of this copy, which lives until the entry has returned. If a
    // progress report leads the caller to change its own record, the running burn does not see it.
    const Native::BurnOptions copy = options;
    return WithProgress(sink, [&](void* user) {
        return qvx_burn(Native::Text(device), Native::Text(imagePath), &copy, &IsoCore::OnProgress, user);
    });
}

int32_t IsoCore::Erase(const QString& device, bool full, const std::shared_ptr<ProgressSink>& sink) {
    return WithProgress(
        sink, [&](void* user) { return qvx_erase(Native::Text(device), full ? 1 : 0, &IsoCore::OnProgress, user); });
}

std::vector<IsoCore::DiskInfo> IsoCore::Disks(bool all) {
    // The lambda runs twice, once to count and once to fill. Both runs must pass the same flag, or
    // the count would not fit the records.
    const auto records = ReadRecords<Native::Disk>(
        [all](Native::Disk* disks, int32_t capacity) { return qvx_disks(disks, capacity, all ? 1 : 0); });
    std::vector<DiskInfo> disks;
    disks.reserve(records.size());
    for (const Native::Disk& record : records) disks.push_back(ToInfo(record));
    return disks;
}

int32_t IsoCore::WriteDiskImage(int32_t disk, const QString& imagePath, bool verify,
                                const std::shared_ptr<ProgressSink>& sink) {
    return WithProgress(sink, [&](void* user) {
        return qvx_write_disk_image(disk, Native::Text(imagePath), verify ? 1 : 0, &IsoCore::OnProgress, user);
    });
}

int32_t IsoCore::ReadDiskImage(int32_t disk, const QString& imagePath, const std::shared_ptr<ProgressSink>& sink) {
    return WithProgress(sink, [&](void* user) {
        return qvx_read_disk_image(disk, Native::Text(imagePath), &IsoCore::OnProgress, user);
    });
}

// Only the project's handle is lent to the engine, so the project must be neither moved from nor
// destroyed while this runs.
int32_t IsoCore::MakeBootableUsb(int32_t disk, const IsoProject& project, int32_t partitionScheme, int32_t fileSystem,
                                 bool biosBootCode, const std::optional<QString>& label,
                                 const std::shared_ptr<ProgressSink>& sink) {
    // Kept in a local because the engine receives its address; it has to outlive the WithProgress
    // call below.
    const Native::UsbOptions options = UsbOptions(partitionScheme, fileSystem, biosBootCode, label);
    return WithProgress(sink, [&](void* user) {
        return qvx_make_bootable_usb(disk, project.Handle(), &options, &IsoCore::OnProgress, user);
    });
}

QString IsoCore::Mount(const QString& imagePath) {
    std::vector<char16_t> buffer(kMountPointCapacity);
    const int32_t length = Check(qvx_mount(Native::Text(imagePath), buffer.data(), kMountPointCapacity));
    // The length can be larger than the buffer when the text was cut: 5000 is capped to 4096, and
    // Str then stops at the first NUL within that. A length of 0 gives the empty text.
    return Native::Str(buffer.data(), std::min<std::size_t>(static_cast<std::size_t>(length), buffer.size()));
}

std::vector<IsoCore::MountedImage> IsoCore::MountedImages() {
    std::vector<char16_t> buffer(kMountedImagesCapacity);
    // Passed on without a cap, because the parser detects a cut by comparing it with the room.
    // With a length of 9000 at most 8191 units can be present, so text after the last CR LF is
    // dropped.
    const int32_t length = Check(qvx_mounted_images(buffer.data(), kMountedImagesCapacity));
    return ParseMountedImages(buffer.data(), kMountedImagesCapacity, length);
}

}  // namespace Quorvantilexis::Core
