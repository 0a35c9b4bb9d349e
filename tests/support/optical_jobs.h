// What the tests of burning, erasing, disc copy and the tray share: one
// simulated drive on the fake clock, a folder of the test's own, images of
// a given number of sectors, the progress recorded, and the command blocks
// as the drive's trace shows them.
#pragma once

#include "fake_clock.h"
#include "progress_recorder.h"
#include "simulated_drive.h"
#include "temp_dir.h"

#include "engine/core/progress.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qvx::test {

class OpticalJobTest : public ::testing::Test {
protected:
    FakeClock clock;
    SimulatedDrives drives;
    SimulatedDrive& drive = drives.add();
    TempDir tmp;
    Recorder recorder;
    Progress progress = recorder.progress();

    // A file of `sectors` sectors whose bytes differ from sector to sector,
    // with the two volume descriptors an image is recognised by when it
    // has room for them.
    std::filesystem::path image(uint32_t sectors, uint32_t seed = 7, const std::string& name = "image.iso");
    // The texts the progress callback was given, in order.
    std::vector<std::u16string> statuses() const;
    // How many commands of the opcode the drive received.
    size_t count(uint8_t opcode) const;
};

// Puts a primary volume descriptor and a terminator into sectors 16 and 17
// of 2048-byte user data that is long enough.
void stamp_volume_descriptors(std::vector<uint8_t>& user_data);

// Command blocks in the drive trace's spelling.
namespace cdb {
extern const std::string kTestUnitReady, kGetConfiguration, kDiscInformation, kTrackInformation, kFormatCapacities,
    kCapacity, kModeSense, kSynchronizeCache;
std::string write10(uint32_t lba, uint16_t count);
std::string read10(uint32_t lba, uint16_t count, bool fua = false);
std::string set_speed(uint16_t write_speed);
std::string mode_select(uint16_t length);
std::string close_track(uint16_t track);
std::string close_session(uint8_t function);
std::string blank(uint8_t type);
// n TEST UNIT READY lines.
std::vector<std::string> polls(int n);
}  // namespace cdb

// The lines of several parts one after the other.
std::vector<std::string> lines(std::initializer_list<std::vector<std::string>> parts);

}  // namespace qvx::test
