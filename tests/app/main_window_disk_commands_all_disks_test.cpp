// Bootable USB, raw writing and disk backup from the window, as root on a
// loop device over a file of the test's own (skipped otherwise): a GPT
// FAT32 stick of the open project checked by sgdisk, fsck.fat and mtools;
// raw mode writing the image byte for byte, a cue sheet made into an ISO
// first; a stick attached again since the listing left untouched; a
// backup with the overwrite question.
#include "app/core/iso_core.h"
#include "app/dialogs/usb_dialog.h"
#include "app/log_store.h"
#include "tests/support/app/device_commands_fixture.h"
#include "tests/support/app/qt_path.h"
#include "tests/support/app/scripted_answers.h"
#include "tests/support/fat32_checks.h"
#include "tests/support/loop_device.h"
#include "tests/support/peer_tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>

namespace {

using namespace Quorvantilexis;
using qvx::test::AskKind;
using qvx::test::ScriptedAnswers;
using qvx::test::ToQ;
namespace fs = std::filesystem;

// 96 * 1,048,576 = 100,663,296 bytes. The braces make the shifted value 64 bits wide before the
// shift.
constexpr int64_t kStickSize = int64_t{96} << 20;

// Each test gets its own stick: a file under tmp with a loop device over it. Commands write
// through the device, and tests check the result from either side, with disk tools on the device
// or its first partition, or by reading the backing file.
class DiskCommandsTest : public qvx::test::DeviceCommandsTest {
protected:
    void SetUp() override {
        QVX_REQUIRE_LOOP_DEVICES();
        DeviceCommandsTest::SetUp();
        stick_ = tmp / "stick.img";
        qvx::test::write_file(stick_, qvx::test::pattern_bytes(1 << 20, 5));
        // Grows the 1 MiB of pattern to 96 MiB, the rest reading as zeros. This has to come before
        // the device is attached, because a loop device takes its size from the file at that
        // moment.
        fs::resize_file(stick_, static_cast<uintmax_t>(kStickSize));
        loop_.emplace(stick_);
        ASSERT_TRUE(loop_->ok()) << loop_->error();
    }
    void TearDown() override {
        // GoogleTest runs TearDown even after SetUp was skipped or failed, so loop_ may be empty
        // here, and reset then does nothing. The device goes before the base class cleans up, as
        // its backing file lies under tmp.
        loop_.reset();
        DeviceCommandsTest::TearDown();
    }
    // The stick as the window's disk list shows it.
    UsbRequest Request() {
        UsbRequest request;
        for (const auto& disk : Core::IsoCore::Disks(true)) {
            // Matched by device path, so no other disk of the machine can end up in the request.
            if (disk.Device != QString::fromStdString(loop_->device())) continue;
            EXPECT_FALSE(disk.Protected);
            request.DiskNumber = disk.Number;
            request.DiskDisplay = disk.Display();
        }
        // EXPECT rather than ASSERT, since GoogleTest's ASSERT macros cannot be used in a function
        // that returns a value. The number is still 0 if no listed disk matched.
        EXPECT_NE(request.DiskNumber, 0) << "the loop device is not listed";
        return request;
    }
    // The USB command with the dialog answered by request and the erase
    // question by Erase and write; then whatever more is scripted.
    void RunUsb(ScriptedAnswers& answers, const UsbRequest& request) {
        // Answers are queued in the order the command asks. The message that ends the command
        // differs between tests, so each caller adds it after this call and before starting the
        // command.
        answers.Answer(AskKind::Dialog, "Create bootable USB", request).Answer(AskKind::Question, "Erase disk?", 0);
    }
    // Linux puts a "p" before the partition number when the disk's name ends in a digit:
    // /dev/loop0 gives /dev/loop0p1.
    std::string Partition() const { return loop_->device() + "p1"; }
    // The raw mode with the image at path; true once the stick is ready.
    void WriteRaw(const QString& path) {
        UsbRequest request = Request();
        request.Raw = true;
        request.Verify = true;
        request.ImagePath = path;
        ScriptedAnswers answers(std::chrono::seconds(120));
        RunUsb(answers, request);
        answers.Answer(AskKind::Info, "Bootable USB", 0);
        Window().Guard(Command::Usb);
        EXPECT_EQ(answers.Remaining(), 0);
    }
    // The stick begins with these bytes.
    ::testing::AssertionResult StickStartsWith(const std::vector<uint8_t>& bytes) const {
        std::vector<uint8_t> written = qvx::test::read_file(stick_);
        // Raw writing covers only the image's length, so the rest of the 96 MiB is cut off before
        // comparing. Empty bytes would match any stick, so callers pass a real image.
        written.resize(bytes.size());
        if (written == bytes) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the stick does not begin with the image";
    }

    fs::path stick_;
    // Optional so that a test can detach the device and attach a new one over the same file,
    // leaving the contents of stick_ alone.
    std::optional<qvx::test::LoopDevice> loop_;
};

TEST_F(DiskCommandsTest, IsoModeMakesAGptFat32StickOfTheOpenProject) {
    for (const char* tool : {"sgdisk", "fsck.fat", "mdir"}) QVX_REQUIRE_TOOL(tool);
    OpenImage("setup");
    Change();  // the stick gets the unsaved edit too
    // ImagePath stays unset here, which makes the open project the source. The next test sets it
    // to use another image instead.
    UsbRequest request = Request();
    // Scheme 1 is the GPT that sgdisk checks below, and file system 0 the FAT32 that fsck.fat
    // checks.
    request.PartitionScheme = 1;
    request.FileSystem = 0;
    request.BiosBootCode = true;
    request.Label = "QVX TEST";
    ScriptedAnswers answers(std::chrono::seconds(120));
    RunUsb(answers, request);
    answers.Answer(AskKind::Info, "Bootable USB", 0);
    Window().Guard(Command::Usb);
    // Must stop the test on failure: the lines below index Asks() by position, 0 for the dialog, 1
    // for the erase question and 2 for the closing message.
    ASSERT_EQ(answers.Remaining(), 0);
    EXPECT_TRUE(answers.Asks()[1].danger);
    // With Cancel focused, a stray Enter destroys nothing.
    EXPECT_EQ(answers.Asks()[1].focused, "Cancel");
    EXPECT_EQ(answers.Asks()[1].message, "ALL DATA on " + request.DiskDisplay + " will be destroyed. Continue?");
    EXPECT_EQ(answers.Asks()[2].message, "The USB drive is ready.");
    EXPECT_TRUE(Window().LogText().contains("USB completed."));

    const qvx::test::ToolRun verify = qvx::test::run_tool("sgdisk", {"-v", loop_->device()});
    EXPECT_EQ(verify.exit_code, 0) << verify.output;
    // The wording is checked besides the exit code, so a run that ends with 0 but lists problems
    // still fails.
    EXPECT_NE(verify.output.find("No problems found"), std::string::npos) << verify.output;
    EXPECT_TRUE(qvx::test::fsck_fat_clean(Partition()));
    EXPECT_EQ(qvx::test::mlabel_of(Partition()), "QVX TEST");
    const qvx::test::ToolRun listing = qvx::test::run_mtools("mdir", Partition(), {"-/", "-b", "::/"});
    std::set<std::string> files;
    // Takes the listing line by line; text after the last newline is ignored. A line such as
    // "warning ::/docs/" is cut to "::/docs/" and then loses its slash, giving "::/docs".
    for (size_t start = 0, end; (end = listing.output.find('\n', start)) != std::string::npos; start = end + 1) {
        // mtools may put a warning of its own before a name.
        std::string line = listing.output.substr(start, end - start);
        const size_t name = line.find("::/");
        if (name == std::string::npos) continue;
        line.erase(0, name);
        while (!line.empty() && (line.back() == '\r' || line.back() == '/')) line.pop_back();
        files.insert(line);
    }
    // Equality of the whole set also catches an extra file on the stick. "::/added" is the entry
    // that came from Change().
    EXPECT_EQ(files, (std::set<std::string>{"::/readme.txt", "::/docs", "::/docs/guide.txt", "::/added"}))
        << listing.output;
}

TEST_F(DiskCommandsTest, IsoModeOfAnotherImageLeavesTheOpenProjectAlone) {
    QVX_REQUIRE_TOOL("mdir");
    const QString open = OpenImage("open");
    const fs::path other = MakeImage("other", {{"EFI/BOOT/BOOTX64.EFI", 9000}});
    UsbRequest request = Request();
    request.ImagePath = ToQ(other);
    ScriptedAnswers answers(std::chrono::seconds(120));
    RunUsb(answers, request);
    answers.Answer(AskKind::Info, "Bootable USB", 0);
    Window().Guard(Command::Usb);
    ASSERT_EQ(answers.Remaining(), 0);
    const qvx::test::ToolRun listing = qvx::test::run_mtools("mdir", Partition(), {"-/", "-b", "::/"});
    EXPECT_NE(listing.output.find("::/EFI/BOOT/BOOTX64.EFI"), std::string::npos) << listing.output;
    // A readme.txt here would mean that the open project had been written instead of the chosen
    // image.
    EXPECT_EQ(listing.output.find("readme.txt"), std::string::npos) << listing.output;
    EXPECT_EQ(Window().CurrentImagePath(), open);
    EXPECT_FALSE(Window().Project().GetInfo().Modified);
    // Folder 1 is the root, which still holds just readme.txt and docs.
    EXPECT_EQ(Window().Project().List(1).size(), 2u);
}

TEST_F(DiskCommandsTest, RawModeWritesThePlainImageAsItStands) {
    const fs::path image = MakeImage("hybrid", {{"boot/kernel", 70000}, {"readme.txt", 10}});
    WriteRaw(ToQ(image));
    EXPECT_TRUE(StickStartsWith(qvx::test::read_file(image)));
    // A plain image is written directly, so no temporary ISO may have been made for it.
    EXPECT_TRUE(Window().TemporaryIsoFiles().empty());
}

TEST_F(DiskCommandsTest, RawModeMakesACueSheetIntoAnIsoFirst) {
    const fs::path image = MakeImage("game", {{"data/level1.bin", 150000}});
    const QString cue = ToQ(tmp / "game.cue");
    // Makes the round trip from ISO to cue sheet. The command has to turn it back into an ISO, so
    // the original image serves as the expected bytes.
    Core::IsoCore::Convert(ToQ(image), cue, 1, nullptr);
    WriteRaw(cue);
    // The stick holds the disc's sectors, not the text of the cue sheet.
    const std::vector<uint8_t> bytes = qvx::test::read_file(image);
    EXPECT_TRUE(StickStartsWith(bytes));
    ASSERT_EQ(Window().TemporaryIsoFiles().size(), 1u);
    EXPECT_EQ(qvx::test::read_file(Window().TemporaryIsoFiles()[0].toStdString()), bytes);
}

TEST_F(DiskCommandsTest, AStickAttachedAgainSinceTheListingIsNotWritten) {
    const fs::path image = MakeImage("any", {{"a.txt", 10}});
    for (bool raw : {true, false}) {
        SCOPED_TRACE(raw ? "raw" : "ISO mode");
        UsbRequest request = Request();
        request.Raw = raw;
        request.ImagePath = ToQ(image);
        // The request was filled from the old device. Detaching and attaching now leaves it with a
        // number that is out of date, as when a stick is pulled out while the dialog is open.
        loop_.reset();
        loop_.emplace(stick_);
        ASSERT_TRUE(loop_->ok());
        // If the new device had the old number, the request would name a live disk and the test
        // would prove nothing.
        ASSERT_NE(loop_->number(), request.DiskNumber);
        const std::vector<uint8_t> before = qvx::test::read_file(stick_);
        ScriptedAnswers answers(std::chrono::seconds(120));
        RunUsb(answers, request);
        answers.Answer(AskKind::Info, "Error", 0);
        Window().Guard(Command::Usb);
        ASSERT_EQ(answers.Remaining(), 0);
        // The engine's "not found": the number names no disk any more.
        EXPECT_TRUE(answers.Asks().back().message.contains("no longer attached")) << answers.Asks().back().message.toStdString();
        EXPECT_TRUE(Window().LogText().contains("Error: ")) << Window().LogText().toStdString();
        EXPECT_FALSE(Window().LogText().contains("USB completed."));
        // The erase question was answered with yes, so only the check of the disk number keeps the
        // stick unchanged. All 96 MiB are compared.
        EXPECT_EQ(qvx::test::read_file(stick_), before);
    }
}

TEST_F(DiskCommandsTest, BackupCopiesTheWholeDiskAfterTheOverwriteQuestion) {
    const fs::path target = tmp / "usb-backup.img";
    for (bool exists : {false, true}) {
        SCOPED_TRACE(exists ? "over an old backup" : "new file");
        // Replaces the good copy from the first pass with 10 bytes. Without this, a second backup
        // that wrote nothing would still compare equal to the stick.
        if (exists) qvx::test::write_file(target, std::string("old backup"));
        UsbRequest request = Request();
        // For a backup ImagePath is the file to be written, not the source. No erase question is
        // scripted, as the disk is only read.
        request.ImagePath = ToQ(target);
        ScriptedAnswers answers(std::chrono::seconds(120));
        answers.Answer(AskKind::Dialog, "Back up USB / disk to image", request);
        if (exists) answers.Answer(AskKind::Question, "Overwrite?", 0);
        Window().Guard(Command::BackupDisk);
        ASSERT_EQ(answers.Remaining(), 0);
        EXPECT_EQ(qvx::test::read_file(target), qvx::test::read_file(stick_));
        EXPECT_TRUE(Window().LogText().contains("Disk backed up to " + ToQ(target)));
    }
}

}  // namespace
