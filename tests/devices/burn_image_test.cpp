// Burning on the simulated drive: the commands per profile as the drive
// receives them, the refusals in their order, the write parameters page,
// the failures that must never pass for a burned disc, verification,
// cancelling and eject.
#include "engine/devices/burn_image.h"

#include "engine/devices/burn_session.h"
#include "engine/devices/optical_device.h"

#include "tests/support/catch_error.h"
#include "tests/support/language.h"
#include "tests/support/log_capture.h"
#include "tests/support/optical_jobs.h"
#include "tests/support/print_u16.h"
#include "tests/support/simulated_drive_kinds.h"

#include "engine/core/byte_order.h"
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

QvxBurnOptions options(bool finalize = false, bool verify = false, bool eject = false, int32_t speed = 0) {
    return QvxBurnOptions{speed, verify ? 1 : 0, eject ? 1 : 0, finalize ? 1 : 0};
}

std::vector<std::string> media_commands(bool overwritable, bool blank) {
    std::vector<std::string> c{cdb::kGetConfiguration, cdb::kTestUnitReady, cdb::kDiscInformation,
                               cdb::kTrackInformation};
    if (overwritable) c.push_back(cdb::kFormatCapacities);
    if (!blank) c.push_back(cdb::kCapacity);
    return c;
}

std::vector<std::string> writes(uint32_t sectors) {
    std::vector<std::string> c;
    for (uint32_t lba = 0; lba < sectors; lba += 32) c.push_back(cdb::write10(lba, std::min<uint32_t>(32, sectors - lba)));
    return c;
}

// SYNCHRONIZE CACHE with Immed, polled until the drive's second is over.
std::vector<std::string> flush() { return lines({{cdb::kSynchronizeCache}, cdb::polls(3)}); }

class BurnTest : public test::OpticalJobTest {
protected:
    // Sectors that differ from one another, read from memory.
    void burn(uint32_t sectors, const QvxBurnOptions& o) {
        data = test::pattern_bytes(size_t{sectors} * 2048, sectors);
        BurnSource source;
        source.name = u"image.iso";
        source.sectors = sectors;
        source.read = [this](int64_t offset, unsigned char* buffer, size_t length) {
            std::copy_n(data.begin() + offset, length, buffer);
        };
        burn_source(u"/dev/sr0", source, o, progress);
    }
    Error refused(uint32_t sectors, const QvxBurnOptions& o = options()) {
        return test::catch_error([&] { burn(sectors, o); });
    }
    uint8_t disc_status() {
        OpticalDevice device(u"/dev/sr0", false);
        return read_disc_state(device).status;
    }
    std::vector<uint8_t> on_disc(uint32_t sectors) { return drive.disc_bytes(0, sectors); }
    std::vector<uint8_t> data;
    std::vector<uint8_t> data_out(uint8_t opcode) const {
        for (const test::SimCommand& c : drive.log())
            if (c.opcode() == opcode) return c.data_out;
        return {};
    }
};

struct ProfileCase {
    uint16_t profile;
    bool finalize;
    std::vector<std::string> after_writes;  // from the flush on
    uint8_t status;                         // of the disc afterwards
};

// The whole conversation with the drive per profile, from the media state
// to the last READ DISC INFORMATION that shows the disc closed.
TEST_F(BurnTest, CommandsPerProfile) {
    const std::vector<std::string> page = {cdb::kModeSense, cdb::mode_select(60)};
    const std::vector<std::string> close_track = lines({{cdb::kDiscInformation, cdb::close_track(1)}, cdb::polls(5)});
    auto close = [](uint8_t function) {
        return lines({{cdb::close_session(function)}, cdb::polls(9), {cdb::kDiscInformation}});
    };
    const ProfileCase cases[] = {
        {p::kCdR, false, lines({flush(), close_track, close(2)}), 1},
        {p::kCdR, true, lines({flush(), close_track, close(2)}), 2},
        {p::kCdRw, true, lines({flush(), close_track, close(2)}), 2},
        {p::kDvdMinusR, false, lines({flush(), close_track, close(2)}), 1},
        {p::kDvdMinusRw, true, lines({flush(), close_track, close(2)}), 2},
        {p::kDvdMinusRDl, true, lines({flush(), close_track, close(2)}), 2},
        {p::kDvdMinusRDlJump, false, lines({flush(), close_track, close(2)}), 1},
        {p::kDvdPlusR, false, lines({flush(), {cdb::kDiscInformation}, close(2)}), 1},
        {p::kDvdPlusR, true, lines({flush(), {cdb::kDiscInformation}, close(6)}), 2},
        {p::kDvdPlusRDl, true, lines({flush(), {cdb::kDiscInformation}, close(6)}), 2},
        {p::kBdR, true, lines({flush(), {cdb::kDiscInformation}, close(6)}), 2},
        {p::kBdR, false, lines({flush(), {cdb::kDiscInformation}, close(2)}), 1},
        {p::kBdRRrm, true, lines({flush(), close_track, close(2)}), 1},
        {p::kDvdPlusRw, true, flush(), 0},
        {p::kDvdPlusRwDl, false, flush(), 0},
        {p::kDvdRam, false, flush(), 0},
        {p::kBdRe, true, flush(), 0},
    };
    for (const ProfileCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.profile << (c.finalize ? " finalize" : ""));
        drive.set_disc(test::blank_disc(c.profile));
        drive.clear_log();
        burn(40, options(c.finalize));
        const bool overwritable = test::kind::overwritable(c.profile);
        const bool paged = test::kind::uses_write_page(c.profile);
        EXPECT_EQ(drive.trace(), lines({media_commands(overwritable, true), {cdb::set_speed(0xFFFF)},
                                        paged ? page : std::vector<std::string>{}, writes(40), c.after_writes}));
        EXPECT_EQ(on_disc(40), data);
        if (!overwritable) {
            EXPECT_EQ(disc_status(), c.status);
        }
        if (paged) {
            const bool cd = c.profile == p::kCdR || c.profile == p::kCdRw;
            const std::vector<uint8_t> list = data_out(0x55);
            ASSERT_EQ(list.size(), 60u);
            EXPECT_EQ(std::vector<uint8_t>(list.begin(), list.begin() + 8), std::vector<uint8_t>(8, 0));
            EXPECT_EQ(list[8], 0x05);
            EXPECT_EQ(list[9], 0x32);
            EXPECT_EQ(list[10], cd ? 0x41 : 0x40);
            EXPECT_EQ(list[11], (c.finalize ? 0x00 : 0xC0) | (cd ? 0x04 : 0x05));
            EXPECT_EQ(list[12], 0x08);
            EXPECT_EQ(list[16], 0x00);
            EXPECT_EQ(load_be16(&list[22]), 150);  // the drive's audio pause length is kept
        }
    }
}

// An appendable DVD+RW is written from LBA 0; a finished BD-RE is written
// over without anything closed; an unformatted DVD+RW formats itself.
TEST_F(BurnTest, RandomAccessMediaAreWrittenFromTheStartInAnyState) {
    test::SimDisc appendable = test::blank_disc(p::kDvdPlusRw);
    appendable.disc_status = 1;
    test::SimDisc finished = test::recorded_disc(p::kBdRe, 5000, true);
    test::SimDisc unformatted = test::blank_disc(p::kDvdPlusRw);
    unformatted.formatted = false;
    for (test::SimDisc* disc : {&appendable, &finished, &unformatted}) {
        drive.set_disc(*disc);
        drive.clear_log();
        burn(70, options(true));
        EXPECT_EQ(on_disc(70), data);
        EXPECT_EQ(count(0x5B), 0u);
    }
}

TEST_F(BurnTest, WriteSpeed) {
    const std::pair<int32_t, uint16_t> cases[] = {{0, 0xFFFF}, {-5, 0xFFFF}, {1385, 0x0569}, {65534, 0xFFFE},
                                                  {65535, 0xFFFE}, {70000, 0xFFFE}};
    for (const auto& [speed, sent] : cases) {
        SCOPED_TRACE(speed);
        drive.set_disc(test::blank_disc(p::kBdRe));
        burn(1, options(false, false, false, speed));
        EXPECT_EQ(drive.write_speed, sent);
        EXPECT_EQ(drive.read_speed, 0xFFFF);
    }
}

struct RefusalCase {
    const char* name;
    std::function<void(test::SimulatedDrive&)> setup;
    uint32_t sectors;
    int32_t code;
    std::u16string text;
};

// Each refusal comes before the first WRITE and leaves the disc as it was.
TEST_F(BurnTest, RefusalsInTheirOrder) {
    auto disc = [](test::SimDisc d) { return [d](test::SimulatedDrive& s) { s.set_disc(d); }; };
    auto changed = [](test::SimDisc d, std::function<void(test::SimDisc&)> change) {
        change(d);
        return [d](test::SimulatedDrive& s) { s.set_disc(d); };
    };
    const std::u16string multi_session =
        u"The disc already contains a session. Multi-session burning of an ISO is not supported; use a blank disc.";
    const std::u16string capacity = u"Cannot read the disc capacity.";
    const std::u16string unformatted = u"The disc is not formatted. Format it first with a disc formatting tool.";
    const RefusalCase cases[] = {
        {"no disc", [](test::SimulatedDrive& s) { s.remove_disc(); }, 10, -6, u"No disc in the drive."},
        {"tray open", [](test::SimulatedDrive& s) { s.tray_open = true; }, 10, -6, u"No disc in the drive."},
        {"pressed DVD", disc(test::recorded_disc(p::kDvdRom, 100, true)), 10, -8,
         u"This disc cannot be written: DVD-ROM"},
        {"finished CD-R", disc(test::recorded_disc(p::kCdR, 100, true)), 10, -7,
         u"The disc is not blank. Erase it first (rewritable disc) or insert a blank disc."},
        {"appendable CD-R", disc(test::recorded_disc(p::kCdR, 100, false)), 10, -8, multi_session},
        {"blank CD-R without a valid next writable address",
         [](test::SimulatedDrive& s) {
             s.report_nwa = false;
             s.set_disc(test::blank_disc(p::kCdR));
         },
         10, -8, multi_session},
        {"track information unreadable",
         [](test::SimulatedDrive& s) {
             s.faults = {test::sense_fault(0x52, 0x5, 0x24, 0x00)};
             s.set_disc(test::blank_disc(p::kDvdPlusR));
         },
         10, -8, multi_session},
        {"too large", changed(test::blank_disc(p::kDvdPlusR), [](test::SimDisc& d) { d.capacity = 30; }), 31, -10,
         u"The image (62.00 KB) does not fit on the disc (60.00 KB free)."},
        {"no free blocks reported", changed(test::blank_disc(p::kCdR), [](test::SimDisc& d) { d.capacity = 0; }), 1,
         -4, capacity},
        {"capacity type 3", changed(test::blank_disc(p::kBdRe), [](test::SimDisc& d) { d.capacity_type = 3; }), 1,
         -4, capacity},
        {"format capacities unreadable",
         [](test::SimulatedDrive& s) {
             s.faults = {test::sense_fault(0x23, 0x5, 0x20, 0x00)};
             s.set_disc(test::blank_disc(p::kDvdPlusRw));
         },
         1, -4, capacity},
        {"unformatted BD-RE", changed(test::blank_disc(p::kBdRe), [](test::SimDisc& d) { d.formatted = false; }), 1,
         -8, unformatted},
        {"unformatted DVD-RAM", changed(test::blank_disc(p::kDvdRam), [](test::SimDisc& d) { d.formatted = false; }),
         1, -8, unformatted},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        drive.faults.clear();
        drive.report_nwa = true;
        drive.tray_open = false;
        c.setup(drive);
        drive.clear_log();
        Error e = refused(c.sectors);
        EXPECT_EQ(e.code, c.code);
        EXPECT_EQ(e.message, c.text);
        EXPECT_EQ(count(0x2A), 0u);
        EXPECT_EQ(count(0xBB), 0u);
        EXPECT_EQ(drives.open_handles(), 0);
    }
}

TEST_F(BurnTest, RefusalsInVietnamese) {
    test::Language vietnamese(true);
    drive.set_disc(test::recorded_disc(p::kCdR, 100, false));
    EXPECT_EQ(refused(10).message,
              u"Đĩa đã có dữ liệu (session cũ). Không hỗ trợ ghi ISO thêm session; hãy dùng đĩa trắng.");
    test::SimDisc unformatted = test::blank_disc(p::kBdRe);
    unformatted.formatted = false;
    drive.set_disc(unformatted);
    EXPECT_EQ(refused(10).message, u"Đĩa chưa được định dạng. Hãy định dạng đĩa trước bằng công cụ định dạng đĩa.");
    test::SimDisc unknown = test::blank_disc(p::kBdRe);
    unknown.capacity_type = 3;
    drive.set_disc(unknown);
    EXPECT_EQ(refused(10).message, u"Không đọc được dung lượng đĩa.");
    EXPECT_EQ(refused(0).message, u"Ảnh trống, không có gì để ghi.");
}

// Nothing of the drive is touched for an empty image, nor for one that lies
// on the disc itself (whose mount the lock would otherwise take away).
TEST_F(BurnTest, EmptyImageAndImageOnTheDiscAreRefusedBeforeTheDrive) {
    drive.set_disc(test::blank_disc(p::kDvdPlusR));
    Error empty = refused(0);
    EXPECT_EQ(empty.code, -3);
    EXPECT_EQ(empty.message, u"The image is empty; there is nothing to burn.");
    EXPECT_TRUE(drive.log().empty());

    std::filesystem::create_directories(tmp / "disc" / "sub");
    drives.mount(drive, std::filesystem::canonical(tmp / "disc").string());
    std::vector<uint8_t> iso = test::pattern_bytes(20 * 2048);
    test::stamp_volume_descriptors(iso);
    test::write_file(tmp / "disc" / "sub" / "copy.iso", iso);
    Error inside = test::catch_error([&] {
        burn_image(u"/dev/sr0", test::u16(tmp / "disc" / "sub" / "copy.iso"), options(), progress);
    });
    EXPECT_EQ(inside.code, -3);
    EXPECT_EQ(inside.message, u"The image cannot be burned from the disc that is being written: " +
                                   test::u16(tmp / "disc" / "sub" / "copy.iso"));
    EXPECT_TRUE(drive.log().empty());
    EXPECT_TRUE(drives.unmounted.empty());
    // A folder beside the mount point whose name begins the same is not on the disc.
    std::filesystem::create_directories(tmp / "disc2");
    test::write_file(tmp / "disc2" / "copy.iso", iso);
    burn_image(u"/dev/sr0", test::u16(tmp / "disc2" / "copy.iso"), options(), progress);
    EXPECT_EQ(on_disc(20), iso);
    EXPECT_EQ(drives.unmounted, std::vector<std::string>{std::filesystem::canonical(tmp / "disc").string()});
}

struct FaultCase {
    const char* name;
    uint16_t profile;
    bool finalize;
    std::function<void(test::SimulatedDrive&)> setup;
    std::u16string text;  // empty: the burn succeeds
    uint8_t status;       // of the disc afterwards
};

// What the drive answers, late answers included, decides; a disc that did
// not reach its promised state is never reported burned.
TEST_F(BurnTest, DriveFailuresAreNeverSuccess) {
    auto late = [](uint8_t opcode, uint8_t key, uint8_t asc, uint8_t ascq) {
        return [=](test::SimulatedDrive& s) {
            test::SimSense sense;
            sense.key = key;
            sense.asc = asc;
            sense.ascq = ascq;
            s.fail_late(opcode, sense);
        };
    };
    auto fault = [](test::SimFault f) { return [f](test::SimulatedDrive& s) { s.faults = {f}; }; };
    const FaultCase cases[] = {
        {"SYNCHRONIZE CACHE refuses Immed (5/24)", p::kDvdPlusR, true,
         [](test::SimulatedDrive& s) { s.refuse_sync_immed = true; }, u"", 2},
        {"SYNCHRONIZE CACHE does not know Immed (5/20)", p::kDvdPlusR, true,
         fault(test::sense_fault(0x35, 0x5, 0x20, 0x00)), u"", 2},
        {"SYNCHRONIZE CACHE fails", p::kDvdPlusR, true, fault(test::sense_fault(0x35, 0x3, 0x0C, 0x00)),
         u"The drive could not write its buffer to the disc.\r\nSCSI sense 3/0C/00 Medium error.", 1},
        {"SYNCHRONIZE CACHE times out", p::kDvdPlusR, true, fault(test::host_timeout_fault(0x35)),
         u"The drive could not write its buffer to the disc.\r\nConnection timed out (0x0000006E)", 1},
        {"a write fails in the buffer, told on the polling", p::kDvdPlusR, true,
         [](test::SimulatedDrive& s) { s.write_errors = {35}; },
         u"The drive could not write its buffer to the disc.\r\nSCSI sense 3/0C/00 Medium error. (deferred error)",
         1},
        {"the flush fails late", p::kBdRe, false, late(0x35, 0x3, 0x0C, 0x09),
         u"The drive could not write its buffer to the disc.\r\nSCSI sense 3/0C/09 Medium error. (deferred error)",
         2},
        {"close track refused", p::kCdR, true, fault(test::sense_fault(0x5B, 0x5, 0x24, 0x00)),
         u"The drive could not close the track.\r\nSCSI sense 5/24/00 ", 1},
        {"close track fails late", p::kDvdMinusR, false, late(0x5B, 0x3, 0x72, 0x05),
         u"The drive could not close the track.\r\nSCSI sense 3/72/05 Medium error. (deferred error)", 1},
        {"finalize fails late", p::kDvdPlusR, true, late(0x5B, 0x3, 0x72, 0x03),
         u"The drive could not finalize the disc.\r\nSCSI sense 3/72/03 Medium error. (deferred error)", 1},
        {"close session refused", p::kBdR, false,
         fault([] {
             test::SimFault f = test::sense_fault(0x5B, 0x5, 0x2C, 0x00);
             return f;
         }()),
         u"The drive could not close the session.\r\nSCSI sense 5/2C/00 ", 1},
        {"finalize does nothing", p::kDvdPlusR, true, [](test::SimulatedDrive& s) { s.quiet_failures = {0x5B}; },
         u"The disc is not finalized: the drive still reports it open.", 1},
        {"close session does nothing", p::kDvdPlusR, false,
         [](test::SimulatedDrive& s) { s.quiet_failures = {0x5B}; },
         u"The session is not closed: the drive still reports it open.", 1},
        {"the page is refused", p::kCdR, true,
         [](test::SimulatedDrive& s) { s.faults = {test::sense_fault(0x55, 0x5, 0x26, 0x00)}; },
         u"The drive rejected the write parameters.\r\nSCSI sense 5/26/00 ", 0},
        {"disc information unreadable after closing", p::kDvdPlusR, true,
         [](test::SimulatedDrive& s) {
             test::SimFault f = test::sense_fault(0x51, 0x2, 0x04, 0x00);
             f.skip = 2;
             s.faults = {f};
         },
         u"Cannot read the disc information.\r\nSCSI sense 2/04/00 ", 2},
        {"a write is refused", p::kDvdPlusR, false, fault(test::sense_fault(0x2A, 0x3, 0x0C, 0x00)),
         u"Write failed at sector 0.\r\nSCSI sense 3/0C/00 Medium error.", 0},
        {"the disc changes while it is written", p::kDvdPlusR, false,
         fault([] {
             test::SimFault f = test::sense_fault(0x2A, 0x6, 0x28, 0x00);
             f.skip = 1;
             return f;
         }()),
         u"Write failed at sector 32.\r\nSCSI sense 6/28/00 ", 1},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        drive.refuse_sync_immed = false;
        drive.write_errors.clear();
        drive.faults.clear();
        drive.quiet_failures.clear();
        drive.set_disc(test::blank_disc(c.profile));
        c.setup(drive);
        if (c.text.empty()) {
            burn(40, options(c.finalize));
            EXPECT_EQ(on_disc(40), data);
        } else {
            Error e = refused(40, options(c.finalize));
            EXPECT_EQ(e.code, -4);
            EXPECT_EQ(e.message, c.text);
        }
        drive.faults.clear();
        drive.write_errors.clear();
        drive.clear_log();
        EXPECT_EQ(disc_status(), c.status);
        EXPECT_EQ(drives.open_handles(), 0);
    }
}

TEST_F(BurnTest, SynchronizeCacheIsSentAgainWithoutImmed) {
    drive.set_disc(test::blank_disc(p::kBdRe));
    drive.refuse_sync_immed = true;
    burn(10, options());
    EXPECT_EQ(drive.trace(), lines({media_commands(true, true), {cdb::set_speed(0xFFFF)}, writes(10),
                                    {cdb::kSynchronizeCache, "35 00 00 00 00 00 00 00 00 00", cdb::kTestUnitReady}}));
}

// The page is found after a block descriptor, a longer page is read whole,
// and the list sent is the header and the page, no more.
TEST_F(BurnTest, WriteParametersPageOfAnyShape) {
    struct Case {
        const char* name;
        bool block_descriptor;
        uint8_t page_length;
        std::vector<std::string> commands;
    } cases[] = {
        {"block descriptor", true, 0x32, {cdb::kModeSense, cdb::mode_select(60)}},
        {"longer page", false, 0x36, {cdb::kModeSense, cdb::mode_select(64)}},
        {"block descriptor and a longer page", true, 0x36,
         {cdb::kModeSense, "5A 08 05 00 00 00 00 00 48 00", cdb::mode_select(64)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        drive.mode_block_descriptor = c.block_descriptor;
        drive.page_length = c.page_length;
        drive.set_disc(test::blank_disc(p::kCdRw));
        drive.clear_log();
        burn(40, options(true));
        std::vector<std::string> trace = drive.trace();
        EXPECT_EQ(std::vector<std::string>(trace.begin() + 5, trace.begin() + 5 + c.commands.size()), c.commands);
        const std::vector<uint8_t> list = data_out(0x55);
        ASSERT_EQ(list.size(), 10u + c.page_length);
        EXPECT_EQ(list[9], c.page_length);
        EXPECT_EQ(load_be16(&list[6]), 0);  // no block descriptor sent
        EXPECT_EQ(disc_status(), 2);
    }
}

// Bit 7 and LS_V keep what the drive holds; Test Write is cleared and BUFE
// set; a drive that reports no page gets the usual one.
TEST_F(BurnTest, WriteParametersKeepTheDrivesOwnBits) {
    drive.set_disc(test::blank_disc(p::kDvdMinusRw));
    {
        OpticalDevice device(u"/dev/sr0", true);
        uint8_t reply[68];
        ASSERT_TRUE(device.scsi_command(mmc::mode_sense_write_parameters(), reply, nullptr));
        std::vector<uint8_t> list(8, 0);
        list.insert(list.end(), reply + 8, reply + 8 + 52);
        list[8] = 0x05;
        list[10] = 0xB0;  // bit 7, LS_V, Test Write, incremental
        list[13] = 0x10;  // link size
        ASSERT_TRUE(device.scsi_command(mmc::mode_select(60), list.data(), nullptr));
    }
    drive.clear_log();
    burn(40, options());
    std::vector<uint8_t> list = data_out(0x55);
    ASSERT_EQ(list.size(), 60u);
    EXPECT_EQ(list[10], 0xE0);
    EXPECT_EQ(list[13], 0x10);

    drive.set_disc(test::blank_disc(p::kCdR));
    drive.clear_log();
    drive.faults = {test::sense_fault(0x5A, 0x5, 0x24, 0x00)};
    burn(40, options());
    list = data_out(0x55);
    std::vector<uint8_t> expected(60, 0);
    expected[8] = 0x05;
    expected[9] = 0x32;
    expected[10] = 0x41;
    expected[11] = 0xC4;
    expected[12] = 0x08;
    EXPECT_EQ(list, expected);
}

TEST_F(BurnTest, StatusTextsInBothLanguages) {
    drive.set_disc(test::blank_disc(p::kDvdPlusR));
    burn(40, options(true, true));
    EXPECT_EQ(statuses(), (std::vector<std::u16string>{u"Burning image.iso to DVD+R in /dev/sr0 ...",
                                                        u"Flushing the drive cache...", u"Finalizing the disc...",
                                                        u"Verifying the written data..."}));
    test::Language vietnamese(true);
    recorder.calls.clear();
    drive.set_disc(test::blank_disc(p::kCdR));
    burn(40, options(false, true));
    EXPECT_EQ(statuses(), (std::vector<std::u16string>{u"Đang ghi image.iso ra đĩa CD-R ở ổ /dev/sr0 ...",
                                                        u"Đang xả bộ đệm ổ đĩa...", u"Đang đóng session...",
                                                        u"Đang kiểm tra dữ liệu đã ghi..."}));
}

// Verification reads the disc itself: a sector that reached the disc
// damaged while the drive's cache holds it good is found.
TEST_F(BurnTest, VerificationReadsTheDiscWithForcedUnitAccess) {
    test::LogCapture log;
    drive.set_disc(test::blank_disc(p::kBdRe));
    burn(70, options(false, true));
    EXPECT_TRUE(log.contains(u"Verification passed."));
    const std::vector<std::string> trace = drive.trace();
    EXPECT_EQ(std::vector<std::string>(trace.end() - 4, trace.end()),
              (std::vector<std::string>{cdb::kTestUnitReady, cdb::read10(0, 32, true), cdb::read10(32, 32, true),
                                        cdb::read10(64, 6, true)}));

    drive.silent_errors = {33};
    drive.set_disc(test::blank_disc(p::kBdRe));
    Error e = refused(70, options(false, true));
    EXPECT_EQ(e.code, -4);
    EXPECT_EQ(e.message, u"Verification failed: data differs at sector 32.");

    // A drive without forced unit access is read plainly: what it still
    // holds of the data hides the damage, and that is all it can give.
    drive.refuse_fua = true;
    drive.set_disc(test::blank_disc(p::kBdRe));
    drive.clear_log();
    burn(70, options(false, true));
    const std::vector<std::string> plain = drive.trace();
    EXPECT_EQ(std::vector<std::string>(plain.end() - 5, plain.end()),
              (std::vector<std::string>{cdb::kTestUnitReady, cdb::read10(0, 32, true), cdb::read10(0, 32),
                                        cdb::read10(32, 32), cdb::read10(64, 6)}));
}

TEST_F(BurnTest, VerificationFailsOnAReadFailure) {
    drive.set_disc(test::blank_disc(p::kDvdPlusRw));
    drive.read_errors = {40};
    Error e = refused(70, options(false, true));
    EXPECT_EQ(e.code, -4);
    EXPECT_EQ(e.message, u"Read failed at sector 32.\r\nSCSI sense 3/11/00 Medium error.");
    test::Language vietnamese(true);
    drive.read_errors.clear();
    drive.silent_errors = {0};
    drive.set_disc(test::blank_disc(p::kDvdPlusRw));
    EXPECT_EQ(refused(70, options(false, true)).message, u"Kiểm tra thất bại: dữ liệu khác nhau tại sector 0.");
}

// From the last WRITE until the disc is closed a cancel waits; during the
// writes and during verification it ends the burn at once.
TEST_F(BurnTest, CancelIsHeldBackUntilTheDiscIsClosed) {
    struct Case {
        const char* name;
        std::function<bool(const test::Recorder::Call&)> cancel;
        size_t reads;     // READ(10) commands sent
        size_t closes;    // CLOSE TRACK/SESSION commands sent
        uint8_t status;   // of the disc afterwards
    } cases[] = {
        {"at the flush", [](const test::Recorder::Call& c) { return c.text == u"Flushing the drive cache..."; }, 0, 1,
         2},
        {"at the close", [](const test::Recorder::Call& c) { return c.text == u"Finalizing the disc..."; }, 0, 1, 2},
        {"after the last piece",
         [](const test::Recorder::Call& c) { return c.text.empty() && c.done == c.total && c.done > 0; }, 0, 1, 2},
        {"during the writes",
         [](const test::Recorder::Call& c) { return c.text.empty() && c.done > 0 && c.done < c.total; }, 0, 0, 1},
        {"during verification",
         [](const test::Recorder::Call& c) { return c.text == u"Verifying the written data..."; }, 0, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // At 100 sectors a second through a 64-sector buffer, the writes
        // take time and the progress reports get through.
        drive.write_rate = 100 * 2048;
        drive.set_disc(test::blank_disc(p::kDvdPlusR));
        drive.clear_log();
        recorder.calls.clear();
        bool asked = false;
        recorder.answer = [&](const test::Recorder::Call& call) {
            if (!c.cancel(call)) return asked ? 1 : 0;
            asked = true;
            return 1;
        };
        progress = recorder.progress();
        Error e = refused(320, options(true, true));
        recorder.answer = nullptr;
        EXPECT_TRUE(asked);
        EXPECT_EQ(e.code, -2);
        EXPECT_EQ(count(0x28), c.reads);
        EXPECT_EQ(count(0x5B), c.closes);
        EXPECT_EQ(disc_status(), c.status);
        EXPECT_EQ(drives.open_handles(), 0);
    }
}

// A cancel answered to the final report, after everything, still ends the
// call with -2 and leaves the disc in the tray.
TEST_F(BurnTest, CancelAtTheFinalReport) {
    drive.set_disc(test::blank_disc(p::kDvdPlusR));
    bool closing = false;
    recorder.answer = [&](const test::Recorder::Call& c) {
        if (c.text == u"Finalizing the disc...") closing = true;
        return closing && c.text.empty() ? 1 : 0;
    };
    progress = recorder.progress();
    Error e = refused(40, options(true, false, true));
    EXPECT_EQ(e.code, -2);
    EXPECT_EQ(disc_status(), 2);
    EXPECT_FALSE(drive.tray_open);
}

TEST_F(BurnTest, EjectAfterTheBurnWhileTheDriveIsHeld) {
    drive.set_disc(test::blank_disc(p::kDvdPlusR));
    burn(40, options(true, true, true));
    EXPECT_TRUE(drive.tray_open);
    EXPECT_EQ(drive.tray_log, std::vector<TrayAction>{TrayAction::Eject});
    // A failing eject changes nothing about the burn.
    drive.eject_busy = true;
    drive.set_disc(test::blank_disc(p::kDvdPlusR));
    burn(40, options(true, false, true));
    EXPECT_FALSE(drive.tray_open);
    // Nor is a failed burn ejected.
    drive.eject_busy = false;
    drive.tray_log.clear();
    drive.set_disc(test::recorded_disc(p::kCdR, 10, true));
    refused(40, options(true, false, true));
    EXPECT_TRUE(drive.tray_log.empty());
}

TEST_F(BurnTest, TheDriveIsUnmountedAndHeldWhileItIsBurned) {
    drive.set_disc(test::blank_disc(p::kDvdPlusR));
    drives.mount(drive, "/media/user/OLD DISC");
    recorder.answer = [&](const test::Recorder::Call&) {
        // Another program cannot take the drive meanwhile.
        int handle = -1;
        EXPECT_EQ(optical_seam().transport->open(optical_seam().transport->context, "/dev/sr0", false, true, &handle),
                  EBUSY);
        return 0;
    };
    progress = recorder.progress();
    burn(40, options());
    EXPECT_EQ(drives.unmounted, std::vector<std::string>{"/media/user/OLD DISC"});
    EXPECT_EQ(drives.open_handles(), 0);
}

// The image is read from any container: the user data of a raw BIN track.
TEST_F(BurnTest, ImageOfAnyContainerBurnsItsUserData) {
    std::vector<uint8_t> raw(30 * 2352);
    std::vector<uint8_t> user = test::pattern_bytes(30 * 2048, 3);
    test::stamp_volume_descriptors(user);
    const uint8_t sync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    for (size_t i = 0; i < 30; ++i) {
        std::copy_n(sync, 12, raw.begin() + i * 2352);
        raw[i * 2352 + 15] = 0x01;
        std::copy_n(user.begin() + i * 2048, 2048, raw.begin() + i * 2352 + 16);
    }
    test::write_file(tmp / "disc.bin", raw);
    test::write_file(tmp / "disc.cue", std::string("FILE \"disc.bin\" BINARY\r\n  TRACK 01 MODE1/2352\r\n"
                                                   "    INDEX 01 00:00:00\r\n"));
    drive.set_disc(test::blank_disc(p::kDvdPlusR));
    burn_image(u"/dev/sr0", test::u16(tmp / "disc.cue"), options(true, true), progress);
    EXPECT_EQ(on_disc(30), user);
    EXPECT_EQ(statuses().front(), u"Burning disc.cue to DVD+R in /dev/sr0 ...");
}

}  // namespace
}  // namespace qvx
