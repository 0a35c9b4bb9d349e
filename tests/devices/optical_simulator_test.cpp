// The simulated drive itself, where burning, erasing and copying will lean
// on it: sequential media and their next writable address, the strict
// write parameters page, late errors, closing and blanking, forced unit
// access, the door, and the buffer's pace.
#include "tests/support/fake_clock.h"
#include "tests/support/simulated_drive.h"

#include "engine/core/byte_order.h"
#include "engine/devices/mmc_commands.h"
#include "engine/devices/optical_device.h"

#include <gtest/gtest.h>

#include <vector>

namespace qvx {
namespace {

namespace p = test::profile;

// Pins down how the simulated drive answers, so that tests built on it can rely on its refusals
// and timing. A test loads a disc into the drive, opens an OpticalDevice on /dev/sr0 and sends
// commands through the helpers, which return the sense data for expect_sense to compare. Drive
// settings such as buffer size, error sectors and flush time are plain fields that a test changes
// as it goes. Time comes from the fake clock, so waits can be checked to the millisecond. The
// drive reference is bound to an entry of drives, which must therefore be declared before it.
class OpticalSimulatorTest : public ::testing::Test {
protected:
    test::FakeClock clock;
    test::SimulatedDrives drives;
    test::SimulatedDrive& drive = drives.add();
    std::vector<uint8_t> piece = std::vector<uint8_t>(32 * 2048, 0x3C);

    // The sense of one command; key 0 when it succeeded.
    SenseData send(OpticalDevice& device, std::vector<uint8_t> cdb, void* data = nullptr, uint32_t length = 0,
                   bool in = false) {
        SenseData sense;
        device.scsi_command(cdb.data(), cdb.size(), data, length, in, &sense, 60);
        return sense;
    }
    // Sends from piece, so count must not exceed its 32 sectors.
    SenseData write(OpticalDevice& device, uint32_t lba, uint16_t count = 32) {
        SenseData sense;
        device.scsi_command(mmc::write10(lba, count), piece.data(), &sense);
        return sense;
    }
    // Bit 0 of byte 7 says the next writable address is valid; the address itself is big-endian in
    // bytes 12 to 15.
    uint32_t nwa(OpticalDevice& device) {
        uint8_t reply[48];
        EXPECT_TRUE(device.scsi_command(mmc::read_track_information(), reply, nullptr));
        EXPECT_TRUE(reply[7] & 1);
        return load_be32(reply + 12);
    }
    // The low two bits of byte 2: 0 is empty, 1 incomplete, 2 complete.
    uint8_t disc_status(OpticalDevice& device) {
        uint8_t reply[34];
        EXPECT_TRUE(device.scsi_command(mmc::read_disc_information(), reply, nullptr));
        return reply[2] & 3;
    }
    // MODE SENSE page 05, made ready to send back: a zero header, no block
    // descriptor, PS clear.
    std::vector<uint8_t> sensed_page(OpticalDevice& device) {
        uint8_t reply[68];
        EXPECT_TRUE(device.scsi_command(mmc::mode_sense_write_parameters(), reply, nullptr));
        // The page follows the 8-byte header and whatever block descriptors the header announces,
        // so it starts at 8 without one and at 16 with one of 8 bytes.
        size_t at = 8 + load_be16(reply + 6);
        // The page's length byte does not count the two bytes before its contents: 8 + 2 + 0x32
        // ends at 60. The reply's size caps it.
        size_t end = std::min<size_t>(sizeof reply, at + 2 + reply[at + 1]);
        std::vector<uint8_t> list(8, 0);
        list.insert(list.end(), reply + at, reply + end);
        // Byte 8 of the list is the page code. The mask turns 0x85 into 0x05, as PS is reserved in
        // MODE SELECT.
        list[8] &= 0x3F;
        return list;
    }
    // A length of 0 means the list's own size. A longer one is padded with zeros, so the transfer
    // never reads past the buffer; a shorter one leaves the list whole.
    SenseData select(OpticalDevice& device, std::vector<uint8_t> list, uint16_t length = 0) {
        if (!length) length = static_cast<uint16_t>(list.size());
        list.resize(std::max<size_t>(list.size(), length));
        SenseData sense;
        device.scsi_command(mmc::mode_select(length), list.data(), &sense);
        return sense;
    }
};

void expect_sense(const SenseData& s, uint8_t key, uint8_t asc, uint8_t ascq) {
    EXPECT_EQ(s.key, key);
    EXPECT_EQ(s.asc, asc);
    EXPECT_EQ(s.ascq, ascq);
}

TEST_F(OpticalSimulatorTest, WriteOnceMediaTakeDataOnlyAtTheNextWritableAddress) {
    drive.set_disc(test::blank_disc(p::kDvdPlusR));
    OpticalDevice device(u"/dev/sr0", true);
    EXPECT_EQ(nwa(device), 0u);
    expect_sense(write(device, 0), 0, 0, 0);
    EXPECT_EQ(nwa(device), 32u);
    EXPECT_EQ(disc_status(device), 1);  // incomplete
    // Address 100 lies beyond the next writable address of 32, and 0 below lies before it. Both
    // get the same "invalid address for write".
    expect_sense(write(device, 100), 5, 0x21, 0x02);
    expect_sense(write(device, 0), 5, 0x21, 0x02);
    expect_sense(write(device, 32), 0, 0, 0);
    // The next writable address is 64 by now. This piece starts elsewhere and would also run 16
    // sectors past the end.
    expect_sense(write(device, drive.disc().capacity - 16), 5, 0x21, 0x02);
}

TEST_F(OpticalSimulatorTest, StrictWriteParametersPage) {
    drive.set_disc(test::blank_disc(p::kCdR));
    OpticalDevice device(u"/dev/sr0", true);
    // The CD-R needs a write type chosen first; the same write succeeds at the end of this part,
    // after an accepted MODE SELECT.
    expect_sense(write(device, 0), 5, 0x64, 0x00);  // no page chosen yet
    std::vector<uint8_t> list = sensed_page(device);
    // 8 bytes of header, 2 of page code and length, and 0x32 (50) of page contents.
    ASSERT_EQ(list.size(), 60u);
    EXPECT_EQ(list[9], 0x32);
    // A fixed 68 bytes are more than header and page hold.
    expect_sense(select(device, list, 68), 5, 0x1A, 0x00);
    std::vector<uint8_t> savable = list;
    savable[8] |= 0x80;
    expect_sense(select(device, savable), 5, 0x26, 0x00);
    std::vector<uint8_t> packet = list;
    packet[10] = 0x40;  // incremental is not for CD
    expect_sense(select(device, packet), 5, 0x26, 0x00);
    std::vector<uint8_t> tao = list;
    // Byte 10 of the list is byte 2 of the page. Its low four bits hold the write type, 0 for
    // packet and 1 for track at once, and 0x40 turns on buffer underrun protection.
    tao[10] = 0x41;
    tao[11] = 0x04;
    expect_sense(select(device, tao), 0, 0, 0);
    EXPECT_EQ(drive.write_page()[2], 0x41);
    // The logged bytes must equal the list exactly, so what the drive received is what the test
    // built.
    EXPECT_EQ(drive.log().back().data_out, tao);
    expect_sense(write(device, 0), 0, 0, 0);

    drive.set_disc(test::blank_disc(p::kDvdMinusR));
    // Sensed again after the disc change, so the edits start from the page the drive offers now.
    // The rule is the reverse of the CD's: track at once is refused and incremental accepted.
    std::vector<uint8_t> dvd = sensed_page(device);
    dvd[10] = 0x41;
    expect_sense(select(device, dvd), 5, 0x26, 0x00);
    dvd[10] = 0x40;
    expect_sense(select(device, dvd), 0, 0, 0);
}

TEST_F(OpticalSimulatorTest, PageAfterABlockDescriptorAndOfAnotherLength) {
    struct Case {
        bool block_descriptor;
        uint8_t page_length;
    } cases[] = {{true, 0x32}, {false, 0x36}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block_descriptor ? "block descriptor" : "longer page");
        drive.mode_block_descriptor = c.block_descriptor;
        drive.page_length = c.page_length;
        drive.set_disc(test::blank_disc(p::kCdRw));
        OpticalDevice device(u"/dev/sr0", true);
        // The descriptor takes 8 bytes, which moves the page from offset 8 to 16.
        const size_t at = c.block_descriptor ? 16 : 8;
        uint8_t reply[68];
        ASSERT_TRUE(device.scsi_command(mmc::mode_sense_write_parameters(), reply, nullptr));
        EXPECT_EQ(load_be16(reply + 6), at - 8);
        EXPECT_EQ(reply[at], 0x85);
        EXPECT_EQ(reply[at + 1], c.page_length);
        // The mode data length leaves out its own two bytes. With a descriptor that is 16 + 2 + 50
        // - 2 = 66.
        EXPECT_EQ(load_be16(reply), at + 2 + c.page_length - 2);
        std::vector<uint8_t> list = sensed_page(device);
        // The list sent back carries no descriptor in either case, so it is 60 bytes for the first
        // and 64 for the longer page.
        ASSERT_EQ(list.size(), 8u + 2 + c.page_length);
        list[10] = 0x41;
        expect_sense(select(device, list), 0, 0, 0);
        expect_sense(write(device, 0), 0, 0, 0);
    }
}

TEST_F(OpticalSimulatorTest, LateWriteErrors) {
    drive.buffer_sectors = 64;
    // Sector 10 is inside the first piece. The 64-sector buffer takes the whole piece, so the
    // write itself reports success and the error has to surface later.
    drive.write_errors = {10};
    drive.set_disc(test::blank_disc(p::kBdRe));
    OpticalDevice device(u"/dev/sr0", true);
    // On SYNCHRONIZE CACHE without Immed: the command's own error.
    expect_sense(write(device, 0), 0, 0, 0);
    // Byte 1 is 0, so Immed is clear and the command ends after the flush. The error therefore
    // belongs to it and is not deferred.
    SenseData s = send(device, {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    expect_sense(s, 3, 0x0C, 0x00);
    EXPECT_FALSE(s.deferred);
    // With Immed: on the polling TEST UNIT READY once the flush is done.
    drive.flush_ms = 1500;
    // Rewriting address 0 is allowed on this medium and puts the bad sector back into the buffer.
    expect_sense(write(device, 0), 0, 0, 0);
    ASSERT_TRUE(device.scsi_command(mmc::synchronize_cache(), nullptr, nullptr));
    s = device.wait_ready(nullptr, 1);
    expect_sense(s, 3, 0x0C, 0x00);
    EXPECT_TRUE(s.deferred);
    // A total over the whole test, not reset between the two flushes.
    EXPECT_EQ(clock.slept_ms(), 1000u + 1500u);
    // A deferred error is handed out once, so the next poll is good.
    expect_sense(send(device, {0x00, 0, 0, 0, 0, 0}), 0, 0, 0);
}

TEST_F(OpticalSimulatorTest, ClosingPerProfile) {
    // On CD-R and DVD-R the top two bits of the multi-session byte decide: 0x04 finishes the disc
    // and 0xC4 leaves it open for another session. The other profiles leave that byte at 0 and the
    // close function decides, 2 keeping the disc open and 6 finishing it.
    struct Case {
        uint16_t profile;
        uint8_t multi_session;  // page 05 byte 3, for the profiles that use it
        uint8_t function;
        uint8_t status;  // after closing
    } cases[] = {
        {p::kCdR, 0x04, 2, 2},     {p::kCdR, 0xC4, 2, 1},  {p::kDvdMinusR, 0x05, 2, 2},
        {p::kDvdMinusR, 0xC5, 2, 1}, {p::kDvdPlusR, 0, 2, 1}, {p::kDvdPlusR, 0, 6, 2},
        {p::kBdR, 0, 6, 2},        {p::kBdRRrm, 0, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.profile << " " << int(c.multi_session) << " " << int(c.function));
        drive.set_disc(test::blank_disc(c.profile));
        OpticalDevice device(u"/dev/sr0", true);
        std::vector<uint8_t> list = sensed_page(device);
        // CD-R needs track at once, and the others here take the incremental type.
        list[10] = c.profile == p::kCdR ? 0x41 : 0x40;
        list[11] = c.multi_session;
        expect_sense(select(device, list), 0, 0, 0);
        expect_sense(write(device, 0), 0, 0, 0);
        ASSERT_TRUE(device.scsi_command(mmc::synchronize_cache(), nullptr, nullptr));
        EXPECT_EQ(device.wait_ready(nullptr, 1).key, 0);
        // A session is closed with function 2 after its track; function 6 is sent without a
        // separate track close.
        if (c.function == 2) {
            ASSERT_TRUE(device.scsi_command(mmc::close_track(1), nullptr, nullptr));
            EXPECT_EQ(device.wait_ready(nullptr, 1).key, 0);
        }
        SenseData s;
        ASSERT_TRUE(device.scsi_command(mmc::close_session(c.function), nullptr, &s));
        EXPECT_EQ(device.wait_ready(nullptr, 1).key, 0);
        EXPECT_EQ(disc_status(device), c.status);
        if (c.status == 1) {
            // A disc left open continues after the 32 sectors written plus the gap between
            // sessions.
            EXPECT_EQ(nwa(device), 32 + test::kSessionGap);
        }
    }
    drive.set_disc(test::blank_disc(p::kCdR));
    OpticalDevice device(u"/dev/sr0", true);
    // The CD-R refuses function 6 as an invalid field. Function 2 is valid there but out of
    // sequence, since nothing has been written.
    expect_sense(send(device, {0x5B, 0x01, 0x06, 0, 0, 0, 0, 0, 0, 0}), 5, 0x24, 0x00);
    expect_sense(send(device, {0x5B, 0x01, 0x02, 0, 0, 0, 0, 0, 0, 0}), 5, 0x2C, 0x00);  // nothing to close
}

TEST_F(OpticalSimulatorTest, LateFailureOfALongOperationLeavesTheDisc) {
    drive.set_disc(test::blank_disc(p::kDvdPlusR));
    test::SimSense fixation;
    fixation.key = 0x3;
    fixation.asc = 0x72;
    // The close is accepted at first and fails only when its background work ends, so the error
    // arrives deferred through wait_ready.
    drive.fail_late(0x5B, fixation);
    OpticalDevice device(u"/dev/sr0", true);
    expect_sense(write(device, 0), 0, 0, 0);
    ASSERT_TRUE(device.scsi_command(mmc::close_session(6), nullptr, nullptr));
    SenseData s = device.wait_ready(nullptr, 1);
    expect_sense(s, 3, 0x72, 0x00);
    EXPECT_TRUE(s.deferred);
    // Still incomplete, as after the write: a failed close must not mark the disc finished.
    EXPECT_EQ(disc_status(device), 1);
}

TEST_F(OpticalSimulatorTest, BlankWithProgressAndOnlyOnBlankableMedia) {
    drive.set_disc(test::recorded_disc(p::kCdRw, 5000, true));
    OpticalDevice device(u"/dev/sr0", true);
    EXPECT_EQ(disc_status(device), 2);
    ASSERT_TRUE(device.scsi_command(mmc::blank(0), nullptr, nullptr));
    SenseData s = send(device, {0x00, 0, 0, 0, 0, 0});
    // "Operation in progress" from a drive still blanking. Its progress field must be valid, as
    // callers can show it.
    expect_sense(s, 2, 0x04, 0x07);
    EXPECT_TRUE(s.progress_valid);
    EXPECT_EQ(device.wait_ready(nullptr, 10).key, 0);
    // Exact equality means that polling neither ends early nor sleeps beyond the end of the
    // blanking.
    EXPECT_EQ(clock.slept_ms(), drive.blank_full_ms);
    EXPECT_EQ(disc_status(device), 0);
    EXPECT_EQ(nwa(device), 0u);
    drive.set_disc(test::blank_disc(p::kDvdPlusRw));
    // DVD+RW is overwritten in place and has no blank state to return to, so the command is
    // refused for the medium.
    expect_sense(send(device, {0xA1, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 5, 0x30, 0x05);
}

// Forced unit access reads the disc; a plain read may be answered from
// what the drive still holds of the data it wrote.
TEST_F(OpticalSimulatorTest, ForcedUnitAccessReadsTheDisc) {
    // Sector 3 goes bad on the disc without an error from the write or the flush.
    drive.silent_errors = {3};
    drive.set_disc(test::blank_disc(p::kBdRe));
    OpticalDevice device(u"/dev/sr0", true);
    expect_sense(write(device, 0), 0, 0, 0);
    ASSERT_TRUE(device.scsi_command(mmc::synchronize_cache(), nullptr, nullptr));
    device.wait_ready(nullptr, 1);
    std::vector<uint8_t> back(2048);
    // Byte 1 is 0, a plain read of one sector at address 3. It returns the 0x3C that was sent,
    // hiding the damage.
    expect_sense(send(device, {0x28, 0x00, 0, 0, 0, 3, 0, 0, 1, 0}, back.data(), 2048, true), 0, 0, 0);
    EXPECT_EQ(back[0], 0x3C);
    // 0x08 in byte 1 is the forced unit access bit. The same sector now comes back inverted, 0xC3
    // instead of 0x3C.
    expect_sense(send(device, {0x28, 0x08, 0, 0, 0, 3, 0, 0, 1, 0}, back.data(), 2048, true), 0, 0, 0);
    EXPECT_EQ(back[0], 0x3C ^ 0xFF);
    drive.refuse_fua = true;
    expect_sense(send(device, {0x28, 0x08, 0, 0, 0, 3, 0, 0, 1, 0}, back.data(), 2048, true), 5, 0x24, 0x00);
    drive.refuse_sync_immed = true;
    // With Immed set the flush is refused as an invalid field, while the plain form after it still
    // works.
    expect_sense(send(device, {0x35, 0x02, 0, 0, 0, 0, 0, 0, 0, 0}), 5, 0x24, 0x00);
    expect_sense(send(device, {0x35, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}), 0, 0, 0);
}

TEST_F(OpticalSimulatorTest, RefusedWrites) {
    OpticalDevice device(u"/dev/sr0", true);
    drive.set_disc(test::recorded_disc(p::kDvdRom, 100, true));
    expect_sense(write(device, 0), 5, 0x30, 0x05);
    test::SimDisc unformatted = test::blank_disc(p::kBdRe);
    unformatted.formatted = false;
    drive.set_disc(std::move(unformatted));
    expect_sense(write(device, 0), 5, 0x30, 0x10);
    test::SimDisc plus = test::blank_disc(p::kDvdPlusRw);
    plus.formatted = false;
    drive.set_disc(std::move(plus));
    // Unlike the unformatted BD-RE above, which answers that it is not formatted.
    expect_sense(write(device, 0), 0, 0, 0);  // formats itself as it goes
    drive.set_disc(test::recorded_disc(p::kCdR, 100, true));
    // Address 100 directly follows the 100 recorded sectors, but a finished disc has no writable
    // address.
    expect_sense(write(device, 100), 5, 0x21, 0x02);
    // The CD-R stays loaded. With read-only profiles left, the drive does not know the write
    // command at all, and that answer comes before any check of the address.
    drive.profiles = {p::kCdRom, p::kDvdRom};
    expect_sense(write(device, 0), 5, 0x20, 0x00);
}

// Zeros take no room on the simulated disc, and read back as written.
TEST(SectorStore, ZerosOverDataAndDataOverZeros) {
    test::SectorStore store;
    std::vector<uint8_t> data(2048, 0x77), zero(2048, 0), back(2048);
    store.write(40, data.data());
    store.write(41, data.data());
    // A null pointer stands for a sector of zeros. It must erase sector 40 and leave its neighbour
    // 41 alone, which the second read checks.
    store.write(40, nullptr);
    store.read(40, back.data());
    EXPECT_EQ(back, zero);
    store.read(41, back.data());
    EXPECT_EQ(back, data);
    // Zeros passed as a real buffer must end the same way, and the sector must accept data again
    // afterwards.
    store.write(41, zero.data());
    store.read(41, back.data());
    EXPECT_EQ(back, zero);
    store.write(41, data.data());
    store.read(41, back.data());
    EXPECT_EQ(back, data);
}

TEST_F(OpticalSimulatorTest, DoorLockHoldsTheTray) {
    drive.set_disc(test::blank_disc(p::kCdR));
    OpticalDevice device(u"/dev/sr0", false);
    // Byte 4 set to 1 prevents removal. In START STOP UNIT below, 2 in byte 4 asks for an eject.
    expect_sense(send(device, {0x1E, 0, 0, 0, 1, 0}), 0, 0, 0);
    expect_sense(send(device, {0x1B, 0, 0, 0, 2, 0}), 5, 0x53, 0x02);
    EXPECT_FALSE(drive.tray_open);
    expect_sense(send(device, {0x1E, 0, 0, 0, 0, 0}), 0, 0, 0);
    expect_sense(send(device, {0x1B, 0, 0, 0, 2, 0}), 0, 0, 0);
    // After the eject the drive reports no medium with the tray open, as distinct from an empty
    // closed one.
    expect_sense(send(device, {0x00, 0, 0, 0, 0, 0}), 2, 0x3A, 0x02);
}

// At a rate of 100 sectors a second the buffer takes a piece only when it
// has room, and runs dry when no data follows.
TEST_F(OpticalSimulatorTest, BufferDrainsAtTheDiscsRate) {
    drive.buffer_sectors = 64;
    drive.write_rate = 100 * 2048;
    drive.set_disc(test::blank_disc(p::kDvdPlusR));
    OpticalDevice device(u"/dev/sr0", true);
    const uint64_t start = clock.tick();
    expect_sense(write(device, 0), 0, 0, 0);
    expect_sense(write(device, 32), 0, 0, 0);
    // Two pieces of 32 fill the 64-sector buffer exactly, so neither had to wait.
    EXPECT_EQ(clock.slept_ms(), 0u);
    expect_sense(write(device, 64), 0, 0, 0);
    // The third piece needs 32 free sectors, and at 100 a second those take 320 ms to drain.
    EXPECT_EQ(clock.slept_ms(), 320u);
    EXPECT_TRUE(drive.buffer_empty_ticks.empty());
    clock.advance(2000);
    expect_sense(send(device, {0x00, 0, 0, 0, 0, 0}), 0, 0, 0);
    ASSERT_EQ(drive.buffer_empty_ticks.size(), 1u);
    // 96 sectors at 100 a second last 960 ms. The recorded moment is when the buffer ran dry, not
    // the later one when the command noticed it.
    EXPECT_EQ(drive.buffer_empty_ticks[0], start + 960);
    EXPECT_EQ(drive.buffered(), 0u);
}

}  // namespace
}  // namespace qvx
