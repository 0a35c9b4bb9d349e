// Ejecting and closing the tray on the simulated drive: through the
// system's calls and through the drive's own commands where those are
// missing, with the door locked, the drive busy and the tray stuck.
#include "engine/devices/tray.h"

#include "tests/support/catch_error.h"
#include "tests/support/language.h"
#include "tests/support/optical_jobs.h"
#include "tests/support/print_u16.h"

#include "engine/core/error.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <string>
#include <vector>

namespace qvx {
namespace {

namespace p = test::profile;

class TrayTest : public test::OpticalJobTest {
protected:
    void SetUp() override { drive.set_disc(test::recorded_disc(p::kDvdRom, 100, true)); }
    Error failed(bool close_tray) {
        return test::catch_error([&] { eject_or_close_tray(u"/dev/sr0", close_tray); });
    }
};

TEST_F(TrayTest, EjectTakesTheMountsOffUnlocksTheDoorAndOpens) {
    drives.mount(drive, "/media/user/DVD");
    drive.door_locked = true;
    eject_or_close_tray(u"/dev/sr0", false);
    EXPECT_TRUE(drive.tray_open);
    EXPECT_FALSE(drive.door_locked);
    EXPECT_EQ(drives.unmounted, std::vector<std::string>{"/media/user/DVD"});
    EXPECT_EQ(drive.tray_log, (std::vector<TrayAction>{TrayAction::UnlockDoor, TrayAction::Eject}));
    EXPECT_TRUE(drive.log().empty());
    EXPECT_EQ(drives.open_handles(), 0);
}

TEST_F(TrayTest, CloseLoadsTheDiscAgain) {
    eject_or_close_tray(u"/dev/sr0", false);
    eject_or_close_tray(u"/dev/sr0", true);
    EXPECT_FALSE(drive.tray_open);
    EXPECT_EQ(drive.tray_log, (std::vector<TrayAction>{TrayAction::UnlockDoor, TrayAction::Eject, TrayAction::Load}));
    // The disc spins up again and tells of the change.
    ASSERT_FALSE(drive.unit_attentions.empty());
    EXPECT_EQ(drive.unit_attentions.back().asc, 0x28);
}

// Where the system has no tray calls, the drive's own commands do it: the
// door is allowed open before START STOP UNIT ejects.
TEST_F(TrayTest, DriveCommandsWhereTheSystemHasNoCalls) {
    drive.tray_calls = false;
    drive.door_locked = true;
    eject_or_close_tray(u"/dev/sr0", false);
    EXPECT_TRUE(drive.tray_open);
    EXPECT_EQ(drive.trace(), (std::vector<std::string>{"1E 00 00 00 00 00", "1E 00 00 00 00 00", "1B 00 00 00 02 00"}));
    drive.clear_log();
    eject_or_close_tray(u"/dev/sr0", true);
    EXPECT_FALSE(drive.tray_open);
    EXPECT_EQ(drive.trace(), std::vector<std::string>{"1B 00 00 00 03 00"});
}

// A drive held by another program, or whose disc cannot be unmounted,
// still gets the eject; only its own failure is reported.
TEST_F(TrayTest, BusyDrive) {
    drives.mount(drive, "/media/user/DVD");
    drive.unmount_busy = 1000;
    eject_or_close_tray(u"/dev/sr0", false);
    EXPECT_TRUE(drive.tray_open);
    EXPECT_TRUE(drives.unmounted.empty());

    drive.tray_open = false;
    drive.eject_busy = true;
    Error e = failed(false);
    EXPECT_EQ(e.code, -7);
    EXPECT_EQ(e.message, u"Cannot eject the disc.\r\nDevice or resource busy (0x00000010)");
    EXPECT_FALSE(drive.tray_open);
    test::Language vietnamese(true);
    EXPECT_EQ(failed(false).message.substr(0, 24), u"Không đẩy được đĩa ra.\r\n");
}

TEST_F(TrayTest, FailuresOfTheDrivesCommands) {
    drive.tray_calls = false;
    drive.faults = {test::sense_fault(0x1B, 0x5, 0x53, 0x02)};
    Error e = failed(false);
    EXPECT_EQ(e.code, -4);
    EXPECT_EQ(e.message, u"Cannot eject the disc.\r\nSCSI sense 5/53/02 ");

    drive.tray_open = true;
    drive.can_close_tray = false;
    e = failed(true);
    EXPECT_EQ(e.code, -4);
    EXPECT_EQ(e.message, u"Cannot close the tray.\r\nSCSI sense 5/24/00 ");
    test::Language vietnamese(true);
    EXPECT_EQ(failed(true).message, u"Không đóng được khay đĩa.\r\nSCSI sense 5/24/00 ");
}

// A command whose pass-through call fails reports the system's error with
// its code, as the system's own tray call would.
TEST_F(TrayTest, TransportFailureOfTheTrayCommand) {
    drive.tray_open = true;
    drive.faults = {test::errno_fault(0x1B, ENODEV)};
    drive.can_close_tray = false;  // the system's call is missing: the command is sent and fails
    Error e = failed(true);
    EXPECT_EQ(e.code, -6);
    EXPECT_EQ(e.message, u"Cannot close the tray.\r\nNo such device (0x00000013)");
}

TEST_F(TrayTest, MissingDrive) {
    Error e = test::catch_error([] { eject_or_close_tray(u"/dev/sr7", false); });
    EXPECT_EQ(e.code, -6);
    EXPECT_EQ(e.message.substr(0, 26), u"Cannot open drive /dev/sr7");
}

}  // namespace
}  // namespace qvx
