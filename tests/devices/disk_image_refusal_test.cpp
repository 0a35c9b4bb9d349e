// The refusals of writing and backing up that come before any disk is
// opened, on a fake system whose disks are plain files: a slip here could
// only ever reach one of those files.
#include "engine/devices/disk_image.h"

#include "engine/core/text.h"

#include "tests/support/catch_error.h"
#include "tests/support/fake_system.h"
#include "tests/support/print_u16.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace qvx {
namespace {

// Checks that the writer and the backup turn down a wrong disk by looking at the system's tables
// of disks and mounts. The fixture describes disk 1 with the root file system and disk 2 with a
// data folder that holds the image. Each test passes a disk number and a path, then checks the
// error code. The write tests also compare both disk files with the bytes they began with, and the
// backup tests check that nothing was created at the target.
class DiskImageRefusal : public ::testing::Test {
protected:
    // The last argument of fake_disk is the number the tests pass, and the device numbers tie each
    // mount to its partition: 8:2 to sda2, 8:17 to sdb1.
    void SetUp() override {
        system.add_disk(test::fake_disk("sda", "8:0", 1));
        system.add_partition("sda", "sda2", "8:2");
        system.add_disk(test::fake_disk("sdb", "8:16", 2));
        system.add_partition("sdb", "sdb1", "8:17");
        system.add_mount("8:2", "/", "ext4", "/dev/sda2");
        data = system.root() / "data";
        system.add_mount("8:17", data.string(), "ext4", "/dev/sdb1");
        // The mount entry is a line in a table, so the folder itself has to be made before the
        // image can go in.
        std::filesystem::create_directories(data);
        test::write_file(data / "image.iso", test::pattern_bytes(4096));
        test::write_file(system.root() / "dev/sda", disk_bytes);
        test::write_file(system.root() / "dev/sdb", disk_bytes);
    }

    void expect_disks_untouched() {
        EXPECT_EQ(test::read_file(system.root() / "dev/sda"), disk_bytes);
        EXPECT_EQ(test::read_file(system.root() / "dev/sdb"), disk_bytes);
    }

    test::FakeSystem system;
    std::filesystem::path data;
    const std::vector<uint8_t> disk_bytes = test::pattern_bytes(65536, 4);
};

TEST_F(DiskImageRefusal, TheSystemDiskIsNeverWritten) {
    Progress progress{};
    Error e = test::catch_error([&] { write_image_to_disk(1, test::u16(data / "image.iso"), true, progress); });
    EXPECT_EQ(e.code, -7);
    EXPECT_EQ(e.message, u"This disk holds the system, the running program, the temp folder or the source image. It "
                         u"cannot be overwritten.");
    expect_disks_untouched();
}

// Disk 2 does not hold the root, so the image's place is what rules it out.
TEST_F(DiskImageRefusal, TheDiskHoldingTheImageIsNeverWritten) {
    Progress progress{};
    EXPECT_EQ(test::catch_error([&] { write_image_to_disk(2, test::u16(data / "image.iso"), true, progress); }).code,
              -7);
    expect_disks_untouched();
}

TEST_F(DiskImageRefusal, ABackupIsNeverSavedOnTheDiskBeingRead) {
    Progress progress{};
    // The folder "new" does not exist, so the disk has to be found from the part of the path that
    // does.
    Error e = test::catch_error([&] { read_disk_to_image(2, test::u16(data / "new/backup.img"), progress); });
    EXPECT_EQ(e.code, -3);
    EXPECT_EQ(e.message, u"The image file cannot be saved on the disk that is being read.");
    // The refusal comes before the target's folder is made.
    EXPECT_FALSE(std::filesystem::exists(data / "new"));
}

TEST_F(DiskImageRefusal, ANumberNoDiskHasIsNotFound) {
    Progress progress{};
    // The fixture has disks 1 and 2 only.
    Error e = test::catch_error([&] { read_disk_to_image(9, test::u16(data / "backup.img"), progress); });
    EXPECT_EQ(e.code, -6);
    EXPECT_NE(e.message.find(u"List the disks again."), std::u16string::npos) << e.message;
    EXPECT_FALSE(std::filesystem::exists(data / "backup.img"));
}

}  // namespace
}  // namespace qvx
