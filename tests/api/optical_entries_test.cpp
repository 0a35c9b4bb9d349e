// The optical drive entries on simulated drives: the listing as an array
// out with its count, every entry's arguments checked before a drive is
// opened, and burning, erasing, copying a disc and the tray reaching the
// drive through the interface, with progress, cancel and failures as codes.
#include "engine/api/qvx.h"
#include "engine/core/text.h"

#include "tests/api/entry_support.h"
#include "tests/support/fake_clock.h"
#include "tests/support/optical_jobs.h"
#include "tests/support/print_u16.h"
#include "tests/support/simulated_drive.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace qvx {
namespace {

using test::last_error;

// Each test adds the drives and discs it needs itself, so the counts it expects, such as 3 drives
// or 0 open handles, refer to its own setup.
class OpticalEntriesTest : public ::testing::Test {
protected:
    test::FakeClock clock;
    test::SimulatedDrives drives;
    test::TempDir tmp;
};

TEST_F(OpticalEntriesTest, TheFirstRecordsAndTheCountOfAll) {
    // Vendor and model are joined by one space, while the two spaces inside the model survive into
    // the record's name.
    drives.add("sr0", "HL-DT-ST", "BD-RE  BH16NS40").set_disc(test::blank_disc(test::profile::kBdR));
    drives.add("sr1");
    drives.add("sr2").set_disc(test::recorded_disc(test::profile::kDvdRom, 1000, true));
    // A null array with capacity 0 asks for the count alone, from which a caller can size its
    // array.
    EXPECT_EQ(qvx_optical_drives(nullptr, 0), 3);
    EXPECT_EQ(last_error(), u"");
    QvxOpticalDrive records[3];
    // The pattern marks what the listing leaves alone: a 32-bit field that was not written still
    // reads 0x5A5A5A5A.
    std::memset(records, 0x5A, sizeof records);
    // Capacity 2 with three drives fills records 0 and 1 but still returns 3, so a caller notices
    // a short array by comparing the two numbers.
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
    // A loaded disc gives a call that slips past its argument check something to act on, which the
    // drive's logs would then show.
    drive.set_disc(test::blank_disc(test::profile::kDvdPlusRw));
    const std::u16string image = tmp.u16("image.iso");
    const QvxBurnOptions options{0, 1, 0, 1};
    test::CallbackLog log;
    struct Case {
        const char* what;
        int32_t result;
    };
    // The calls run while the table is being built, top to bottom, so the error text read after
    // the loop belongs to the last row, the empty device name given to qvx_eject.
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
    // The code -3 alone would not tell when the check took place; the empty drive logs show that
    // it came first.
    EXPECT_TRUE(drive.log().empty());
    EXPECT_TRUE(drive.tray_log.empty());
    EXPECT_EQ(drives.open_handles(), 0);
}

namespace p = test::profile;
namespace fs = std::filesystem;

class OpticalJobEntries : public test::OpticalJobTest {
protected:
    // Hands the fixture's recorder over as the callback's user pointer, so setting recorder.answer
    // before the call decides whether the copy goes on.
    int32_t read_disc(const std::u16string& path) {
        return qvx_read_disc(u"/dev/sr0", path.c_str(), test::Recorder::callback, &recorder);
    }
};

TEST_F(OpticalJobEntries, BurnWritesVerifiesFinalizesAndEjects) {
    drive.set_disc(test::blank_disc(p::kDvdPlusR));
    const fs::path file = image(300);
    const QvxBurnOptions options{0, 1, 1, 1};
    // Stops the test on failure, because the disc contents and state checked below mean nothing
    // without a completed burn.
    ASSERT_EQ(qvx_burn(u"/dev/sr0", test::u16(file).c_str(), &options, test::Recorder::callback, &recorder), 0)
        << wide_to_utf8(last_error());
    EXPECT_EQ(last_error(), u"");
    EXPECT_EQ(drive.disc_bytes(0, 300), test::read_file(file));
    // A finalized disc reports status 2; the erase test expects 0 for a blank one.
    EXPECT_EQ(drive.disc().disc_status, 2);
    EXPECT_TRUE(drive.tray_open);
    EXPECT_FALSE(recorder.calls.empty());
    EXPECT_EQ(drives.open_handles(), 0);
}

TEST_F(OpticalJobEntries, AFailedBurnIsItsCodeAndText) {
    // A DVD-ROM cannot be written, which makes the burn fail although its arguments are valid.
    drive.set_disc(test::recorded_disc(p::kDvdRom, 100, true));
    const fs::path file = image(50);
    const QvxBurnOptions options{0, 0, 0, 0};
    // The callback is optional, so null is passed for it and for its user pointer.
    const int32_t result = qvx_burn(u"/dev/sr0", test::u16(file).c_str(), &options, nullptr, nullptr);
    EXPECT_LT(result, 0);
    EXPECT_NE(last_error(), u"");
    EXPECT_EQ(drives.open_handles(), 0);
    // The unwritable disc is still loaded, yet the missing image file decides the result.
    EXPECT_EQ(qvx_burn(u"/dev/sr0", tmp.u16("missing.iso").c_str(), &options, nullptr, nullptr), -6);
}

TEST_F(OpticalJobEntries, EraseBlanksARewritableDisc) {
    drive.set_disc(test::recorded_disc(p::kCdRw, 5000, true));
    EXPECT_EQ(qvx_erase(u"/dev/sr0", 0, test::Recorder::callback, &recorder), 0) << wide_to_utf8(last_error());
    EXPECT_EQ(drive.disc().disc_status, 0);
    EXPECT_FALSE(recorder.calls.empty());
}

TEST_F(OpticalJobEntries, ReadDiscCopiesEverySectorOrLeavesNothing) {
    drive.set_disc(test::recorded_disc(p::kDvdRom, 1000, true));
    // A pattern over 1000 sectors of 2048 bytes, 2,048,000 bytes in all, gives the comparison real
    // contents to check.
    drive.fill(0, test::pattern_bytes(1000 * 2048, 4));
    EXPECT_EQ(read_disc(tmp.u16("copy.iso")), 0) << wide_to_utf8(last_error());
    EXPECT_EQ(test::read_file(tmp / "copy.iso"), drive.disc_bytes(0, 1000));

    // A nonzero answer from the callback cancels the copy at its first report.
    recorder.answer = [](const test::Recorder::Call&) { return 1; };
    EXPECT_EQ(read_disc(tmp.u16("cancelled.iso")), -2);
    EXPECT_EQ(last_error(), u"Operation cancelled.");
    // The partly written copy must be gone, or a caller could take it for a complete image.
    EXPECT_FALSE(fs::exists(tmp / "cancelled.iso"));
}

TEST_F(OpticalJobEntries, EjectOpensAndClosesTheTray) {
    drive.set_disc(test::recorded_disc(p::kDvdRom, 100, true));
    EXPECT_EQ(qvx_eject(u"/dev/sr0", 0), 0) << wide_to_utf8(last_error());
    EXPECT_TRUE(drive.tray_open);
    // The second argument works as a yes or no: 0 opens the tray and a nonzero value, here 7,
    // closes it.
    EXPECT_EQ(qvx_eject(u"/dev/sr0", 7), 0);
    EXPECT_FALSE(drive.tray_open);
    EXPECT_EQ(drive.tray_log.back(), TrayAction::Load);
    EXPECT_LT(qvx_eject(u"/dev/sr9", 0), 0);
    EXPECT_NE(last_error(), u"");
}

}  // namespace
}  // namespace qvx
