// A fake /sys, /proc and /dev for the disk engine: disks, partitions,
// mapped, RAID and loop devices, btrfs, mounts, swap and the resume device
// that this machine does not have. Installed as the engine's system roots
// for its lifetime, with the look at real files' devices switched off.
#pragma once

#include "temp_dir.h"

#include "engine/devices/system_roots.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace qvx::test {

struct FakeDisk {
    std::string name;  // "sdb"
    std::string dev;   // "8:16"
    // Where the disk hangs below sys/devices ("pci0000:00/.../usb2/2-1/...");
    // "virtual" when empty. "block/<name>" follows it.
    std::string parent = "";
    uint64_t sequence = 0;    // no diskseq file when 0
    uint64_t size_units = 0;  // 512-byte units, as sysfs counts
    uint32_t logical_sector = 512;
    bool removable = false;
    std::string vendor;
    std::string model;
    std::string card_name;  // device/name, as SD and MMC cards have
    std::string card_type;  // device/type: "SD" or "MMC"
};

// A disk of 512 MiB with the name, device number, diskseq and place.
FakeDisk fake_disk(const std::string& name, const std::string& dev, uint64_t sequence,
                   const std::string& parent = "");

class FakeSystem {
public:
    FakeSystem();
    ~FakeSystem();
    FakeSystem(const FakeSystem&) = delete;
    FakeSystem& operator=(const FakeSystem&) = delete;

    const std::filesystem::path& root() const { return dir_.path(); }

    void add_disk(const FakeDisk& disk);
    void add_partition(const std::string& disk, const std::string& name, const std::string& dev,
                       uint64_t start_units = 2048, uint64_t size_units = 2048);
    // A mapped or RAID device ("dm-0", "md0") built on the named devices.
    void add_virtual(const std::string& name, const std::string& dev, const std::vector<std::string>& slaves);
    void set_loop_backing(const std::string& loop, const std::string& file);
    void add_btrfs(const std::string& uuid, const std::vector<std::string>& devices);
    // One line of proc/self/mountinfo; the mount point and source are
    // escaped as the kernel escapes them.
    void add_mount(const std::string& dev, const std::string& mount_point, const std::string& fs_type,
                   const std::string& source);
    // proc/swaps lines below the header: file name (escaped here) and type.
    void add_swap(const std::string& file, const std::string& type);
    void set_resume(const std::string& dev);
    void set_program(const std::string& path);
    // The bytes the disk's node in dev/ reads as.
    void write_device(const std::string& name, const std::vector<uint8_t>& bytes);

private:
    std::filesystem::path sys() const { return dir_.path() / "sys"; }
    std::filesystem::path folder_of(const std::string& name) const;
    void link_device(const std::string& name, const std::string& dev, const std::filesystem::path& folder);
    void write_mountinfo() const;
    void write_swaps() const;

    TempDir dir_;
    SystemRoots roots_;
    std::map<std::string, std::filesystem::path> folders_;
    std::vector<std::string> mount_lines_;
    std::vector<std::string> swap_lines_;
};

}  // namespace qvx::test
