// The state of the disc as read_media_info reads it, and the drive record
// made of it, on the simulated drive.
#include "engine/devices/media_info.h"

#include "engine/devices/optical_device.h"
#include "engine/devices/optical_drives.h"

#include "tests/support/fake_clock.h"
#include "tests/support/language.h"
#include "tests/support/optical_jobs.h"
#include "tests/support/print_u16.h"
#include "tests/support/simulated_drive.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

namespace qvx {
namespace {

namespace p = test::profile;
using test::SimFault;

using test::cdb::kCapacity;
using test::cdb::kDiscInformation;
using test::cdb::kFormatCapacities;
using test::cdb::kGetConfiguration;
using test::cdb::kTestUnitReady;
using test::cdb::kTrackInformation;

// Each test gets a fresh fixture from gtest, so a fault, a trace or slept time set up by one test
// cannot reach the next. The table tests below do not use it and build a drive for each row
// instead.
class MediaInfoTest : public ::testing::Test {
protected:
    test::FakeClock clock;
    test::SimulatedDrives drives;
    // Initialised by a call on drives, so it has to stay declared after that member, as members
    // are built in declaration order.
    test::SimulatedDrive& drive = drives.add();

    // Opens a new device on every call, so a test can change the drive between two calls and see
    // the second read start from a new handle. The drive itself, with its disc and faults, stays
    // the same.
    MediaInfo read() {
        OpticalDevice device(u"/dev/sr0", false);
        return read_media_info(device);
    }
};

// Invalid field in CDB.
SimFault fault(uint8_t opcode) { return test::sense_fault(opcode, 0x5, 0x24, 0x00); }

// Takes the disc by value, so the change is made to a copy that is then returned. This lets a
// table row alter one property of a ready-made disc inside a single expression.
test::SimDisc with(test::SimDisc disc, const std::function<void(test::SimDisc&)>& change) {
    change(disc);
    return disc;
}

// One row of the state table. The rows fill it by position, so the order of the fields is part of
// every row: several neighbours share a type, and swapping two of them would still compile and
// only change what is expected.
struct StateCase {
    const char* name;
    std::function<void(test::SimulatedDrive&)> setup;
    // MediaInfo
    uint16_t profile;
    bool is_writer, has_media, blank, appendable, erasable;
    // These count blocks, while capacity and free of the record below are in bytes. A disc that
    // can be overwritten in place expects its full size both as free and, once written, as
    // recorded.
    int64_t next_writable, free_blocks, recorded_blocks;
    // Expected to be 1 even with no disc in the drive; only the appendable disc expects 2.
    int32_t last_track;
    // the record
    int32_t can_write, rewritable;
    // Capacity is the free plus the recorded blocks times 2048, except for overwritable discs,
    // where it is the size of the disc once. The appendable CD-R has 347446 free and 1000 recorded
    // blocks, so 348446 * 2048 = 713617408 bytes; the 11400 blocks between the recorded data and
    // address 12400 are in neither count.
    int64_t capacity, free;
    const char16_t* english;
    const char16_t* vietnamese;
};

// Disc sizes in blocks of 2048 bytes; kCd comes to 736964608 bytes. They are 64 bits wide because
// the rows multiply them: kBd * 2048 is 25025314816, which does not fit in 32 bits.
constexpr int64_t kCd = 359846, kDvd = 2295104, kBd = 12219392, kDvdRam = 2236704;

const StateCase kStates[] = {
    {"no disc", [](test::SimulatedDrive&) {}, 0, true, false, false, false, false, 0, 0, 0, 1, 1, 0, 0, 0,
     u"No media", u"Không có đĩa"},
    {"tray open", [](test::SimulatedDrive& d) { d.tray_open = true; }, 0, true, false, false, false, false, 0, 0, 0, 1,
     1, 0, 0, 0, u"No media", u"Không có đĩa"},
    {"reader without a disc", [](test::SimulatedDrive& d) { d.profiles = {p::kCdRom, p::kDvdRom}; }, 0, false, false,
     false, false, false, 0, 0, 0, 1, 0, 0, 0, 0, u"No media", u"Không có đĩa"},
    {"blank CD-R", [](test::SimulatedDrive& d) { d.set_disc(test::blank_disc(p::kCdR)); }, p::kCdR, true, true, true,
     false, false, 0, kCd, 0, 1, 1, 0, kCd * 2048, kCd * 2048, u"CD-R (blank)", u"CD-R (trắng)"},
    {"blank CD-RW", [](test::SimulatedDrive& d) { d.set_disc(test::blank_disc(p::kCdRw)); }, p::kCdRw, true, true,
     true, false, true, 0, kCd, 0, 1, 1, 1, kCd * 2048, kCd * 2048, u"CD-RW (blank)", u"CD-RW (trắng)"},
    {"appendable CD-R", [](test::SimulatedDrive& d) { d.set_disc(test::recorded_disc(p::kCdR, 1000, false)); },
     p::kCdR, true, true, false, true, false, 12400, kCd - 12400, 1000, 2, 1, 0, (kCd - 12400 + 1000) * 2048,
     (kCd - 12400) * 2048, u"CD-R (appendable)", u"CD-R (ghi thêm được)"},
    {"finished CD-R", [](test::SimulatedDrive& d) { d.set_disc(test::recorded_disc(p::kCdR, 1000, true)); }, p::kCdR,
     true, true, false, false, false, 0, 0, 1000, 1, 1, 0, 1000 * 2048, 0, u"CD-R", u"CD-R"},
    {"blank DVD+R", [](test::SimulatedDrive& d) { d.set_disc(test::blank_disc(p::kDvdPlusR)); }, p::kDvdPlusR, true,
     true, true, false, false, 0, kDvd, 0, 1, 1, 0, kDvd * 2048, kDvd * 2048, u"DVD+R (blank)", u"DVD+R (trắng)"},
    {"blank BD-R", [](test::SimulatedDrive& d) { d.set_disc(test::blank_disc(p::kBdR)); }, p::kBdR, true, true, true,
     false, false, 0, kBd, 0, 1, 1, 0, kBd * 2048, kBd * 2048, u"BD-R (blank)", u"BD-R (trắng)"},
    {"blank DVD+RW", [](test::SimulatedDrive& d) { d.set_disc(test::blank_disc(p::kDvdPlusRw)); }, p::kDvdPlusRw,
     true, true, true, false, true, 0, kDvd, 0, 1, 1, 1, kDvd * 2048, kDvd * 2048, u"DVD+RW (blank)",
     u"DVD+RW (trắng)"},
    {"written DVD+RW", [](test::SimulatedDrive& d) { d.set_disc(test::recorded_disc(p::kDvdPlusRw, 5000, true)); },
     p::kDvdPlusRw, true, true, false, false, true, 0, kDvd, kDvd, 1, 1, 1, kDvd * 2048, kDvd * 2048, u"DVD+RW",
     u"DVD+RW"},
    {"unformatted BD-RE",
     [](test::SimulatedDrive& d) {
         // Even without a format the disc is expected to read as blank with its full size free,
         // just as the blank DVD+RW above does.
         d.set_disc(with(test::blank_disc(p::kBdRe), [](test::SimDisc& x) { x.formatted = false; }));
     },
     p::kBdRe, true, true, true, false, true, 0, kBd, 0, 1, 1, 1, kBd * 2048, kBd * 2048, u"BD-RE (blank)",
     u"BD-RE (trắng)"},
    {"DVD+RW of unknown capacity keeps the track's",
     [](test::SimulatedDrive& d) {
         // With this capacity type the size from the format capacities is not taken, and the free
         // blocks found in the track information stand.
         d.set_disc(with(test::recorded_disc(p::kDvdPlusRw, 10, true), [](test::SimDisc& x) { x.capacity_type = 3; }));
     },
     p::kDvdPlusRw, true, true, false, false, true, 0, kDvd, kDvd, 1, 1, 1, kDvd * 2048, kDvd * 2048, u"DVD+RW",
     u"DVD+RW"},
    {"DVD-RAM", [](test::SimulatedDrive& d) { d.set_disc(test::recorded_disc(p::kDvdRam, 64, true)); }, p::kDvdRam,
     true, true, false, false, true, 0, kDvdRam, kDvdRam, 1, 1, 1, kDvdRam * 2048, kDvdRam * 2048, u"DVD-RAM",
     u"DVD-RAM"},
    {"DVD-ROM in a writer", [](test::SimulatedDrive& d) { d.set_disc(test::recorded_disc(p::kDvdRom, 100000, true)); },
     p::kDvdRom, true, true, false, false, false, 0, 0, 100000, 1, 1, 0, 100000 * 2048, 0, u"DVD-ROM", u"DVD-ROM"},
    {"DVD-ROM in a reader",
     [](test::SimulatedDrive& d) {
         // Neither listed profile is writable and nor is the disc, so is_writer and canWrite come
         // out false. The row above has the same disc in the default drive and differs only in
         // those two.
         d.profiles = {p::kCdRom, p::kDvdRom};
         d.set_disc(test::recorded_disc(p::kDvdRom, 100000, true));
     },
     p::kDvdRom, false, true, false, false, false, 0, 0, 100000, 1, 0, 0, 100000 * 2048, 0, u"DVD-ROM", u"DVD-ROM"},
    {"CD-R in a drive whose list is short of writers",
     [](test::SimulatedDrive& d) {
         // The list names no writable profile, yet is_writer is expected to be true: a loaded disc
         // whose own profile is writable is enough.
         d.profiles = {p::kCdRom};
         d.set_disc(test::blank_disc(p::kCdR));
     },
     p::kCdR, true, true, true, false, false, 0, kCd, 0, 1, 1, 0, kCd * 2048, kCd * 2048, u"CD-R (blank)",
     u"CD-R (trắng)"},
};

TEST(MediaInfoTable, StatesAndRecords) {
    test::FakeClock clock;
    for (const StateCase& c : kStates) {
        SCOPED_TRACE(c.name);
        // Built anew for each row, so that no disc, tray state or profile list is left over from
        // the row before.
        test::SimulatedDrives own;
        test::SimulatedDrive& d = own.add();
        c.setup(d);
        OpticalDevice device(u"/dev/sr0", false);
        MediaInfo m = read_media_info(device);
        EXPECT_EQ(m.profile, c.profile);
        EXPECT_EQ(m.is_writer, c.is_writer);
        EXPECT_EQ(m.has_media, c.has_media);
        EXPECT_EQ(m.blank, c.blank);
        EXPECT_EQ(m.appendable, c.appendable);
        EXPECT_EQ(m.erasable, c.erasable);
        EXPECT_EQ(m.next_writable, c.next_writable);
        EXPECT_EQ(m.free_blocks, c.free_blocks);
        EXPECT_EQ(m.recorded_blocks, c.recorded_blocks);
        EXPECT_EQ(m.last_track, c.last_track);
        // The record is made once per language, because the media type is translated while the
        // drive name and the numbers must stay the same.
        for (bool vietnamese : {false, true}) {
            test::Language language(vietnamese);
            QvxOpticalDrive record;
            // Gets only the path, not the MediaInfo read above, so it has to query the drive by
            // itself. The record is thus checked against the table and not against m.
            fill_optical_drive(record, u"/dev/sr0", true);
            EXPECT_EQ(std::u16string(record.device), u"/dev/sr0");
            EXPECT_EQ(std::u16string(record.name), u"QVXSIM Virtual Writer");
            EXPECT_EQ(record.canWrite, c.can_write);
            EXPECT_EQ(record.hasMedia, c.has_media ? 1 : 0);
            EXPECT_EQ(record.blank, c.blank ? 1 : 0);
            EXPECT_EQ(record.rewritable, c.rewritable);
            EXPECT_EQ(record.capacity, c.capacity);
            EXPECT_EQ(record.free, c.free);
            EXPECT_EQ(std::u16string(record.mediaType), vietnamese ? c.vietnamese : c.english);
        }
    }
}

// Compares the whole trace, so an extra, missing or reordered command fails the row. The disc
// decides how far the reading goes: without one it ends at TEST UNIT READY, a blank CD-R needs no
// capacity, a recorded disc adds it, and an overwritable one asks for the format capacities before
// that.
TEST(MediaInfoTable, CommandOrderPerState) {
    test::FakeClock clock;
    struct Case {
        const char* name;
        std::function<void(test::SimulatedDrive&)> setup;
        std::vector<std::string> trace;
    } cases[] = {
        {"no disc", [](test::SimulatedDrive&) {}, {kGetConfiguration, kTestUnitReady}},
        {"blank", [](test::SimulatedDrive& d) { d.set_disc(test::blank_disc(p::kCdR)); },
         {kGetConfiguration, kTestUnitReady, kDiscInformation, kTrackInformation}},
        {"recorded", [](test::SimulatedDrive& d) { d.set_disc(test::recorded_disc(p::kDvdPlusR, 99, false)); },
         {kGetConfiguration, kTestUnitReady, kDiscInformation, kTrackInformation, kCapacity}},
        {"overwritable", [](test::SimulatedDrive& d) { d.set_disc(test::recorded_disc(p::kBdRe, 99, true)); },
         {kGetConfiguration, kTestUnitReady, kDiscInformation, kTrackInformation, kFormatCapacities, kCapacity}},
        // Exactly one more TEST UNIT READY after a UNIT ATTENTION, even when
        // that one meets another.
        {"unit attention",
         [](test::SimulatedDrive& d) {
             d.set_disc(test::blank_disc(p::kCdR));
             // This sense answers the first TEST UNIT READY, which is why the expected trace has
             // that command twice before the disc information.
             d.unit_attentions.push_back({0x6, 0x29, 0x00});
         },
         {kGetConfiguration, kTestUnitReady, kTestUnitReady, kDiscInformation, kTrackInformation}},
        {"two unit attentions",
         [](test::SimulatedDrive& d) {
             d.set_disc(test::blank_disc(p::kCdR));
             d.unit_attentions.push_back({0x6, 0x29, 0x00});
             // The second command meets this one. It is not sent a third time, and the disc is
             // still read instead of being reported as missing.
             d.unit_attentions.push_back({0x6, 0x2A, 0x01});
         },
         {kGetConfiguration, kTestUnitReady, kTestUnitReady, kDiscInformation, kTrackInformation}},
        {"no disc after a unit attention",
         [](test::SimulatedDrive& d) { d.unit_attentions.push_back({0x6, 0x28, 0x00}); },
         {kGetConfiguration, kTestUnitReady, kTestUnitReady}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::SimulatedDrives own;
        test::SimulatedDrive& d = own.add();
        c.setup(d);
        OpticalDevice device(u"/dev/sr0", false);
        // The result is dropped on purpose, as only the commands it caused matter here.
        read_media_info(device);
        EXPECT_EQ(d.trace(), c.trace);
    }
}

// A disc that has just gone in is waited for and then read, so that a
// fresh blank disc shows as blank and not as no disc.
TEST_F(MediaInfoTest, FreshDiscIsWaitedForAndItsProfileReadAgain) {
    // Unlike set_disc in the tables, insert leaves the disc not ready for this long, which makes
    // the read wait.
    drive.spin_up_ms = 3000;
    drive.insert(test::blank_disc(p::kDvdPlusR));
    MediaInfo m = read();
    EXPECT_TRUE(m.has_media);
    EXPECT_TRUE(m.blank);
    EXPECT_EQ(m.profile, p::kDvdPlusR);
    EXPECT_EQ(m.free_blocks, kDvd);
    std::vector<std::string> expected = {kGetConfiguration, kTestUnitReady, kTestUnitReady};
    // The polls made while waiting. Seven polls have six gaps between them, so the 3000 ms slept
    // come to 500 ms a gap if they are even.
    for (int i = 0; i < 7; ++i) expected.push_back(kTestUnitReady);
    // The configuration is asked for again after the wait, since the first reply came before the
    // disc was ready and could not give its profile. Only then do the disc and track commands
    // follow.
    expected.insert(expected.end(), {kGetConfiguration, kDiscInformation, kTrackInformation});
    EXPECT_EQ(drive.trace(), expected);
    // Exactly the spin-up time: the wait ends with the first poll that finds the disc ready and
    // adds no further sleep.
    EXPECT_EQ(clock.slept_ms(), 3000u);
}

TEST_F(MediaInfoTest, DriveThatNeverBecomesReadyShowsNoDisc) {
    // Half an hour, far beyond the wait limit, so the read has to give up by itself. The time is
    // counted on the fake clock.
    drive.spin_up_ms = 30 * 60000;
    drive.insert(test::blank_disc(p::kCdR));
    MediaInfo m = read();
    EXPECT_FALSE(m.has_media);
    EXPECT_EQ(m.profile, 0);
    // Still known, because the list of profiles does not depend on the disc becoming ready.
    EXPECT_TRUE(m.is_writer);
    // The limit is checked as a range, a little over one minute, so that the length of a poll step
    // can change without breaking the test.
    EXPECT_GT(clock.slept_ms(), 60000u);
    EXPECT_LT(clock.slept_ms(), 62000u);
}

// A command that fails, or answers short, leaves the defaults of its fields.
TEST(MediaInfoTable, FailuresLeaveTheirFieldsAtTheDefaults) {
    test::FakeClock clock;
    using test::residual_fault;
    struct Case {
        const char* name;
        test::SimDisc disc;
        std::vector<SimFault> faults;
        std::function<void(const MediaInfo&)> check;
        // Optional last field: rows that leave it out get an empty function, which the loop must
        // test before calling.
        std::function<void(test::SimulatedDrive&)> prepare = nullptr;
    } cases[] = {
        {"disc information refused", test::blank_disc(p::kCdR), {fault(0x51)},
         [](const MediaInfo& m) {
             EXPECT_TRUE(m.has_media);
             EXPECT_FALSE(m.blank);
             EXPECT_FALSE(m.appendable);
             // The default track number is also what lets the track information still be read,
             // which is where the free blocks below come from.
             EXPECT_EQ(m.last_track, 1);
             EXPECT_EQ(m.free_blocks, kCd);
         }},
        {"disc information timed out", test::blank_disc(p::kCdRw), {test::host_timeout_fault(0x51)},
         [](const MediaInfo& m) {
             EXPECT_FALSE(m.blank);
             // A CD-RW is used here because it is erasable when the command succeeds, so false
             // shows that the flag was left at its default.
             EXPECT_FALSE(m.erasable);
         }},
        {"disc information cut short", test::blank_disc(p::kCdR), {residual_fault(0x51, 30)},
         [](const MediaInfo& m) {
             EXPECT_FALSE(m.blank);
             EXPECT_TRUE(m.has_media);
         }},
        {"track information refused", test::recorded_disc(p::kCdR, 500, false), {fault(0x52)},
         [](const MediaInfo& m) {
             // Comes from the disc information, which did succeed. The recorded blocks come from
             // the capacity command, so one refused command in the middle does not stop those
             // after it.
             EXPECT_TRUE(m.appendable);
             EXPECT_EQ(m.next_writable, 0);
             EXPECT_EQ(m.free_blocks, 0);
             EXPECT_EQ(m.recorded_blocks, 500);
         }},
        {"track information cut short", test::recorded_disc(p::kCdR, 500, false), {residual_fault(0x52, 30)},
         [](const MediaInfo& m) {
             EXPECT_EQ(m.next_writable, 0);
             EXPECT_EQ(m.free_blocks, 0);
         }},
        {"format capacities refused", test::recorded_disc(p::kDvdPlusRw, 500, true), {fault(0x23)},
         [](const MediaInfo& m) {
             EXPECT_EQ(m.free_blocks, kDvd);  // the track's
             EXPECT_EQ(m.next_writable, 0);
             EXPECT_EQ(m.capacity_type, 0);
         }},
        {"capacity refused", test::recorded_disc(p::kCdR, 500, true), {fault(0x25)},
         [](const MediaInfo& m) { EXPECT_EQ(m.recorded_blocks, 0); }},
        {"capacity cut short", test::recorded_disc(p::kCdR, 500, true), {residual_fault(0x25, 4)},
         [](const MediaInfo& m) { EXPECT_EQ(m.recorded_blocks, 0); }},
        {"capacity unknown", test::recorded_disc(p::kCdR, 500, true), {},
         [](const MediaInfo& m) { EXPECT_EQ(m.recorded_blocks, 0); },
         [](test::SimulatedDrive& d) { d.last_lba_reply = 0xFFFFFFFF; }},
        {"configuration refused", test::blank_disc(p::kCdR), {fault(0x46)},
         [](const MediaInfo& m) {
             // Both the current profile and the list of profiles are in this one reply. Without it
             // the loaded disc counts as no disc and the drive as no writer.
             EXPECT_EQ(m.profile, 0);
             EXPECT_FALSE(m.has_media);
             EXPECT_FALSE(m.is_writer);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::SimulatedDrives own;
        test::SimulatedDrive& d = own.add();
        d.set_disc(c.disc);
        d.faults = c.faults;
        // Runs after the disc and the faults are in place, so it can adjust the drive last.
        // Calling an empty std::function would throw.
        if (c.prepare) c.prepare(d);
        OpticalDevice device(u"/dev/sr0", false);
        c.check(read_media_info(device));
    }
}

// Profile descriptors count only while they end within what the drive sent.
TEST_F(MediaInfoTest, ProfileListOnlyWithinTheReply) {
    // Only the third profile is writable, and the disc loaded next is a DVD-ROM, so is_writer
    // depends on whether that last descriptor is counted.
    drive.profiles = {p::kCdRom, p::kDvdRom, p::kCdR};
    drive.set_disc(test::recorded_disc(p::kDvdRom, 100, true));
    EXPECT_TRUE(read().is_writer);
    // Header, feature header and two descriptors.
    drive.faults = {test::residual_fault(0x46, 1024 - 20)};
    MediaInfo m = read();
    EXPECT_EQ(m.profile, p::kDvdRom);
    EXPECT_FALSE(m.is_writer);
}

TEST_F(MediaInfoTest, NeverThrowsWhenEveryCallFails) {
    drive.set_disc(test::blank_disc(p::kCdR));
    // The opcodes of all six commands that the traces above contain. No explicit check for
    // exceptions is needed, as gtest fails a test that one escapes from.
    for (uint8_t opcode : {0x46, 0x00, 0x51, 0x52, 0x23, 0x25})
        drive.faults.push_back(test::errno_fault(opcode, EIO, -1));
    MediaInfo m = read();
    EXPECT_EQ(m.profile, 0);
    EXPECT_FALSE(m.has_media);
    EXPECT_EQ(m.last_track, 1);
}

// In this table the sets are nested: what is overwritable is also rewritable, and what is
// rewritable is also writable. CD-RW and DVD-RW 0x14 are the rewritable ones that are not
// overwritable, whereas DVD-RW 0x13 is. Numbers without a name of their own must be in no set.
TEST(ProfileSets, NamesAndSets) {
    struct Case {
        uint16_t profile;
        const char16_t* name;
        bool writable, rewritable, overwritable;
    } cases[] = {
        {0x00, u"No media", false, false, false},     {0x08, u"CD-ROM", false, false, false},
        {0x09, u"CD-R", true, false, false},          {0x0A, u"CD-RW", true, true, false},
        {0x10, u"DVD-ROM", false, false, false},      {0x11, u"DVD-R", true, false, false},
        {0x12, u"DVD-RAM", true, true, true},         {0x13, u"DVD-RW (RO)", true, true, true},
        {0x14, u"DVD-RW", true, true, false},         {0x15, u"DVD-R DL", true, false, false},
        {0x16, u"DVD-R DL (Jump)", true, false, false}, {0x1A, u"DVD+RW", true, true, true},
        {0x1B, u"DVD+R", true, false, false},         {0x2A, u"DVD+RW DL", true, true, true},
        {0x2B, u"DVD+R DL", true, false, false},      {0x40, u"BD-ROM", false, false, false},
        {0x41, u"BD-R", true, false, false},          {0x42, u"BD-R (RRM)", true, false, false},
        {0x43, u"BD-RE", true, true, true},           {0x50, u"HD DVD-ROM", false, false, false},
        {0x02, u"Unknown", false, false, false},      {0x51, u"Unknown", false, false, false},
        {0xFFFF, u"Unknown", false, false, false},
    };
    for (const Case& c : cases) {
        // Prints the number in decimal, so a failure for 0x2A is marked 42.
        SCOPED_TRACE(c.profile);
        // Wrapped in a string so that the text is compared and not the address of a literal.
        EXPECT_EQ(std::u16string(profile_name(c.profile)), c.name);
        EXPECT_EQ(is_writable_profile(c.profile), c.writable);
        EXPECT_EQ(is_rewritable_profile(c.profile), c.rewritable);
        EXPECT_EQ(is_overwritable_profile(c.profile), c.overwritable);
    }
}

}  // namespace
}  // namespace qvx
