// Copying a disc into an image on the simulated drive: every sector count
// around the 32-sector pieces, the run-out sectors of a track written at
// once, and the failures that delete the image.
#include "engine/devices/read_disc.h"

#include "tests/support/catch_error.h"
#include "tests/support/language.h"
#include "tests/support/log_capture.h"
#include "tests/support/optical_jobs.h"
#include "tests/support/print_u16.h"

#include "engine/core/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace qvx {
namespace {

namespace p = test::profile;
namespace cdb = test::cdb;
using test::lines;

const std::u16string kRunOut = u"Stopped at the run-out sectors at the end of the track.";

class ReadDiscTest : public test::OpticalJobTest {
protected:
    // A disc of `sectors` data sectors that differ from one another.
    void disc(uint16_t profile, uint32_t sectors) {
        drive.set_disc(test::recorded_disc(profile, sectors, true));
        content = test::pattern_bytes(size_t{sectors} * 2048, sectors);
        drive.fill(0, content);
    }
    void copy() { read_disc_to_image(u"/dev/sr0", test::u16(target()), progress); }
    Error failed() {
        return test::catch_error([&] { copy(); });
    }
    std::filesystem::path target() const { return tmp / "copy.iso"; }
    std::vector<uint8_t> first(uint32_t sectors) const {
        return std::vector<uint8_t>(content.begin(), content.begin() + size_t{sectors} * 2048);
    }
    std::vector<uint8_t> content;
};

std::vector<std::string> piece_reads(uint32_t sectors) {
    std::vector<std::string> c;
    for (uint32_t lba = 0; lba < sectors; lba += 32) c.push_back(cdb::read10(lba, std::min<uint32_t>(32, sectors - lba)));
    return c;
}

const uint32_t kCounts[] = {1, 2, 3, 31, 32, 33, 64, 65, 66, 67, 95, 97};

TEST_F(ReadDiscTest, EveryCountAroundThePieces) {
    for (uint32_t n : kCounts) {
        SCOPED_TRACE(n);
        disc(p::kDvdRom, n);
        drive.clear_log();
        progress = recorder.progress();
        copy();
        EXPECT_EQ(test::read_file(target()), content);
        EXPECT_EQ(drive.trace(), lines({{cdb::kGetConfiguration, cdb::kTestUnitReady, cdb::kDiscInformation,
                                         cdb::kTrackInformation, cdb::kCapacity, cdb::kCapacity},
                                        piece_reads(n)}));
        EXPECT_EQ(recorder.calls.back().done, int64_t{n} * 2048);
        EXPECT_EQ(recorder.calls.back().total, int64_t{n} * 2048);
    }
}

// The two run-out sectors of a track written at once do not read: every
// data sector before them is kept, read one by one once a piece near the
// end has failed, and the copy ends quietly.
TEST_F(ReadDiscTest, RunOutSectorsEndTheCopyQuietly) {
    for (uint32_t n : kCounts) {
        if (n < 3) continue;
        for (uint32_t unreadable : {2u, 1u}) {
            SCOPED_TRACE(testing::Message() << n << " sectors, the last " << unreadable << " unreadable");
            disc(p::kCdR, n);
            drive.read_errors.clear();
            for (uint32_t i = n - unreadable; i < n; ++i) drive.read_errors.insert(i);
            drive.clear_log();
            test::LogCapture log;
            copy();
            EXPECT_EQ(test::read_file(target()), first(n - unreadable));
            EXPECT_TRUE(log.contains(kRunOut));
            // The failing piece is read again sector by sector up to the
            // first that fails.
            const uint32_t from = (n - unreadable) / 32 * 32;
            const std::vector<std::string> trace = drive.trace();
            std::vector<std::string> singles;
            for (uint32_t lba = from; lba <= n - unreadable; ++lba) singles.push_back(cdb::read10(lba, 1));
            ASSERT_GE(trace.size(), singles.size());
            EXPECT_EQ(std::vector<std::string>(trace.end() - static_cast<std::ptrdiff_t>(singles.size()), trace.end()),
                      singles);
        }
    }
    drive.read_errors.clear();
}

struct CopyFailure {
    const char* name;
    uint32_t sectors;
    std::function<void(test::SimulatedDrive&)> setup;
    std::u16string text;
};

// Only a refusal among the last two sectors ends the copy quietly; any
// other failure deletes the image and is reported.
TEST_F(ReadDiscTest, OtherFailuresDeleteTheImage) {
    auto unreadable = [](std::set<uint32_t> sectors) {
        return [sectors](test::SimulatedDrive& s) { s.read_errors = sectors; };
    };
    const CopyFailure cases[] = {
        {"a data sector in the last piece", 40, unreadable({37, 38, 39}),
         u"Read failed at sector 37.\r\nSCSI sense 3/11/00 Medium error."},
        {"a piece followed by three more sectors", 67, unreadable({40}),
         u"Read failed at sector 32.\r\nSCSI sense 3/11/00 Medium error."},
        {"early on the disc", 97, unreadable({0}), u"Read failed at sector 0.\r\nSCSI sense 3/11/00 Medium error."},
        {"a transport failure in the run-out", 40,
         [](test::SimulatedDrive& s) {
             s.read_errors = {39};
             test::SimFault f = test::host_timeout_fault(0x28);
             f.skip = 9;  // two pieces, then sectors 32 to 38 one by one
             s.faults = {f};
         },
         u"Read failed at sector 39.\r\nConnection timed out (0x0000006E)"},
        {"another disc in the run-out", 40,
         [](test::SimulatedDrive& s) {
             s.read_errors = {39};
             test::SimFault f = test::sense_fault(0x28, 0x6, 0x28, 0x00);
             f.skip = 9;
             s.faults = {f};
         },
         u"Read failed at sector 39.\r\nSCSI sense 6/28/00 "},
        {"a short transfer in the run-out", 40,
         [](test::SimulatedDrive& s) {
             s.read_errors = {39};
             test::SimFault f = test::residual_fault(0x28, 100);
             f.skip = 8;  // two pieces, then sectors 32 to 37 one by one
             s.faults = {f};
         },
         u"Read failed at sector 38.\r\nThe drive moved only 1948 of 2048 bytes."},
        {"short transfers in the last pieces", 40,
         [](test::SimulatedDrive& s) {
             test::SimFault f = test::residual_fault(0x28, 100, -1);
             f.skip = 1;
             s.faults = {f};
         },
         u"Read failed at sector 32.\r\nThe drive moved only 1948 of 2048 bytes."},
    };
    for (const CopyFailure& c : cases) {
        SCOPED_TRACE(c.name);
        disc(p::kCdR, c.sectors);
        drive.faults.clear();
        c.setup(drive);
        Error e = failed();
        EXPECT_EQ(e.code, -4);
        EXPECT_EQ(e.message, c.text);
        EXPECT_FALSE(std::filesystem::exists(target()));
        EXPECT_EQ(drives.open_handles(), 0);
    }
    drive.faults.clear();
    drive.read_errors.clear();
}

TEST_F(ReadDiscTest, RefusalsBeforeTheImageIsMade) {
    struct Case {
        const char* name;
        std::function<void(test::SimulatedDrive&)> setup;
        int32_t code;
        std::u16string text;
    } cases[] = {
        {"no disc", [](test::SimulatedDrive& s) { s.remove_disc(); }, -6, u"No disc in the drive."},
        {"blank", [](test::SimulatedDrive& s) { s.set_disc(test::blank_disc(p::kCdR)); }, -3, u"The disc is blank."},
        {"capacity refused",
         [](test::SimulatedDrive& s) {
             test::SimFault f = test::sense_fault(0x25, 0x2, 0x04, 0x01);
             f.skip = 1;
             s.faults = {f};
         },
         -4, u"Cannot read the disc capacity.\r\nSCSI sense 2/04/01 "},
        {"capacity unknown", [](test::SimulatedDrive& s) { s.last_lba_reply = 0xFFFFFFFF; }, -4,
         u"Cannot read the disc capacity."},
        {"capacity cut short",
         [](test::SimulatedDrive& s) {
             test::SimFault f = test::residual_fault(0x25, 4);
             f.skip = 1;
             s.faults = {f};
         },
         -4, u"Cannot read the disc capacity."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        disc(p::kDvdRom, 100);
        drive.faults.clear();
        drive.last_lba_reply = -1;
        c.setup(drive);
        Error e = failed();
        EXPECT_EQ(e.code, c.code);
        EXPECT_EQ(e.message, c.text);
        EXPECT_FALSE(std::filesystem::exists(target()));
        EXPECT_EQ(count(0x28), 0u);
    }
    drive.faults.clear();
    drive.last_lba_reply = -1;
    // A target that is a folder is refused when it is made, before a read.
    disc(p::kDvdRom, 100);
    std::filesystem::create_directories(tmp / "folder");
    drive.clear_log();
    Error e = test::catch_error([&] { read_disc_to_image(u"/dev/sr0", test::u16(tmp / "folder"), progress); });
    EXPECT_EQ(e.code, -3);
    EXPECT_EQ(count(0x28), 0u);
    EXPECT_TRUE(std::filesystem::is_directory(tmp / "folder"));
}

// A cancel during the copy deletes the partial image; one answered to the
// final report leaves the whole image and still ends with -2.
TEST_F(ReadDiscTest, Cancel) {
    disc(p::kDvdRom, 97);
    // The retry of a drive that is not ready sleeps, so the progress of
    // the first piece gets through.
    drive.faults = {test::sense_fault(0x28, 0x2, 0x04, 0x00, 1)};
    recorder.answer = [](const test::Recorder::Call& c) { return c.text.empty() && c.done > 0 ? 1 : 0; };
    progress = recorder.progress();
    Error e = failed();
    EXPECT_EQ(e.code, -2);
    EXPECT_FALSE(std::filesystem::exists(target()));

    recorder.answer = [](const test::Recorder::Call& c) { return c.text.empty() && c.done == c.total ? 1 : 0; };
    drive.faults.clear();
    progress = recorder.progress();
    e = failed();
    EXPECT_EQ(e.code, -2);
    EXPECT_EQ(test::read_file(target()), content);
}

TEST_F(ReadDiscTest, StatusInBothLanguages) {
    disc(p::kBdRom, 40);
    copy();
    test::Language vietnamese(true);
    copy();
    EXPECT_EQ(statuses(), (std::vector<std::u16string>{u"Reading disc /dev/sr0 to image...",
                                                        u"Đang đọc đĩa /dev/sr0 ra tệp ảnh..."}));
    drive.read_errors = {39};
    test::LogCapture log;
    copy();
    EXPECT_TRUE(log.contains(u"Dừng ở các sector run-out cuối track."));
    drive.read_errors.clear();
    drive.set_disc(test::blank_disc(p::kDvdPlusR));
    EXPECT_EQ(failed().message, u"Đĩa trắng (chưa có dữ liệu).");
}

// No lock is taken: the disc stays mounted while it is read.
TEST_F(ReadDiscTest, TheDiscStaysMounted) {
    disc(p::kDvdRom, 40);
    drives.mount(drive, "/media/user/DVD");
    copy();
    EXPECT_TRUE(drives.unmounted.empty());
    EXPECT_EQ(test::read_file(target()), content);
}

}  // namespace
}  // namespace qvx
