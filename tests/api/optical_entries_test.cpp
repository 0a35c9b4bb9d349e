// The optical drive entries on simulated drives: the listing as an array
// out with its count, and every entry's arguments checked before a drive
// is opened.
#include "engine/api/qvx.h"
#include "engine/core/text.h"

#include "tests/api/entry_support.h"
#include "tests/support/fake_clock.h"
#include "tests/support/print_u16.h"
#include "tests/support/simulated_drive.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qvx {
namespace {

using test::last_error;

class OpticalEntriesTest : public ::testing::Test {
protected:
    test::FakeClock clock;
    test::SimulatedDrives drives;
    test::TempDir tmp;
};

TEST_F(OpticalEntriesTest, TheFirstRecordsAndTheCountOfAll) {
    drives.add("sr0", "HL-DT-ST", "BD-RE  BH16NS40").set_disc(test::blank_disc(test::profile::kBdR));
    drives.add("sr1");
    drives.add("sr2").set_disc(test::recorded_disc(test::profile::kDvdRom, 1000, true));
    EXPECT_EQ(qvx_optical_drives(nullptr, 0), 3);
    EXPECT_EQ(last_error(), u"");
    QvxOpticalDrive records[3];
    std::memset(records, 0x5A, sizeof records);
    EXPECT_EQ(qvx_optical_drives(records, 2), 3);
    EXPECT_EQ(std::u16string(records[0].device), u"/dev/sr0");
    EXPECT_EQ(std::u16string(records[0].name), u"HL-DT-ST BD-RE  BH16NS40");
    EXPECT_EQ(std::u16string(records[0].mediaType), u"BD-R (blank)");
    EXPECT_EQ(records[0].hasMedia, 1);
    EXPECT_EQ(records[0].blank, 1);
    EXPECT_EQ(std::u16string(records[1].device), u"/dev/sr1");
    EXPECT_EQ(std::u16string(records[1].mediaType), u"No media");
    EXPECT_EQ(records[2].canWrite, 0x5A5A5A5A);
    EXPECT_EQ(qvx_optical_drives(records, 0), 3);
    EXPECT_EQ(drives.open_handles(), 0);
}

TEST_F(OpticalEntriesTest, ArgumentsAreCheckedBeforeTheDriveIsOpened) {
    test::SimulatedDrive& drive = drives.add("sr0");
    drive.set_disc(test::blank_disc(test::profile::kDvdPlusRw));
    const std::u16string image = tmp.u16("image.iso");
    const QvxBurnOptions options{0, 1, 0, 1};
    test::CallbackLog log;
    struct Case {
        const char* what;
        int32_t result;
    };
    const Case cases[] = {
        {"burn, no device", qvx_burn(nullptr, image.c_str(), &options, test::log_callback, &log)},
        {"burn, empty device", qvx_burn(u"", image.c_str(), &options, test::log_callback, &log)},
        {"burn, no image", qvx_burn(u"/dev/sr0", nullptr, &options, test::log_callback, &log)},
        {"burn, no options", qvx_burn(u"/dev/sr0", image.c_str(), nullptr, test::log_callback, &log)},
        {"erase, no device", qvx_erase(nullptr, 1, test::log_callback, &log)},
        {"erase, empty device", qvx_erase(u"", 0, test::log_callback, &log)},
        {"read disc, no device", qvx_read_disc(nullptr, image.c_str(), test::log_callback, &log)},
        {"read disc, empty device", qvx_read_disc(u"", image.c_str(), test::log_callback, &log)},
        {"read disc, no image", qvx_read_disc(u"/dev/sr0", nullptr, test::log_callback, &log)},
        {"eject, no device", qvx_eject(nullptr, 0)},
        {"close, empty device", qvx_eject(u"", 1)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, -3) << c.what;
    EXPECT_EQ(last_error(), u"Invalid argument.");
    EXPECT_EQ(log.calls, 0);
    EXPECT_TRUE(drive.log().empty());
    EXPECT_TRUE(drive.tray_log.empty());
    EXPECT_EQ(drives.open_handles(), 0);
}

}  // namespace
}  // namespace qvx
