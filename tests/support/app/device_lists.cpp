/*
 * Fills in drive and disk records by hand, so that the device dialogs can be tested without
 * hardware. The drive functions share one helper for the common fields and then add what the disc
 * in the drive calls for.
 */
#include "device_lists.h"

namespace qvx::test {

namespace {

Drive MakeDrive(const QString& device, const QString& name, bool canWrite, const QString& mediaType) {
    Drive drive;
    drive.Device = device;
    drive.Name = name;
    drive.CanWrite = canWrite;
    drive.MediaType = mediaType;
    return drive;
}

}  // namespace

Drive BlankCdWriter(const QString& device) {
    Drive drive = MakeDrive(device, "HL-DT-ST DVDRAM GH24NSD1", true, "CD-R");
    drive.HasMedia = true;
    drive.Blank = true;
    drive.Capacity = kCdBytes;
    drive.Free = kCdBytes;
    return drive;
}

Drive EmptyWriter(const QString& device) {
    // Sets no media fields beyond the type text.
    return MakeDrive(device, "HL-DT-ST DVDRAM GH24NSD1", true, "No media");
}

Drive ReadOnlyDrive(const QString& device) {
    Drive drive = MakeDrive(device, "TSSTcorp DVD-ROM SH-118", false, "DVD-ROM");
    drive.HasMedia = true;
    drive.Capacity = kDvdBytes;
    return drive;
}

Drive RewritableDvdWriter(const QString& device) {
    Drive drive = MakeDrive(device, "ASUS BW-16D1HT", true, "DVD+RW");
    drive.HasMedia = true;
    drive.Rewritable = true;
    drive.Capacity = kDvdBytes;
    // Free is the whole capacity although Blank is not set, unlike for the blank CD.
    drive.Free = kDvdBytes;
    return drive;
}

Disk UsbStick(int32_t number, const QString& device, const QString& model, int64_t size) {
    Disk disk;
    disk.Number = number;
    disk.Device = device;
    disk.Model = model;
    disk.Removable = true;
    disk.BusType = 7;
    disk.Size = size;
    return disk;
}

Disk InternalDisk(int32_t number, const QString& device, bool isProtected) {
    Disk disk;
    disk.Number = number;
    disk.Device = device;
    disk.Model = "Samsung SSD 870";
    disk.BusType = 11;
    disk.Protected = isProtected;
    // Widened before the shift, because 500 << 30 is 536,870,912,000 and does not fit in 32 bits.
    disk.Size = int64_t{500} << 30;
    // Only the protected disk has mounts, the root among them.
    disk.Mounts = isProtected ? "/; /boot/efi" : "";
    return disk;
}

}  // namespace qvx::test
