// A loop device over a file of the test's own, detached on every path.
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
// How many processes have this test program as their parent, to show that
// no helper was left running.
int children_of_this_process();

class LoopDevice {
public:
    // Attaches the file with the logical sector size; check ok() after.
    LoopDevice(const std::filesystem::path& file, uint32_t sector_size = 512);
    ~LoopDevice();
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;

    bool ok() const { return !device_.empty(); }
    const std::string& device() const { return device_; }  // "/dev/loop3"
    std::string name() const;                               // "loop3"
    const std::string& error() const { return error_; }

private:
    std::string device_;
    std::string error_;
};

}  // namespace qvx::test

// Skips the test when loop devices cannot be made here.
#define QVX_REQUIRE_LOOP_DEVICES()                                                  \
    do {                                                                            \
        std::string missing = ::qvx::test::loop_devices_missing();                  \
        if (!missing.empty()) GTEST_SKIP() << "needs loop devices: " << missing;    \
    } while (0)
