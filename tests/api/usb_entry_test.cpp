// The bootable USB maker's entry on a loop device over a file, as root: a
// FAT32 stick of a project made through the interface, checked by
// fsck.fat, sfdisk and mtools; the record's label read within its array;
// a stick replaced since the listing refused before anything is written.
#include "engine/api/qvx.h"
#include "engine/core/text.h"

#include "tests/api/entry_support.h"
#include "tests/support/fat32_checks.h"
#include "tests/support/loop_device.h"
#include "tests/support/peer_tools.h"
#include "tests/support/progress_recorder.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <optional>

namespace qvx {
namespace {

namespace fs = std::filesystem;
using test::last_error;

// Runs the USB maker on a loop device over a file in the temporary folder, so a whole stick can be
// partitioned, formatted and read back without hardware. SetUp gives each test the same start: a
// file of 160 MiB (167772160 bytes), the device over it, and a project with an EFI folder and a
// text file. The entry is told the device's number, not its path. Afterwards the tests either read
// the new partition with outside tools or compare the file behind the device to show that it was
// left alone.
constexpr int64_t kStickSize = int64_t{160} << 20;

class UsbEntryTest : public test::TempDirTest {
protected:
    void SetUp() override {
        QVX_REQUIRE_LOOP_DEVICES();
        for (const char* tool : {"sfdisk", "fsck.fat", "mdir"}) QVX_REQUIRE_TOOL(tool);
        // Tools started later inherit this, so the output the tests search does not change with
        // the machine's language.
        setenv("LC_ALL", "C.UTF-8", 1);
        const fs::path file = tmp / "stick.img";
        test::write_file(file, std::vector<uint8_t>(4096, 0xEE));
        // Has to come before the device is attached, as a loop device takes its size from the file
        // at that moment. The first 4096 bytes stay 0xEE and the added part reads as zeros.
        fs::resize_file(file, static_cast<uintmax_t>(kStickSize));
        loop.emplace(file);
        ASSERT_TRUE(loop->ok()) << loop->error();
        fs::create_directories(tmp / "tree" / "EFI" / "BOOT");
        test::write_file(tmp / "tree" / "EFI" / "BOOT" / "BOOTX64.EFI", test::pattern_bytes(70000, 9));
        test::write_file(tmp / "tree" / "readme.txt", std::string("hello\n"));
        for (const char* name : {"EFI", "readme.txt"})
            ASSERT_GT(qvx_project_add_path(project.handle, 1, test::u16(tmp / "tree" / name).c_str(), 0), 1);
    }

    // Copies at most as many units as the label array holds and adds no NUL. A shorter label is
    // ended by the zeros of the empty record; one that fills the array has no end mark at all.
    static QvxUsbOptions options(int32_t file_system, const std::u16string& label) {
        QvxUsbOptions o{};
        o.partitionScheme = 0;
        o.fileSystem = file_system;
        o.biosBootCode = 1;
        std::copy_n(label.begin(), std::min(label.size(), std::size(o.label)), o.label);
        return o;
    }

    test::ProjectHandle project;
    // Optional because the device can only be made once its file exists, and because one test
    // attaches the file a second time.
    std::optional<test::LoopDevice> loop;
};

TEST_F(UsbEntryTest, MakesAFat32StickOfTheProject) {
    const QvxUsbOptions fat32 = options(0, u"QVX STICK");
    test::RunningClock clock;
    test::CallbackLog log;
    ASSERT_EQ(qvx_make_bootable_usb(loop->number(), project.handle, &fat32, test::log_callback, &log), 0)
        << wide_to_utf8(last_error());
    EXPECT_EQ(last_error(), u"");
    EXPECT_GT(log.calls, 0);

    test::ToolRun table = test::run_tool("sfdisk", {"--json", loop->device()});
    EXPECT_NE(table.output.find("\"bootable\": true"), std::string::npos) << table.output;
    // The kernel puts a p before the partition number when a disk's name ends in a digit, so loop7
    // has loop7p1.
    const std::string partition = loop->device() + "p1";
    EXPECT_TRUE(test::fsck_fat_clean(partition));
    EXPECT_EQ(test::mlabel_of(partition), "QVX STICK");
    test::ToolRun listing = test::run_mtools("mdir", partition, {"-/", "-b", "::/"});
    EXPECT_NE(listing.output.find("::/EFI/BOOT/BOOTX64.EFI"), std::string::npos) << listing.output;
    EXPECT_NE(listing.output.find("::/readme.txt"), std::string::npos) << listing.output;
}

TEST_F(UsbEntryTest, ALabelFillingItsArrayIsReadWithinIt) {
    QVX_REQUIRE_TOOL("mkfs.exfat");
    // 36 units and no NUL: exFAT holds 11, so the label is refused, and
    // nothing past the record is read on the way.
    const QvxUsbOptions exfat = options(2, std::u16string(36, u'L'));
    const std::vector<uint8_t> before = test::read_file(tmp / "stick.img");
    EXPECT_EQ(qvx_make_bootable_usb(loop->number(), project.handle, &exfat, nullptr, nullptr), -3);
    // The message quotes the label: a run of 36 shows that the full array was read, and the lack
    // of a run of 37 that the reading ended there.
    EXPECT_NE(last_error().find(std::u16string(36, u'L')), std::u16string::npos) << wide_to_utf8(last_error());
    EXPECT_EQ(last_error().find(std::u16string(37, u'L')), std::u16string::npos);
    EXPECT_EQ(test::read_file(tmp / "stick.img"), before);
}

TEST_F(UsbEntryTest, AStickReplacedSinceTheListingIsNotWritten) {
    const int32_t number = loop->number();
    ASSERT_TRUE(loop->detach());
    loop.emplace(tmp / "stick.img");
    ASSERT_TRUE(loop->ok());
    // The file behind both devices is the same, so only a new number makes the old one stale. If
    // they were equal, the call below would reach a live device.
    ASSERT_NE(loop->number(), number);
    const QvxUsbOptions fat32 = options(0, u"QVX STICK");
    EXPECT_EQ(qvx_make_bootable_usb(number, project.handle, &fat32, nullptr, nullptr), -6);
    // The first byte is still the filler from SetUp; a new boot sector would begin exactly here.
    EXPECT_EQ(test::read_file(tmp / "stick.img")[0], 0xEE);
}

}  // namespace
}  // namespace qvx
