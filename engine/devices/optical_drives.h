// The optical drives of the machine, as the interface's records show them.
#pragma once

#include "engine/api/qvx.h"

#include <cstdint>
#include <string>

namespace qvx {

// Vendor and model as the kernel knows them (sysfs of the drive named by
// the device path's file name); empty when the drive cannot be queried.
std::u16string drive_model(const std::u16string& device);

// Fills one record; never throws. With read_media, the disc is looked at.
void fill_optical_drive(QvxOpticalDrive& record, const std::u16string& device, bool read_media);

// The drives are the kernel's sr block devices, in the order of their
// numbers. Fills the first min(count, capacity) records of a given array,
// each with its media, and returns the count of all drives.
int32_t list_optical_drives(QvxOpticalDrive* drives, int32_t capacity);

}  // namespace qvx
