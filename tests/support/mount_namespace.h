// A mount namespace of the test's own, and what a test of virtual drives
// needs on this machine.
#pragma once

#include "loop_device.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace qvx::test {

// Moves this test process into a new mount namespace in which every mount
// is private: what the test mounts reaches no other process, and nothing
// of it outlives the test's helpers. Empty on success, else why not.
std::string enter_private_mount_namespace();

// Empty when FUSE mounts of disc images can be made here (/dev/fuse and
// fuseiso), else what is missing.
std::string fuse_iso_missing();

// The loop devices ("loop3") whose backing file is this file.
std::vector<std::string> loops_backed_by(const std::filesystem::path& file);
// The processes whose command line names this folder (a FUSE daemon
// serving a mount there, say).
std::vector<int> processes_naming(const std::filesystem::path& folder);

// Polls up to about five seconds: the kernel clears an auto-clearing loop
// device and a FUSE daemon ends a moment after the unmount.
bool eventually(const std::function<bool()>& condition);

}  // namespace qvx::test

// Skips the test when virtual drives cannot be mounted here, and gives it a
// mount namespace of its own otherwise.
#define QVX_REQUIRE_PRIVATE_MOUNTS()                                                        \
    do {                                                                                    \
        std::string missing = ::qvx::test::loop_devices_missing();                          \
        if (missing.empty()) missing = ::qvx::test::fuse_iso_missing();                     \
        if (!missing.empty()) GTEST_SKIP() << "needs loop devices and FUSE: " << missing;  \
        missing = ::qvx::test::enter_private_mount_namespace();                             \
        if (!missing.empty()) GTEST_SKIP() << "needs a private mount namespace: " << missing; \
    } while (0)
