// Loop devices over files of the test's own, detached on every path, and
// the partitions and mounts made on them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace qvx::test {

// Empty when this process may not make loop devices (not root, or the
// system has none); a test then skips with the reason.
std::string loop_devices_missing();

// Whether anything is mounted from the device, by the mount table (other
// tests mount their own devices at the same time, so only this one counts).
bool is_mounted(const std::string& device);
// Whether anything is mounted at the folder now.
bool is_mount_point(const std::filesystem::path& folder);
// How many processes have this test program as their parent, to show that
// no helper was left running.
int children_of_this_process();

class LoopDevice {
public:
    // Attaches the file with direct I/O on (the loop device then reads and
    // writes its file past the page cache, as a disk would) and the logical
    // sector size; check ok() after.
    LoopDevice(const std::filesystem::path& file, uint32_t sector_size = 512);
    ~LoopDevice();
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;

    bool ok() const { return !device_.empty(); }
    const std::string& device() const { return device_; }  // "/dev/loop3"
    std::string name() const;                               // "loop3"
    const std::string& error() const { return error_; }
    // Its diskseq, the number the engine knows it by.
    int32_t number() const;
    // Detaches now; true when it is gone.
    bool detach();
    // Adds partition `index` over the 512-byte units given, as this
    // machine's kernel makes no partitions of loop devices on its own;
    // returns its node ("/dev/loop3p1"), empty on failure.
    std::string add_partition(int index, uint64_t start_units, uint64_t size_units);

private:
    std::string device_;
    std::string error_;
};

// A file system mounted for the test ("ntfs-3g" as the type runs that FUSE
// helper) with the mount options given ("ro"), unmounted when it goes
// unless that happened before.
class TestMount {
public:
    TestMount(const std::string& device, const std::filesystem::path& folder, const std::string& type,
              const std::string& options = "");
    ~TestMount();
    TestMount(const TestMount&) = delete;
    TestMount& operator=(const TestMount&) = delete;

    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }
    const std::filesystem::path& folder() const { return folder_; }

private:
    std::filesystem::path folder_;
    bool ok_ = false;
    std::string error_;
};

}  // namespace qvx::test

// Skips the test when loop devices cannot be made here.
#define QVX_REQUIRE_LOOP_DEVICES()                                               \
    do {                                                                         \
        std::string missing = ::qvx::test::loop_devices_missing();               \
        if (!missing.empty()) GTEST_SKIP() << "needs loop devices: " << missing; \
    } while (0)
