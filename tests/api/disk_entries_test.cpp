// The disk entries on a fake system: the listing as an array out with its
// count, and the checks of every disk entry's arguments before any work.
#include "engine/api/qvx.h"
#include "engine/core/text.h"

#include "tests/api/entry_support.h"
#include "tests/support/fake_system.h"
#include "tests/support/print_u16.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace qvx {
namespace {

namespace fs = std::filesystem;
using test::last_error;

// The two paths differ in what lies above the host: usb2 for the sticks, ata1 for sda. The listing
// test expects busType 7 for the first and 11 for the second.
const char kUsb[] = "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0";
const char kSata[] = "pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0";

// Every test gets its own fake system and temp folder, as gtest builds the fixture anew. The
// numbers in use are 1, 10 to 14 and 30, and the tests pick missing ones around them.
class DiskEntriesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Five sticks, a fixed disk and a loop device.
        for (int i = 0; i < 5; ++i) {
            // For i = 0 this gives sdb, 8:16 and number 10; for i = 4, sdf, 8:80 and number 14.
            test::FakeDisk disk = test::fake_disk(std::string("sd") + char('b' + i), "8:" + std::to_string(16 * (i + 1)),
                                                  static_cast<uint64_t>(10 + i), kUsb);
            // The record joins both with a space: "Vendor Stick 0".
            disk.vendor = "Vendor";
            disk.model = "Stick " + std::to_string(i);
            system.add_disk(disk);
        }
        // Added after the sticks yet numbered 1, so it shows that the full listing does not follow
        // the order of adding: sda comes first there.
        system.add_disk(test::fake_disk("sda", "8:0", 1, kSata));
        system.add_disk(test::fake_disk("loop0", "7:0", 30));
        // The mount belongs to partition 8:17; the partition added next ties it to sdb, whose
        // record then shows the mount point.
        system.add_mount("8:17", "/media/stick b", "vfat", "/dev/sdb1");
        system.add_partition("sdb", "sdb1", "8:17");
    }

    test::FakeSystem system;
    test::TempDir tmp;
};

TEST_F(DiskEntriesTest, TheFirstRecordsAndTheCountOfAll) {
    // A null array with no capacity asks for the count alone: 5 sticks here, 7 with sda and loop0.
    EXPECT_EQ(qvx_disks(nullptr, 0, 0), 5);
    EXPECT_EQ(last_error(), u"");
    EXPECT_EQ(qvx_disks(nullptr, 0, 1), 7);
    QvxDisk records[3];
    // With every byte 0x5A an untouched number reads 0x5A5A5A5A, which no disk here has.
    std::memset(records, 0x5A, sizeof records);
    EXPECT_EQ(qvx_disks(records, 2, 0), 5);
    EXPECT_EQ(records[0].number, 10);
    EXPECT_EQ(records[0].busType, 7);
    EXPECT_EQ(records[0].isProtected, 0);
    EXPECT_EQ(records[0].size, int64_t{512} << 20);
    EXPECT_EQ(records[0].partitionStyle, 2);
    EXPECT_EQ(std::u16string(records[0].device), test::u16(system.root() / "dev" / "sdb"));
    EXPECT_EQ(std::u16string(records[0].model), u"Vendor Stick 0");
    EXPECT_EQ(std::u16string(records[0].mounts), u"/media/stick b");
    EXPECT_EQ(records[1].number, 11);
    EXPECT_EQ(std::u16string(records[1].mounts), u"");
    // Past the capacity: untouched.
    EXPECT_EQ(records[2].number, 0x5A5A5A5A);

    // Filled again, so that nothing left by the first call can pass for a result of the second.
    std::memset(records, 0x5A, sizeof records);
    EXPECT_EQ(qvx_disks(records, 3, 1), 7);
    EXPECT_EQ(records[0].number, 1);
    EXPECT_EQ(std::u16string(records[0].device), test::u16(system.root() / "dev" / "sda"));
    EXPECT_EQ(records[0].busType, 11);
    for (int32_t capacity : {0, -1}) EXPECT_EQ(qvx_disks(records, capacity, 1), 7);
}

TEST_F(DiskEntriesTest, ArgumentsAreCheckedBeforeAnyWork) {
    const std::u16string backup = tmp.u16("backup.img");
    // The image exists, so the refusals below cannot come from a missing file.
    test::write_file(tmp / "image.img", std::string(4096, 'x'));
    const std::u16string image = tmp.u16("image.img");
    test::CallbackLog log;

    // Null paths first, in the order of the arguments.
    EXPECT_EQ(qvx_read_disk_image(99, nullptr, test::log_callback, &log), -3);
    EXPECT_EQ(last_error(), u"Invalid argument.");
    EXPECT_EQ(qvx_write_disk_image(99, nullptr, 1, test::log_callback, &log), -3);
    QvxUsbOptions options{};
    test::ProjectHandle project;
    // Number 99 is wrong as well, so -3 and not -6 shows that null pointers are checked before the
    // number.
    EXPECT_EQ(qvx_make_bootable_usb(99, nullptr, &options, test::log_callback, &log), -3);
    EXPECT_EQ(qvx_make_bootable_usb(99, project.handle, nullptr, test::log_callback, &log), -3);

    // Then the number: one no disk has (a stick replaced since the listing)
    // stops the call before the image is made, read or the disk opened.
    for (int32_t number : {99, 0, -1, 31}) {
        EXPECT_EQ(qvx_read_disk_image(number, backup.c_str(), test::log_callback, &log), -6) << number;
        EXPECT_EQ(last_error(), u"Cannot open disk " + utf8_to_wide(std::to_string(number)) +
                                    u"\r\nThe disk is no longer attached, or another disk took its place. List the "
                                    u"disks again.");
        EXPECT_EQ(qvx_write_disk_image(number, image.c_str(), 1, test::log_callback, &log), -6);
        EXPECT_EQ(qvx_make_bootable_usb(number, project.handle, &options, test::log_callback, &log), -6);
    }
    EXPECT_FALSE(fs::exists(tmp / "backup.img"));
    // One log serves all the calls above, so a single report from any of them would show here.
    EXPECT_EQ(log.calls, 0);
    test::Language vietnamese(true);
    EXPECT_EQ(qvx_read_disk_image(99, backup.c_str(), nullptr, nullptr), -6);
    // rfind from position 0 is a prefix test; the second line of the message is left unchecked.
    EXPECT_EQ(last_error().rfind(u"Không mở được ổ đĩa 99\r\n", 0), 0u) << last_error();
}

}  // namespace
}  // namespace qvx
