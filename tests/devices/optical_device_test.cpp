// Opening, locking, single commands and the tray of a drive, on the
// simulated drive.
#include "engine/devices/optical_device.h"

#include "tests/support/catch_error.h"
#include "tests/support/fake_clock.h"
#include "tests/support/language.h"
#include "tests/support/log_capture.h"
#include "tests/support/print_u16.h"
#include "tests/support/simulated_drive.h"

#include "engine/core/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace qvx {
namespace {

using test::host_timeout_fault;
using test::sense_fault;
using test::SimFault;

// Members are built in this order and destroyed in reverse, so the clock outlives the drives. The
// reference to the first drive stays in use after a test adds a second one, so add() must not move
// the drives it already holds.
class OpticalDeviceTest : public ::testing::Test {
protected:
    test::FakeClock clock;
    test::SimulatedDrives drives;
    test::SimulatedDrive& drive = drives.add();
};

TEST_F(OpticalDeviceTest, OpensForWritingOrFallsBackToReading) {
    {
        // The inner scope ends the device's life, so the handle count can be seen to go from 1
        // back to 0.
        OpticalDevice device(u"/dev/sr0", true);
        EXPECT_TRUE(device.writable());
        EXPECT_EQ(device.path(), u"/dev/sr0");
        EXPECT_FALSE(device.locked());
        EXPECT_EQ(device.last_error(), 0);
        EXPECT_EQ(drives.open_handles(), 1);
    }
    EXPECT_EQ(drives.open_handles(), 0);
    // With a node that refuses writing, asking for write access does not throw. The device opens
    // for reading, and writable() is the only sign of it.
    drive.read_only_node = true;
    OpticalDevice read_only(u"/dev/sr0", true);
    EXPECT_FALSE(read_only.writable());
    OpticalDevice reader(u"/dev/sr0", false);
    EXPECT_FALSE(reader.writable());
}

// No sr7 was added to the simulated drives. The message is the operation with the path, then the
// system's text for ENOENT on a second line, and the failed constructor must not leave a handle
// open.
TEST_F(OpticalDeviceTest, MissingDriveFailsWithItsPath) {
    Error e = test::catch_error([] { OpticalDevice device(u"/dev/sr7", true); });
    EXPECT_EQ(e.code, -6);
    EXPECT_EQ(e.message, u"Cannot open drive /dev/sr7\r\n" + win32_message(ENOENT));
    test::Language vietnamese(true);
    e = test::catch_error([] { OpticalDevice device(u"/dev/sr7", false); });
    EXPECT_EQ(e.message, u"Không mở được ổ /dev/sr7\r\n" + win32_message(ENOENT));
    EXPECT_EQ(drives.open_handles(), 0);
}

TEST_F(OpticalDeviceTest, CommandOutcomes) {
    drive.set_disc(test::blank_disc(test::profile::kDvdPlusR));
    struct Case {
        const char* name;
        std::vector<SimFault> faults;
        bool ok;
        uint8_t key, asc, ascq;
        int last_error;
    };
    // The fault carries no errno, so the driver status alone has to turn the command into a
    // transport failure.
    SimFault driver = test::errno_fault(0x00, 0);
    driver.driver_status = kDriverTimeout;
    // Fixed-format sense keeps ASC and ASCQ in bytes 12 and 13. Cut to 8 bytes it still holds the
    // key, so 2 is expected with both codes 0 and not the 04/01 of the fault.
    SimFault short_sense = sense_fault(0x00, 0x2, 0x04, 0x01);
    short_sense.sense.length = 8;
    // Descriptor-format sense keeps the same codes at other offsets, yet must decode to the same
    // 2/04/01.
    SimFault descriptor = sense_fault(0x00, 0x2, 0x04, 0x01);
    descriptor.sense.descriptor = true;
    SimFault deferred = sense_fault(0x00, 0x3, 0x0C, 0x00);
    deferred.sense.deferred = true;
    Case cases[] = {
        {"good", {}, true, 0, 0, 0, 0},
        {"check condition", {sense_fault(0x00, 0x2, 0x3A, 0x01)}, false, 2, 0x3A, 1, 0},
        {"host time-out with good status", {host_timeout_fault(0x00)}, false, kTransportFailure, 0, 0, ETIMEDOUT},
        {"call failed", {test::errno_fault(0x00, ENODEV)}, false, kTransportFailure, 0, 0, ENODEV},
        {"driver time-out", {driver}, false, kTransportFailure, 0, 0, ETIMEDOUT},
        {"short sense", {short_sense}, false, 2, 0, 0, 0},
        {"descriptor sense", {descriptor}, false, 2, 0x04, 1, 0},
        {"deferred sense", {deferred}, false, 3, 0x0C, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpticalDevice device(u"/dev/sr0", false);
        drive.faults = c.faults;
        // Left over from an earlier command: none of it may stay.
        SenseData sense;
        // No row expects 0xA5, so a field the command fails to reset is caught, also in the row
        // where the command succeeds.
        sense.key = sense.asc = sense.ascq = 0xA5;
        sense.raw_length = 32;
        sense.deferred = sense.descriptor_format = sense.progress_valid = true;
        sense.progress = 0xA5A5;
        EXPECT_EQ(device.scsi_command(mmc::test_unit_ready(), nullptr, &sense), c.ok);
        EXPECT_EQ(sense.key, c.key);
        EXPECT_EQ(sense.asc, c.asc);
        EXPECT_EQ(sense.ascq, c.ascq);
        // Tells the two kinds of failure apart: an answer from the drive leaves 0 here and fills
        // the sense, while a transport failure sets the errno and the key kTransportFailure.
        EXPECT_EQ(device.last_error(), c.last_error);
        if (c.key == kTransportFailure) {
            EXPECT_EQ(sense.raw_length, 0);
        }
        // The first row has no faults, so the list must be checked before its first element is
        // read.
        EXPECT_EQ(sense.deferred, !c.faults.empty() && c.faults[0].sense.deferred);
        EXPECT_EQ(sense.progress_valid, false);
    }
}

TEST_F(OpticalDeviceTest, TransportFailureIsLoggedWithItsRawBytes) {
    test::LogCapture log;
    drive.set_disc(test::blank_disc(test::profile::kCdR));
    drive.faults = {host_timeout_fault(0x28)};
    OpticalDevice device(u"/dev/sr0", false);
    uint8_t buffer[2048];
    // No sense is asked for, so the log line and last_error() are all that remains of the failure.
    EXPECT_FALSE(device.scsi_command(mmc::read10(16, 1), buffer, nullptr));
    EXPECT_EQ(device.last_error(), ETIMEDOUT);
    // The line shows the fields as they arrived: errno is 0 because the call itself went through,
    // while last_error() holds the ETIMEDOUT derived from host status 0x03.
    EXPECT_TRUE(log.contains(u"/dev/sr0: drive command 28 00 00 00 00 10 00 00 01 00 failed: errno 0, SCSI status "
                             u"0x00, host status 0x03, driver status 0x00."))
        << (log.lines().empty() ? std::u16string() : log.lines().back());
}

// With a residual of 512 only 2048 - 512 = 1536 bytes arrive. Byte 1535 is thus the last from the
// drive, and from 1536 on the caller must see zeros and not its old 0xEE.
TEST_F(OpticalDeviceTest, DataInIsZeroedAndResidualKept) {
    drive.set_disc(test::recorded_disc(test::profile::kDvdRom, 100, true));
    drive.fill(0, std::vector<uint8_t>(2048, 0x11));
    drive.faults = {test::residual_fault(0x28, 512)};
    OpticalDevice device(u"/dev/sr0", false);
    uint8_t buffer[2048];
    std::memset(buffer, 0xEE, sizeof buffer);
    EXPECT_TRUE(device.scsi_command(mmc::read10(0, 1), buffer, nullptr));
    EXPECT_EQ(device.last_residual(), 512u);
    EXPECT_EQ(buffer[0], 0x11);
    EXPECT_EQ(buffer[1535], 0x11);
    EXPECT_EQ(buffer[1536], 0x00);
    EXPECT_EQ(buffer[2047], 0x00);
    // A failing command leaves nothing of an earlier reply in the buffer.
    std::memset(buffer, 0xEE, sizeof buffer);
    // Sector 500 lies beyond the 100 recorded ones, so the drive rejects the read.
    EXPECT_FALSE(device.scsi_command(mmc::read10(500, 1), buffer, nullptr));
    EXPECT_EQ(buffer[0], 0x00);
    EXPECT_EQ(buffer[2047], 0x00);
}

TEST_F(OpticalDeviceTest, CheckedCommandThrowsWithTheOperation) {
    // The fault is tied to opcode 0x5B, so the TEST UNIT READY sent first passes and does not use
    // it up.
    drive.faults = {sense_fault(0x5B, 0x5, 0x2C, 0x00)};
    drive.set_disc(test::blank_disc(test::profile::kCdR));
    OpticalDevice device(u"/dev/sr0", true);
    EXPECT_TRUE(device.checked_command(mmc::test_unit_ready(), nullptr, u"Test"));
    Error e = test::catch_error([&] { device.checked_command(mmc::close_session(2), nullptr, u"Closing"); });
    EXPECT_EQ(e.code, -4);
    // Sense codes without a text of their own leave the message ending in a space after the
    // numbers.
    EXPECT_EQ(e.message, u"Closing\r\nSCSI sense 5/2C/00 ");
    drive.remove_disc();
    e = test::catch_error([&] { device.checked_command(mmc::test_unit_ready(), nullptr, u"Ready?"); });
    EXPECT_EQ(e.message, u"Ready?\r\nSCSI sense 2/3A/01 No disc in the drive.");
}

// The other drive's mount point ends in sr0 on purpose: mounts have to be matched by the drive
// behind them, not by the folder's name.
TEST_F(OpticalDeviceTest, LockUnmountsOnlyThisDrivesMountsAndHoldsItExclusively) {
    test::SimulatedDrive& other = drives.add();
    drives.mount(drive, "/media/user/DISC ONE");
    drives.mount(other, "/media/user/sr0");
    drives.mount(drive, "/mnt/again");
    {
        OpticalDevice device(u"/dev/sr0", true);
        device.lock_and_dismount();
        EXPECT_TRUE(device.locked());
        // The later mount goes first, the reverse of the order in which they were made.
        EXPECT_EQ(drives.unmounted, (std::vector<std::string>{"/mnt/again", "/media/user/DISC ONE"}));
        EXPECT_TRUE(drives.mounts_of(drive).empty());
        EXPECT_EQ(drives.mounts_of(other).size(), 1u);
        // Taking the lock must not leave a second handle beside the first.
        EXPECT_EQ(drives.open_handles(), 1);
        // Another program's exclusive open is refused while we hold it.
        OpticalDevice second(u"/dev/sr0", false);
        EXPECT_THROW(second.lock_and_dismount(), Error);
        // All of this sleep belongs to the second device: 20 attempts with 250 ms after each make
        // 5000 ms. The first lock therefore did not wait at all.
        EXPECT_EQ(clock.slept_ms(), 20u * 250);
    }
    // Both devices close at the end of the scope, which also gives up the exclusive hold, so the
    // next lock succeeds.
    EXPECT_EQ(drives.open_handles(), 0);
    OpticalDevice again(u"/dev/sr0", true);
    again.lock_and_dismount();
    EXPECT_TRUE(again.locked());
}

// Three refused unmounts and two refused exclusive opens each cost one wait of 250 ms, 1250 ms
// together, well below the limit of twenty attempts.
TEST_F(OpticalDeviceTest, LockRetriesABusyDrive) {
    drives.mount(drive, "/media/disc");
    drive.unmount_busy = 3;
    drive.busy_exclusive = 2;
    OpticalDevice device(u"/dev/sr0", true);
    device.lock_and_dismount();
    EXPECT_TRUE(device.locked());
    EXPECT_EQ(clock.slept_ms(), 5u * 250);
}

TEST_F(OpticalDeviceTest, LockGivesUpAfterTwentyAttempts) {
    drives.mount(drive, "/media/disc");
    drive.unmount_busy = 1000;
    OpticalDevice device(u"/dev/sr0", true);
    Error e = test::catch_error([&] { device.lock_and_dismount(); });
    EXPECT_EQ(e.code, -7);
    EXPECT_EQ(e.message, u"The drive is in use by another program (close file manager windows showing it).\r\n" +
                             win32_message(EBUSY));
    // Counts down once for each refused unmount, so 1000 - 980 shows exactly twenty attempts.
    EXPECT_EQ(drive.unmount_busy, 980);
    EXPECT_FALSE(device.locked());
    // Giving up leaves the disc mounted and the device unlocked.
    EXPECT_EQ(drives.mounts_of(drive).size(), 1u);
    test::Language vietnamese(true);
    e = test::catch_error([&] { device.lock_and_dismount(); });
    // Only the part before the line break is compared; the system's own text follows it.
    EXPECT_EQ(e.message.substr(0, e.message.find(u"\r\n")),
              u"Ổ đang được chương trình khác sử dụng (hãy đóng cửa sổ trình quản lý tệp đang mở ổ này).");
}

// The same calls through the system's tray and door calls, and where the
// node has none, through the commands that stand in for them.
TEST_F(OpticalDeviceTest, TrayCallsOrTheirCommands) {
    // Both passes must leave the drive in the same state; only the list of commands it received
    // differs.
    for (bool system_calls : {true, false}) {
        SCOPED_TRACE(system_calls ? "system calls" : "commands");
        drive.tray_calls = system_calls;
        drive.set_disc(test::blank_disc(test::profile::kCdR));
        drive.clear_log();
        OpticalDevice device(u"/dev/sr0", false);
        SenseData sense;
        EXPECT_TRUE(device.tray(TrayAction::LockDoor, &sense));
        EXPECT_TRUE(drive.door_locked);
        // Eject has to release the door itself, as it was locked just before.
        EXPECT_TRUE(device.tray(TrayAction::Eject, &sense));
        EXPECT_TRUE(drive.tray_open);
        EXPECT_FALSE(drive.door_locked);
        // The door is already open to removal, and asking again still counts as success.
        EXPECT_TRUE(device.tray(TrayAction::UnlockDoor, &sense));
        EXPECT_TRUE(device.tray(TrayAction::Load, &sense));
        EXPECT_FALSE(drive.tray_open);
        EXPECT_EQ(drive.unit_attentions.size(), 1u);  // the disc is back
        // Loading leaves a unit attention behind, which would otherwise meet the first command of
        // the next pass.
        drive.unit_attentions.clear();
        // Stays empty for the system calls, which send no command blocks. In the other pass four
        // tray calls make five commands, because Eject sends ALLOW before its own 1B.
        std::vector<std::string> commands;
        if (!system_calls)
            commands = {"1E 00 00 00 01 00", "1E 00 00 00 00 00", "1B 00 00 00 02 00", "1E 00 00 00 00 00",
                        "1B 00 00 00 03 00"};
        EXPECT_EQ(drive.trace(), commands);
    }
}

TEST_F(OpticalDeviceTest, TrayFailures) {
    drive.set_disc(test::blank_disc(test::profile::kCdR));
    OpticalDevice device(u"/dev/sr0", false);
    SenseData sense;
    // The system refuses: no command goes out in its place.
    drive.eject_busy = true;
    // The commands replace the tray calls only on a node that lacks them. A call that exists and
    // answers EBUSY is final, hence the empty log.
    EXPECT_FALSE(device.tray(TrayAction::Eject, &sense));
    EXPECT_EQ(sense.key, kTransportFailure);
    EXPECT_EQ(device.last_error(), EBUSY);
    EXPECT_TRUE(drive.log().empty());
    // From here on the tray is worked by commands, so failures come with the drive's sense and not
    // with an errno.
    drive.tray_calls = false;
    // A drive that cannot close its tray says so in its sense.
    drive.can_close_tray = false;
    drive.tray_open = true;
    EXPECT_FALSE(device.tray(TrayAction::Load, &sense));
    EXPECT_EQ(sense.key, 5);
    EXPECT_EQ(sense.asc, 0x24);
    // The eject's own failure is the one reported.
    drive.faults = {sense_fault(0x1B, 0x5, 0x53, 0x02)};
    // The fault hits only opcode 1B, so the ALLOW sent ahead of it succeeds. Its result must not
    // hide the 53/02 of the eject.
    EXPECT_FALSE(device.tray(TrayAction::Eject, &sense));
    EXPECT_EQ(sense.asc, 0x53);
    EXPECT_EQ(sense.ascq, 0x02);
}

}  // namespace
}  // namespace qvx
