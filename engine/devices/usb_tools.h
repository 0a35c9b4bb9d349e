// The file systems of a bootable stick and the system programs that make
// and serve NTFS and exFAT: where they are, and the argument vectors.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvx {

enum class UsbFileSystem : int32_t { Fat32 = 0, Ntfs = 1, Exfat = 2 };

// The interface's value: 0 FAT32, 1 NTFS, anything else exFAT.
UsbFileSystem usb_file_system(int32_t value);
// "FAT32", "NTFS", "exFAT".
const char16_t* file_system_name(UsbFileSystem fs);

enum class UsbTool { MkfsNtfs, MkfsExfat, NtfsFuse, ExfatFuse };

// The program's absolute path in the system folders (never through $PATH),
// or empty when it is not installed.
std::u16string find_usb_tool(UsbTool tool);
// Whether the running kernel lists a driver ("ntfs3", "exfat") in /proc/filesystems.
bool kernel_has_file_system(const char* name);
// The kernel driver that can mount it, or null.
const char* kernel_driver_name(UsbFileSystem fs);

// Refuses with -8, naming the package, when what formats or mounts the file
// system is missing: the formatter, and a FUSE helper where the kernel has
// no driver. FAT32 needs nothing.
void require_usb_tools(UsbFileSystem fs);

// The label handed to the formatter: the effective label without its double
// quotes, at most 32 units for NTFS; exFAT holds at most 11 and a longer one
// is refused with -3 before the disk is touched.
std::u16string format_label(UsbFileSystem fs, const std::u16string& effective_label);

// mkfs.ntfs, quick, with the partition's place and geometry written into its
// boot sector as the system's own formatter would.
std::vector<std::u16string> mkfs_ntfs_args(const std::u16string& device, const std::u16string& label,
                                           int64_t partition_offset, uint32_t sector_size);
std::vector<std::u16string> mkfs_exfat_args(const std::u16string& device, const std::u16string& label);
// The FUSE helper's arguments for running in the foreground as our child
// with nosuid, nodev and noexec.
std::vector<std::u16string> fuse_mount_args(UsbFileSystem fs, const std::u16string& device,
                                            const std::u16string& folder);

}  // namespace qvx
