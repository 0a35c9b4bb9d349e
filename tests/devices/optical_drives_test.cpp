// Listing the drives from sysfs and filling their records, on simulated
// drives and a sysfs folder of the test's own.
#include "engine/devices/optical_drives.h"

#include "tests/support/fake_clock.h"
#include "tests/support/print_u16.h"
#include "tests/support/simulated_drive.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace qvx {
namespace {

namespace fs = std::filesystem;

// Starts without a drive, so each test adds the nodes it needs and the case of no drives needs no
// setup.
class OpticalDrivesTest : public ::testing::Test {
protected:
    test::FakeClock clock;
    test::SimulatedDrives drives;

    // Only puts the path together; a test that needs a folder without a simulated drive has to
    // create it.
    fs::path device_folder(const std::string& node) const {
        return fs::path(drives.sysfs_root()) / "block" / node / "device";
    }
};

// Vendor and model are joined by one space, while the double space inside the model is kept. An
// empty or missing vendor gives the model alone without a leading space, and with both files gone
// the result is empty.
TEST_F(OpticalDrivesTest, ModelFromVendorAndProduct) {
    drives.add("sr0", "HL-DT-ST", "BD-RE  BH16NS40");
    drives.add("sr1", "", "DVDRAM GH24NSD1");
    drives.add("sr2");
    fs::remove(device_folder("sr2") / "vendor");
    drives.add("sr3");
    fs::remove(device_folder("sr3") / "vendor");
    fs::remove(device_folder("sr3") / "model");
    EXPECT_EQ(drive_model(u"/dev/sr0"), u"HL-DT-ST BD-RE  BH16NS40");
    EXPECT_EQ(drive_model(u"/dev/sr1"), u"DVDRAM GH24NSD1");
    EXPECT_EQ(drive_model(u"/dev/sr2"), u"Virtual Writer");
    EXPECT_EQ(drive_model(u"/dev/sr3"), u"");
    EXPECT_EQ(drive_model(u"/dev/sr9"), u"");
    // Only sr nodes are looked up: no other name reaches into sysfs.
    fs::create_directories(device_folder("sda"));
    // The vendor file really exists, so the empty answer comes from refusing the name and not from
    // a failed read.
    test::write_file(device_folder("sda") / "vendor", std::string("ATA\n"));
    EXPECT_EQ(drive_model(u"/dev/sda"), u"");
    // Taken as a folder name, this would lead out of the block folder.
    EXPECT_EQ(drive_model(u"/dev/.."), u"");
    EXPECT_EQ(drive_model(u""), u"");
}

// The drives are added out of order, and sr10 has to follow sr2, which sorting the names as text
// would reverse.
TEST_F(OpticalDrivesTest, ListsSrDevicesInNumberOrder) {
    drives.add("sr10").set_disc(test::blank_disc(test::profile::kBdR));
    drives.add("sr2").set_disc(test::blank_disc(test::profile::kCdR));
    drives.add("sr0");
    // A bare sr, letters after it and digits followed by a letter are all rejected, besides the
    // names of other devices.
    for (const char* other : {"sda", "loop0", "sr", "srx", "sr1a", "nvme0n1"})
        fs::create_directories(fs::path(drives.sysfs_root()) / "block" / other);
    // A null array only asks for the count, whatever capacity is passed with it.
    EXPECT_EQ(list_optical_drives(nullptr, 0), 3);
    EXPECT_EQ(list_optical_drives(nullptr, 26), 3);
    QvxOpticalDrive records[4];
    // Filled with a pattern so that a record that was never written can be recognised: its
    // canWrite reads 0x5A5A5A5A.
    std::memset(records, 0x5A, sizeof records);
    EXPECT_EQ(list_optical_drives(records, 4), 3);
    EXPECT_EQ(std::u16string(records[0].device), u"/dev/sr0");
    EXPECT_EQ(std::u16string(records[0].mediaType), u"No media");
    EXPECT_EQ(std::u16string(records[1].device), u"/dev/sr2");
    EXPECT_EQ(std::u16string(records[1].mediaType), u"CD-R (blank)");
    EXPECT_EQ(std::u16string(records[2].device), u"/dev/sr10");
    EXPECT_EQ(std::u16string(records[2].mediaType), u"BD-R (blank)");
    EXPECT_EQ(records[3].canWrite, 0x5A5A5A5A);  // past the count: untouched
    std::memset(records, 0x5A, sizeof records);
    // The result is the number of drives found, not of records filled, so a caller can see that
    // its array was too small.
    EXPECT_EQ(list_optical_drives(records, 1), 3);
    EXPECT_EQ(std::u16string(records[0].device), u"/dev/sr0");
    EXPECT_EQ(records[1].canWrite, 0x5A5A5A5A);
    EXPECT_EQ(drives.open_handles(), 0);
}

TEST_F(OpticalDrivesTest, NoDrivesAndNoSysfs) {
    EXPECT_EQ(list_optical_drives(nullptr, 0), 0);
    // A missing block folder counts as no drives and must not raise an error.
    fs::remove_all(fs::path(drives.sysfs_root()) / "block");
    QvxOpticalDrive record;
    EXPECT_EQ(list_optical_drives(&record, 1), 0);
}

// A drive that cannot be opened is still listed, with its name and no disc.
TEST_F(OpticalDrivesTest, DriveThatCannotBeOpenedKeepsWhatItHas) {
    // The sysfs folder has no simulated drive behind it, so the name can be read but opening
    // fails.
    fs::create_directories(device_folder("sr4"));
    // The padding and the line break are trimmed, or the joined name would contain them.
    test::write_file(device_folder("sr4") / "vendor", std::string("PLDS    \n"));
    test::write_file(device_folder("sr4") / "model", std::string("DVD+-RW DU-8A5LH\n"));
    QvxOpticalDrive record;
    EXPECT_EQ(list_optical_drives(&record, 1), 1);
    EXPECT_EQ(std::u16string(record.device), u"/dev/sr4");
    EXPECT_EQ(std::u16string(record.name), u"PLDS DVD+-RW DU-8A5LH");
    EXPECT_EQ(std::u16string(record.mediaType), u"No media");
    EXPECT_EQ(record.canWrite, 0);
    EXPECT_EQ(record.hasMedia, 0);
    EXPECT_EQ(record.capacity, 0);
}

TEST_F(OpticalDrivesTest, WithoutReadingTheMedia) {
    test::SimulatedDrive& drive = drives.add();
    drive.set_disc(test::blank_disc(test::profile::kDvdPlusR));
    QvxOpticalDrive record;
    std::memset(&record, 0x5A, sizeof record);
    // With false the name still comes from sysfs, but the drive gets no command. The media fields
    // must nevertheless be set, since the record comes in full of 0x5A.
    fill_optical_drive(record, u"/dev/sr0", false);
    EXPECT_EQ(std::u16string(record.device), u"/dev/sr0");
    EXPECT_EQ(std::u16string(record.name), u"QVXSIM Virtual Writer");
    EXPECT_EQ(std::u16string(record.mediaType), u"No media");
    EXPECT_EQ(record.canWrite, 0);
    EXPECT_EQ(record.free, 0);
    EXPECT_TRUE(drive.log().empty());
}

TEST_F(OpticalDrivesTest, LongTextsAreCutToTheirFields) {
    std::string model(300, 'M');
    drives.add("sr0", "VENDOR", model);
    std::u16string device = u"/dev/sr0";
    QvxOpticalDrive record;
    fill_optical_drive(record, device, false);
    // The 300 letters are cut to 127 characters, and the text still ends in a null, as building
    // the string from the field relies on it.
    EXPECT_EQ(std::u16string(record.name).size(), 127u);
    std::u16string long_path = u"/dev/" + std::u16string(100, u'x');
    // The path is 105 characters long, of which 63 are kept. It names no sr node and cannot be
    // opened, so the name stays empty even though reading the media was asked for.
    fill_optical_drive(record, long_path, true);
    EXPECT_EQ(std::u16string(record.device), long_path.substr(0, 63));
    EXPECT_EQ(std::u16string(record.name), u"");
}

}  // namespace
}  // namespace qvx
