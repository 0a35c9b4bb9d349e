// Waiting for a drive, and reading and writing sectors with their retries,
// on the simulated drive and the fake clock.
#include "engine/devices/optical_device.h"

#include "tests/support/catch_error.h"
#include "tests/support/fake_clock.h"
#include "tests/support/language.h"
#include "tests/support/print_u16.h"
#include "tests/support/progress_recorder.h"
#include "tests/support/simulated_drive.h"
#include "tests/support/temp_dir.h"

#include "engine/core/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

namespace qvx {
namespace {

using test::residual_fault;
using test::sense_fault;
using test::SimFault;

// One row for run(): the faults to inject, and what the call may cost in commands and waiting
// before it succeeds or throws.
struct RetryCase {
    const char* name;
    // The last argument of sense_fault is how often the fault strikes: once if left out, and
    // without end for -1.
    std::vector<SimFault> faults;
    size_t commands;  // of the opcode, retries included
    // Milliseconds on the fake clock, for this row alone.
    uint64_t slept;
    const char16_t* error;  // null: the call succeeds
};

class OpticalIoTest : public ::testing::Test {
protected:
    test::FakeClock clock;
    test::SimulatedDrives drives;
    test::SimulatedDrive& drive = drives.add();

    // Runs one row on a freshly opened device. Assigning the faults drops what the row before left
    // over, which matters after one that never runs out, and clearing the log makes the command
    // count start at zero.
    template <typename Call>
    void run(const RetryCase& c, uint8_t opcode, Call call) {
        SCOPED_TRACE(c.name);
        drive.faults = c.faults;
        drive.clear_log();
        // The clock keeps running from row to row, so only the difference belongs to this call.
        uint64_t slept = clock.slept_ms();
        OpticalDevice device(u"/dev/sr0", true);
        if (c.error) {
            Error e = test::catch_error([&] { call(device); });
            EXPECT_EQ(e.code, -4);
            EXPECT_EQ(e.message, c.error);
        } else {
            call(device);
        }
        EXPECT_EQ(commands(opcode), c.commands);
        EXPECT_EQ(clock.slept_ms() - slept, c.slept);
    }

    // Filters by opcode, so other commands sent along the way do not disturb the count.
    size_t commands(uint8_t opcode) const {
        size_t n = 0;
        for (const test::SimCommand& c : drive.log()) n += c.opcode() == opcode;
        return n;
    }
};

TEST_F(OpticalIoTest, WaitReadyReturnsAtOnceWhenReady) {
    drive.set_disc(test::blank_disc(test::profile::kCdR));
    OpticalDevice device(u"/dev/sr0", false);
    SenseData s = device.wait_ready(nullptr, 1);
    EXPECT_EQ(s.key, 0);
    // A ready drive is asked exactly once.
    EXPECT_EQ(drive.trace(), std::vector<std::string>{"00 00 00 00 00 00"});
    EXPECT_EQ(clock.slept_ms(), 0u);
}

TEST_F(OpticalIoTest, WaitReadyWaitsOutASpinUp) {
    drive.spin_up_ms = 3000;
    // Unlike set_disc, insert reports the medium change first and then lets the drive spin up.
    drive.insert(test::blank_disc(test::profile::kDvdPlusR));
    OpticalDevice device(u"/dev/sr0", false);
    SenseData s = device.wait_ready(nullptr, 1);
    EXPECT_EQ(s.key, 0);
    // The medium change, five polls while it spins up, and the ready answer.
    EXPECT_EQ(commands(0x00), 7u);
    // Polls are 500 ms apart: the change is reported at 0, the drive is still spinning at 500 to
    // 2500, and it is ready at 3000.
    EXPECT_EQ(clock.slept_ms(), 3000u);
}

// Only answers that promise an end are waited for. No disc and a transport failure come back at
// once in the returned sense, so the caller has to look at the key and cannot count on an
// exception.
TEST_F(OpticalIoTest, WaitReadyStopsAtAnyOtherAnswer) {
    OpticalDevice device(u"/dev/sr0", false);
    SenseData s = device.wait_ready(nullptr, 1);
    EXPECT_EQ(s.key, 2);
    EXPECT_EQ(s.asc, 0x3A);
    drive.set_disc(test::blank_disc(test::profile::kCdR));
    drive.faults = {test::host_timeout_fault(0x00)};
    s = device.wait_ready(nullptr, 1);
    EXPECT_EQ(s.key, kTransportFailure);
    EXPECT_EQ(clock.slept_ms(), 0u);
}

TEST_F(OpticalIoTest, WaitReadyMovesTheProgressByTheDrivesIndication) {
    test::Recorder recorder;
    Progress progress = recorder.progress();
    progress.total = 1000;
    drive.blank_minimal_ms = 4000;
    drive.set_disc(test::recorded_disc(test::profile::kCdRw, 1000, true));
    OpticalDevice device(u"/dev/sr0", true);
    // The command returns while the drive is still blanking, which is what wait_ready then
    // follows.
    ASSERT_TRUE(device.scsi_command(mmc::blank(1), nullptr, nullptr));
    EXPECT_EQ(device.wait_ready(&progress, 1).key, 0);
    std::vector<int64_t> done;
    for (const test::Recorder::Call& c : recorder.calls) done.push_back(c.done);
    // 0, 500, ... 3500 ms of 4000: the drive's 16-bit fraction of the total.
    EXPECT_EQ(done, (std::vector<int64_t>{0, 125, 250, 375, 500, 625, 750, 875}));
    EXPECT_EQ(progress.done, 875);
}

// Without a fraction from the drive, done keeps its 7, but the callback still runs for each answer
// that is not ready: at 0, 500 and 1000 ms.
TEST_F(OpticalIoTest, WaitReadyReportsWithoutAnIndication) {
    test::Recorder recorder;
    Progress progress = recorder.progress();
    progress.total = 1000;
    progress.done = 7;
    drive.spin_up_ms = 1500;
    drive.insert(test::blank_disc(test::profile::kCdR));
    OpticalDevice device(u"/dev/sr0", false);
    device.wait_ready(&progress, 1);
    ASSERT_EQ(recorder.calls.size(), 3u);
    for (const test::Recorder::Call& c : recorder.calls) EXPECT_EQ(c.done, 7);
}

TEST_F(OpticalIoTest, WaitReadyGivesUpAfterTheLimit) {
    // Ten minutes of spin-up lie far beyond the limit of two.
    drive.spin_up_ms = 10 * 60000;
    drive.insert(test::blank_disc(test::profile::kCdR));
    OpticalDevice device(u"/dev/sr0", false);
    Error e = test::catch_error([&] { device.wait_ready(nullptr, 2); });
    EXPECT_EQ(e.code, -4);
    EXPECT_EQ(e.message, u"The drive did not finish in time.");
    // Two minutes are 120000 ms. The wait ends only once the limit has been passed, which takes
    // one more poll of 500 ms.
    EXPECT_EQ(clock.slept_ms(), 120500u);
    test::Language vietnamese(true);
    // The drive is still spinning up, so even a limit of 0 minutes ends in the exception.
    e = test::catch_error([&] { device.wait_ready(nullptr, 0); });
    EXPECT_EQ(e.message, u"Ổ đĩa không hoàn tất trong thời gian cho phép.");
}

TEST_F(OpticalIoTest, ReadsSectors) {
    drive.set_disc(test::recorded_disc(test::profile::kDvdRom, 64, true));
    std::vector<uint8_t> data = test::pattern_bytes(32 * 2048);
    drive.fill(16, data);
    OpticalDevice device(u"/dev/sr0", false);
    std::vector<uint8_t> buffer(32 * 2048);
    device.read_sectors(16, 32, buffer.data());
    EXPECT_EQ(buffer, data);
    // Sector 16 is 0x10 and 32 sectors are 0x20, all fetched by a single command.
    EXPECT_EQ(drive.trace(), std::vector<std::string>{"28 00 00 00 00 10 00 00 20 00"});
    EXPECT_EQ(drive.log()[0].timeout_ms, 60000u);
}

// Which failures a read tries again, how often, and what it says at last.
TEST_F(OpticalIoTest, ReadRetriesAndFailures) {
    // The same 2/04/01 is retried when it concerns the read itself. Marked as deferred it belongs
    // to an earlier command, so repeating this one is no answer to it.
    SimFault deferred = sense_fault(0x28, 0x2, 0x04, 0x01);
    deferred.sense.deferred = true;
    // Retries are 200 ms apart and end after 50, so a lasting fault costs 51 commands and 10000
    // ms. A transfer that is 2048 bytes short moved 63488 of 65536 and fails without a retry.
    const RetryCase cases[] = {
        {"becoming ready", {sense_fault(0x28, 0x2, 0x04, 0x01, 3)}, 4, 600, nullptr},
        {"reset", {sense_fault(0x28, 0x6, 0x29, 0x00, 2)}, 3, 400, nullptr},
        {"not ready 50 times", {sense_fault(0x28, 0x2, 0x04, 0x01, 50)}, 51, 10000, nullptr},
        {"not ready for good", {sense_fault(0x28, 0x2, 0x3A, 0x00, -1)}, 51, 10000,
         u"Read failed at sector 16.\r\nSCSI sense 2/3A/00 No disc in the drive."},
        {"medium changed", {sense_fault(0x28, 0x6, 0x28, 0x00)}, 1, 0,
         u"Read failed at sector 16.\r\nSCSI sense 6/28/00 "},
        {"medium error", {sense_fault(0x28, 0x3, 0x11, 0x05)}, 1, 0,
         u"Read failed at sector 16.\r\nSCSI sense 3/11/05 Medium error."},
        {"deferred", {deferred}, 1, 0, u"Read failed at sector 16.\r\nSCSI sense 2/04/01 (deferred error)"},
        {"short transfer", {residual_fault(0x28, 2048)}, 1, 0,
         u"Read failed at sector 16.\r\nThe drive moved only 63488 of 65536 bytes."},
    };
    drive.set_disc(test::recorded_disc(test::profile::kDvdRom, 64, true));
    std::vector<uint8_t> buffer(32 * 2048);
    for (const RetryCase& c : cases) run(c, 0x28, [&](OpticalDevice& d) { d.read_sectors(16, 32, buffer.data()); });
    // A transport failure has no sense, so the system's text takes the second line of the message.
    drive.faults = {test::host_timeout_fault(0x28)};
    OpticalDevice device(u"/dev/sr0", false);
    Error e = test::catch_error([&] { device.read_sectors(3, 1, buffer.data()); });
    EXPECT_EQ(e.message, u"Read failed at sector 3.\r\n" + win32_message(ETIMEDOUT));
    test::Language vietnamese(true);
    // Sector 40 lies inside the request for 32 to 63, but the message names the sector at which
    // the request starts.
    drive.read_errors = {40};
    e = test::catch_error([&] { device.read_sectors(32, 32, buffer.data()); });
    EXPECT_EQ(e.message, u"Đọc lỗi tại sector 32.\r\nSCSI sense 3/11/00 Lỗi đĩa (medium error).");
}

TEST_F(OpticalIoTest, WritesSectors) {
    drive.set_disc(test::blank_disc(test::profile::kDvdPlusRw));
    std::vector<uint8_t> data = test::pattern_bytes(32 * 2048, 7);
    OpticalDevice device(u"/dev/sr0", true);
    device.write_sectors(100, 32, data.data());
    // The trace is compared before reading back, since the read would add a command to it.
    EXPECT_EQ(drive.trace(), std::vector<std::string>{"2A 00 00 00 00 64 00 00 20 00"});
    EXPECT_EQ(drive.log()[0].timeout_ms, 120000u);
    std::vector<uint8_t> back(32 * 2048);
    device.read_sectors(100, 32, back.data());
    EXPECT_EQ(back, data);
}

// One counter bounds both retries: 2,000 for a busy drive (20 ms apart),
// 3 for a unit attention (at once); a reset or a medium change is fatal.
TEST_F(OpticalIoTest, WriteRetriesAndFailures) {
    // The shared counter decides the mixed row: two busy answers bring it to 2 after 40 ms, the
    // first attention to 3, and the second finds the limit reached. That makes four commands,
    // though neither fault alone would have failed the write. Becoming ready, which a read waits
    // for, ends a write at once.
    const RetryCase cases[] = {
        {"long write in progress", {sense_fault(0x2A, 0x2, 0x04, 0x08, 5)}, 6, 100, nullptr},
        {"format in progress 2000 times", {sense_fault(0x2A, 0x2, 0x04, 0x04, 2000)}, 2001, 40000, nullptr},
        {"operation in progress for good", {sense_fault(0x2A, 0x2, 0x04, 0x07, -1)}, 2001, 40000,
         u"Write failed at sector 16.\r\nSCSI sense 2/04/07 "},
        {"becoming ready is no reason", {sense_fault(0x2A, 0x2, 0x04, 0x01)}, 1, 0,
         u"Write failed at sector 16.\r\nSCSI sense 2/04/01 "},
        {"three attentions", {sense_fault(0x2A, 0x6, 0x2A, 0x01, 3)}, 4, 0, nullptr},
        {"four attentions", {sense_fault(0x2A, 0x6, 0x2A, 0x01, 4)}, 4, 0,
         u"Write failed at sector 16.\r\nSCSI sense 6/2A/01 "},
        {"busy then attentions share the counter",
         {sense_fault(0x2A, 0x2, 0x04, 0x08, 2), sense_fault(0x2A, 0x6, 0x2A, 0x01, 2)}, 4, 40,
         u"Write failed at sector 16.\r\nSCSI sense 6/2A/01 "},
        {"reset loses the buffer", {sense_fault(0x2A, 0x6, 0x29, 0x00)}, 1, 0,
         u"Write failed at sector 16.\r\nSCSI sense 6/29/00 "},
        {"medium changed", {sense_fault(0x2A, 0x6, 0x28, 0x00)}, 1, 0,
         u"Write failed at sector 16.\r\nSCSI sense 6/28/00 "},
        {"disc full", {sense_fault(0x2A, 0x5, 0x21, 0x00)}, 1, 0,
         u"Write failed at sector 16.\r\nSCSI sense 5/21/00 Address out of range (disc full?)."},
        {"short transfer", {residual_fault(0x2A, 4096)}, 1, 0,
         u"Write failed at sector 16.\r\nThe drive moved only 61440 of 65536 bytes."},
    };
    drive.set_disc(test::blank_disc(test::profile::kBdRe));
    std::vector<uint8_t> data(32 * 2048, 0x5A);
    // All rows write the same 32 sectors from sector 16, as a rewritable disc allows.
    for (const RetryCase& c : cases) run(c, 0x2A, [&](OpticalDevice& d) { d.write_sectors(16, 32, data.data()); });
}

// A sector that fails inside the drive's buffer is reported on a later
// WRITE, as a deferred error that no retry can mend.
TEST_F(OpticalIoTest, LateWriteErrorFailsALaterWrite) {
    // The buffer holds exactly one piece of 32 sectors, so the first write is accepted before
    // sector 5 is put on the disc.
    drive.buffer_sectors = 32;
    drive.write_errors = {5};
    drive.set_disc(test::blank_disc(test::profile::kBdRe));
    std::vector<uint8_t> data(32 * 2048, 0x5A);
    OpticalDevice device(u"/dev/sr0", true);
    device.write_sectors(0, 32, data.data());
    device.write_sectors(32, 32, data.data());  // pushes the first piece out of the buffer
    // The second write pushed sector 5 out and still succeeded, so the third one gets the error.
    // The message therefore names sector 64, where the failing call began, and not the bad sector.
    Error e = test::catch_error([&] { device.write_sectors(64, 32, data.data()); });
    EXPECT_EQ(e.message, u"Write failed at sector 64.\r\nSCSI sense 3/0C/00 Medium error. (deferred error)");
    // Three calls made three commands, so nothing was sent twice.
    EXPECT_EQ(commands(0x2A), 3u);
}

}  // namespace
}  // namespace qvx
