// Erasing on the simulated drive: zeros over random-access media, BLANK
// with the drive's own progress over CD-RW and DVD-RW, and every way the
// drive can fail to leave a blank disc.
#include "engine/devices/erase_disc.h"

#include "tests/support/catch_error.h"
#include "tests/support/language.h"
#include "tests/support/optical_jobs.h"
#include "tests/support/print_u16.h"

#include "engine/core/error.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace qvx {
namespace {

namespace p = test::profile;
namespace cdb = test::cdb;
using test::lines;

// Erases simulated discs and judges the result by the commands sent, the bytes left on the disc,
// the progress calls and the error thrown. Each test puts a disc in the drive first and then
// clears the command log where earlier traffic would spoil its counts. Random-access discs are
// expected to get runs of zero writes followed by a flush, while CD-RW and DVD-RW get one BLANK,
// polling, and a second look at the disc information. The drive, the progress recorder and the
// list of open drives are shared state of the fixture, so loops over several cases reset what the
// previous case left behind.
class EraseTest : public test::OpticalJobTest {
protected:
    Error refused(bool full) {
        return test::catch_error([&] { erase_disc(u"/dev/sr0", full, progress); });
    }
    // Data over the first and the last sectors of the disc.
    void fill_disc(uint32_t sectors) {
        // The two patterns use different seeds and cover 64 sectors each. The disc needs at least
        // 64 sectors, because the subtraction below is unsigned and would wrap around on a smaller
        // one.
        drive.fill(0, test::pattern_bytes(size_t{64} * 2048, 5));
        drive.fill(sectors - 64, test::pattern_bytes(size_t{64} * 2048, 6));
    }
    bool zeros(uint32_t lba, uint32_t count) {
        const std::vector<uint8_t> bytes = drive.disc_bytes(lba, count);
        return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
    }
};

// The writes expected for a run of zeros from sector 0, in steps of 32 with a shorter last one.
// For 33 sectors that is one write of 32 at sector 0 and one of 1 at sector 32.
std::vector<std::string> zero_writes(uint32_t sectors) {
    std::vector<std::string> c;
    for (uint32_t lba = 0; lba < sectors; lba += 32) c.push_back(cdb::write10(lba, std::min<uint32_t>(32, sectors - lba)));
    return c;
}

// A quick erase of a BD-RE writes zeros over the first 32 MiB only.
TEST_F(EraseTest, QuickEraseOfRandomAccessMediaZerosTheFirst32MiB) {
    drive.set_disc(test::recorded_disc(p::kBdRe, 20000, true));
    ASSERT_EQ(drive.disc().capacity, 12219392u);
    fill_disc(drive.disc().capacity);
    erase_disc(u"/dev/sr0", false, progress);
    // 16384 sectors of 2048 bytes are 32 MiB, sent as 512 writes. The flush comes after the last
    // write, and the polls wait for the drive to finish it before the erase may report success.
    EXPECT_EQ(drive.trace(),
              lines({{cdb::kGetConfiguration, cdb::kTestUnitReady, cdb::kDiscInformation, cdb::kTrackInformation,
                      cdb::kFormatCapacities, cdb::kCapacity},
                     zero_writes(16384), {cdb::kSynchronizeCache}, cdb::polls(3)}));
    EXPECT_TRUE(zeros(0, 64));
    // The data at the far end must still be there, which tells a quick erase from a full one.
    EXPECT_FALSE(zeros(drive.disc().capacity - 64, 64));
    EXPECT_EQ(statuses(), std::vector<std::u16string>{u"Quick erase..."});
    ASSERT_FALSE(recorder.calls.empty());
    EXPECT_EQ(recorder.calls.back().done, 16384 * 2048);
    EXPECT_EQ(recorder.calls.back().total, 16384 * 2048);
}

TEST_F(EraseTest, FullEraseOfRandomAccessMediaZerosEverySector) {
    const struct {
        uint16_t profile;
        uint32_t capacity;
    } cases[] = {{p::kBdRe, 100000}, {p::kDvdPlusRw, 70001}, {p::kDvdRam, 16385}, {p::kDvdPlusRwDl, 33}};
    // The capacities test the last write: 100000 is 3125 full writes, 70001 leaves 17 sectors
    // over, 16385 goes one sector past the quick range, and 33 is a full write plus a single
    // sector.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile);
        test::SimDisc disc = test::recorded_disc(c.profile, 100, true);
        disc.capacity = c.capacity;
        drive.set_disc(disc);
        // Filled apart from the helper, which cannot handle the 33-sector disc.
        drive.fill(0, test::pattern_bytes(size_t{33} * 2048, 5));
        if (c.capacity > 64) fill_disc(c.capacity);
        drive.clear_log();
        recorder.calls.clear();
        erase_disc(u"/dev/sr0", true, progress);
        // Rounded up, so that a partial last write counts: 70001 sectors take 2188 writes.
        EXPECT_EQ(count(0x2A), (c.capacity + 31) / 32);
        EXPECT_TRUE(zeros(0, 33));
        EXPECT_TRUE(zeros(c.capacity - 33, 33));
        EXPECT_EQ(recorder.calls.back().done, int64_t{c.capacity} * 2048);
        EXPECT_EQ(statuses(), std::vector<std::u16string>{u"Full erase (this can take a long time)..."});
    }
}

// BLANK with Immed, then the drive's progress indication moves the
// progress through 1000 until the drive is ready; the disc is blank after.
TEST_F(EraseTest, BlankWithTheDrivesProgress) {
    const struct {
        uint16_t profile;
        bool full;
        uint32_t polls;
    } cases[] = {{p::kCdRw, false, 39}, {p::kCdRw, true, 599}, {p::kDvdMinusRw, false, 39}, {p::kDvdMinusRw, true, 599}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.profile << (c.full ? " full" : " quick"));
        drive.set_disc(test::recorded_disc(c.profile, 5000, true));
        drive.clear_log();
        recorder.calls.clear();
        progress = recorder.progress();
        erase_disc(u"/dev/sr0", c.full, progress);
        EXPECT_EQ(drive.trace(),
                  lines({{cdb::kGetConfiguration, cdb::kTestUnitReady, cdb::kDiscInformation, cdb::kTrackInformation,
                          cdb::kCapacity, cdb::blank(c.full ? 0 : 1)},
                         cdb::polls(static_cast<int>(c.polls)), {cdb::kDiscInformation}}));
        EXPECT_EQ(drive.disc().disc_status, 0);
        EXPECT_EQ(drive.disc().recorded_end, 0u);
        int64_t last = -1;
        size_t moves = 0;
        for (const test::Recorder::Call& call : recorder.calls) {
            EXPECT_EQ(call.total, 1000);
            EXPECT_GE(call.done, last);
            // Counts only real steps strictly between 0 and 1000. A jump straight from 0 to 1000,
            // or the same value repeated, adds nothing, so more than ten moves prove that the
            // drive's own progress came through.
            moves += call.done > last && call.done > 0 && call.done < 1000;
            last = call.done;
        }
        EXPECT_GT(moves, 10u);
        EXPECT_EQ(recorder.calls.back().done, 1000);
    }
}

TEST_F(EraseTest, OnlyTheProfileDecidesWhatCanBeErased) {
    const std::u16string refusal = u"Only rewritable discs (CD-RW, DVD±RW, BD-RE) can be erased.";
    for (uint16_t profile : {p::kCdR, p::kDvdMinusR, p::kDvdPlusR, p::kBdR, p::kBdRRrm, p::kDvdRom, p::kCdRom}) {
        SCOPED_TRACE(profile);
        test::SimDisc disc = test::recorded_disc(profile, 100, true);
        // The disc claims to be erasable although its profile is not rewritable. The claim must
        // not be believed, and the reverse case below, a DVD+RW that denies it, must still be
        // erased.
        disc.erasable = true;
        drive.set_disc(disc);
        drive.clear_log();
        Error e = refused(true);
        EXPECT_EQ(e.code, -8);
        EXPECT_EQ(e.message, refusal);
        // The refusal has to come before the first WRITE(10) or BLANK, so that a disc of the wrong
        // kind is not touched.
        EXPECT_EQ(count(0x2A) + count(0xA1), 0u);
    }
    test::SimDisc plus = test::recorded_disc(p::kDvdPlusRw, 100, true);
    plus.erasable = false;
    drive.set_disc(plus);
    erase_disc(u"/dev/sr0", false, progress);
    EXPECT_GT(count(0x2A), 0u);
}

// One way to fail: the setup changes the drive or the disc, and the code, the whole message and
// the number of writes sent must then match exactly.
struct EraseFailure {
    const char* name;
    uint16_t profile;
    std::function<void(test::SimulatedDrive&)> setup;
    int32_t code;
    std::u16string text;
    size_t writes;  // WRITE(10) commands sent
};

TEST_F(EraseTest, FailuresLeaveNoFalseSuccess) {
    // Makes a command that is accepted at first fail afterwards, with the sense told on a later
    // command. That is why these messages end in "(deferred error)".
    auto late = [](uint8_t opcode, uint8_t key, uint8_t asc) {
        return [=](test::SimulatedDrive& s) {
            test::SimSense sense;
            sense.key = key;
            sense.asc = asc;
            s.fail_late(opcode, sense);
        };
    };
    // Changes the disc that is in the drive at that moment, so it must run after the disc has been
    // put in.
    auto disc_change = [](std::function<void(test::SimDisc&)> change) {
        return [change](test::SimulatedDrive& s) { change(s.disc()); };
    };
    // In the last two cases the drive accepts bad data into its buffer. Sector 20 belongs to the
    // first write, yet the error arrives with the fourth, at sector 96. Sector 16370 belongs to
    // the last write, 16352 to 16383, so all 512 writes pass and only the flush can tell.
    const EraseFailure cases[] = {
        {"no disc", p::kCdRw, [](test::SimulatedDrive& s) { s.remove_disc(); }, -6, u"No disc in the drive.", 0},
        {"BLANK refused", p::kCdRw, [](test::SimulatedDrive& s) { s.faults = {test::sense_fault(0xA1, 0x5, 0x24, 0)}; },
         -4, u"The drive rejected the erase command.\r\nSCSI sense 5/24/00 ", 0},
        {"BLANK fails late", p::kDvdMinusRw, late(0xA1, 0x3, 0x31), -4,
         u"Erasing the disc failed.\r\nSCSI sense 3/31/00 Medium error. (deferred error)", 0},
        {"BLANK does nothing", p::kCdRw, [](test::SimulatedDrive& s) { s.quiet_failures = {0xA1}; }, -4,
         u"The disc is not blank after erasing.", 0},
        {"disc information unreadable after BLANK", p::kCdRw,
         [](test::SimulatedDrive& s) {
             test::SimFault f = test::errno_fault(0x51, EIO);
             // Lets the first read of the disc information pass, the one before BLANK, and fails
             // the check after it.
             f.skip = 1;
             s.faults = {f};
         },
         -4, u"Cannot read the disc information.\r\nInput/output error (0x00000005)", 0},
        {"capacity type 3", p::kBdRe, disc_change([](test::SimDisc& d) { d.capacity_type = 3; }), -4,
         u"Cannot read the disc capacity.", 0},
        {"format capacities unreadable", p::kDvdPlusRw,
         [](test::SimulatedDrive& s) { s.faults = {test::sense_fault(0x23, 0x5, 0x20, 0)}; }, -4,
         u"Cannot read the disc capacity.", 0},
        {"unformatted BD-RE", p::kBdRe, disc_change([](test::SimDisc& d) { d.formatted = false; }), -8,
         u"The disc is not formatted. Format it first with a disc formatting tool.", 0},
        {"a zero write refused", p::kDvdPlusRw,
         [](test::SimulatedDrive& s) {
             test::SimFault f = test::sense_fault(0x2A, 0x3, 0x0C, 0);
             // The writes at sectors 0, 32 and 64 pass and the fourth fails, hence sector 96 in
             // the message and four writes counted.
             f.skip = 3;
             s.faults = {f};
         },
         -4, u"Write failed at sector 96.\r\nSCSI sense 3/0C/00 Medium error.", 4},
        {"zeros fail in the buffer, told on a later write", p::kBdRe,
         [](test::SimulatedDrive& s) { s.write_errors = {20}; }, -4,
         u"Write failed at sector 96.\r\nSCSI sense 3/0C/00 Medium error. (deferred error)", 4},
        {"zeros fail in the buffer, told on the flush", p::kBdRe,
         [](test::SimulatedDrive& s) { s.write_errors = {16370}; }, -4,
         u"The drive could not write its buffer to the disc.\r\nSCSI sense 3/0C/00 Medium error. (deferred error)",
         512},
    };
    for (const EraseFailure& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one drive, so the faults of the last case go first. The new disc goes in
        // before the setup that may alter or remove it, and the log is cleared last.
        drive.faults.clear();
        drive.quiet_failures.clear();
        drive.write_errors.clear();
        drive.set_disc(test::recorded_disc(c.profile, 5000, true));
        c.setup(drive);
        drive.clear_log();
        Error e = refused(false);
        EXPECT_EQ(e.code, c.code);
        EXPECT_EQ(e.message, c.text);
        EXPECT_EQ(count(0x2A), c.writes);
        // The drive must be let go on every one of these failures too.
        EXPECT_EQ(drives.open_handles(), 0);
    }
}

TEST_F(EraseTest, VietnameseTexts) {
    test::Language vietnamese(true);
    drive.set_disc(test::recorded_disc(p::kCdRw, 5000, true));
    erase_disc(u"/dev/sr0", false, progress);
    drive.set_disc(test::recorded_disc(p::kCdRw, 5000, true));
    erase_disc(u"/dev/sr0", true, progress);
    EXPECT_EQ(statuses(), (std::vector<std::u16string>{u"Đang xoá nhanh...",
                                                        u"Đang xoá toàn bộ đĩa (có thể mất nhiều thời gian)..."}));
    drive.set_disc(test::recorded_disc(p::kDvdPlusR, 5000, true));
    EXPECT_EQ(refused(true).message, u"Chỉ xoá được đĩa ghi lại được (CD-RW, DVD±RW, BD-RE).");
    drive.quiet_failures = {0xA1};
    // The erases above left blank discs or another profile, so a recorded CD-RW goes in again; a
    // BLANK that does nothing leaves it recorded and is found out.
    drive.set_disc(test::recorded_disc(p::kCdRw, 5000, true));
    EXPECT_EQ(refused(true).message, u"Đĩa vẫn chưa trắng sau khi xoá.");
    // The disc is still the recorded one from the previous step, and a refused BLANK is reported
    // as such before the disc is checked for being blank.
    drive.faults = {test::sense_fault(0xA1, 0x5, 0x24, 0)};
    EXPECT_EQ(refused(true).message, u"Ổ đĩa từ chối lệnh xoá.\r\nSCSI sense 5/24/00 ");
}

// A cancel stops the zeros at once; the drive is unmounted and held while
// it is erased, and let go afterwards.
TEST_F(EraseTest, CancelAndTheLock) {
    drive.write_rate = 1000 * 2048;
    drive.set_disc(test::recorded_disc(p::kBdRe, 5000, true));
    drives.mount(drive, "/media/user/BDRE");
    // Answers 1, which cancels, on the first progress call that carries no status text and has
    // some bytes done. The status line itself gets 0, so the erase has really begun writing when
    // it is stopped.
    recorder.answer = [](const test::Recorder::Call& c) { return c.text.empty() && c.done > 0 ? 1 : 0; };
    progress = recorder.progress();
    Error e = refused(false);
    EXPECT_EQ(e.code, -2);
    // A quick erase that ran to its end would send 16384 / 32 = 512 writes.
    EXPECT_LT(count(0x2A), 512u);
    EXPECT_EQ(drives.unmounted, std::vector<std::string>{"/media/user/BDRE"});
    EXPECT_EQ(drives.open_handles(), 0);
}

}  // namespace
}  // namespace qvx
