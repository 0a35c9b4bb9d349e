// Raw writing, verification and backup through the disk-I/O seam, on files
// standing in for disks: padding to whole sectors, short transfers, and
// every fault ending in an error rather than a pass.
#include "engine/devices/disk_image.h"

#include "engine/core/disk_file.h"
#include "engine/platform/os_block.h"
#include "engine/platform/os_file.h"

#include "tests/support/catch_error.h"
#include "tests/support/print_u16.h"
#include "tests/support/progress_recorder.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <vector>

namespace qvx {
namespace {

// Puts faults into single reads, writes and flushes and checks what the raw copy loops make of
// them. The fixture installs a table of three functions that consult one shared Faults record and
// otherwise pass the call on to the system. A test sets the record, makes a disk file and an
// image, and runs write_image_through or copy_disk_into over them. It then judges the error, the
// progress count, the bytes in the file and the log of writes. Faults are placed by piece number,
// so this size has to match the step in which the loops move data.
constexpr int64_t kPiece = int64_t{4} << 20;

// What the seam does wrong; the raw loops call it from a worker thread.
struct Faults {
    size_t max_write = SIZE_MAX;  // a longer write moves only this much
    bool zero_write = false;      // every write moves nothing
    int write_error_piece = -1;   // writes into this piece fail with EIO
    // The -1 matches no piece, as offsets are never negative.
    int read_error_piece = -1;
    int vanish_piece = -1;        // from this piece on every call fails with ENODEV
    int64_t flip_offset = -1;     // this byte reads back changed
    // An errno value to return in place of flushing; 0 lets the real flush run.
    int flush_error = 0;
    // Guards the log below, which a worker thread appends to. The tests read it after the copy has
    // ended.
    std::mutex lock;
    // The offset and length asked for, not the length moved. Writes that fail or fall short are in
    // it too.
    std::vector<std::pair<int64_t, size_t>> writes;
};

// The functions in the table are plain pointers and carry no state of their own, so they find the
// running test's record here.
Faults* g_faults = nullptr;

// An offset of 9 MiB gives piece 2, which covers 8 MiB up to 12 MiB.
int piece_of(int64_t offset) { return static_cast<int>(offset / kPiece); }

// The first test is needed because the comparison alone would hold for every offset when the piece
// is -1.
bool vanished(int64_t offset) { return g_faults->vanish_piece >= 0 && piece_of(offset) >= g_faults->vanish_piece; }

// The faults that replace the read come first, then the real read, then the change to its result.
int faulty_read(int fd, void* buffer, size_t count, int64_t offset, size_t* got) {
    if (vanished(offset)) return ENODEV;
    if (piece_of(offset) == g_faults->read_error_piece) return EIO;
    int e = os::read_some_at(fd, buffer, count, offset, got);
    const int64_t flip = g_faults->flip_offset;
    // The range ends at what was read, not at what was asked, so a short read never has a byte
    // changed that it did not deliver. With the flip at 4195304 and a read from 4194304, byte 1000
    // of the buffer changes.
    if (e == 0 && flip >= offset && flip < offset + static_cast<int64_t>(*got))
        static_cast<unsigned char*>(buffer)[flip - offset] ^= 0x01;
    return e;
}

int faulty_write(int fd, const void* buffer, size_t count, int64_t offset, size_t* written) {
    {
        // Logged before any fault is tried, so a test can see how far the writer went even when
        // the call fails.
        std::lock_guard<std::mutex> guard(g_faults->lock);
        g_faults->writes.emplace_back(offset, count);
    }
    if (vanished(offset)) return ENODEV;
    if (piece_of(offset) == g_faults->write_error_piece) return EIO;
    // Success with nothing moved: a loop that merely continued after short writes would never end
    // on this.
    if (g_faults->zero_write) {
        *written = 0;
        return 0;
    }
    // A request for 4096 bytes with a limit of 1000 moves 1000 and reports that, and the caller
    // has to go on from there.
    return os::write_some_at(fd, buffer, std::min(count, g_faults->max_write), offset, written);
}

int faulty_flush(int fd) { return g_faults->flush_error != 0 ? g_faults->flush_error : os::flush_device(fd); }

const DiskIo kFaultyIo = {faulty_read, faulty_write, faulty_flush};

class DiskImageSeam : public test::TempDirTest {
protected:
    // The record is set before the table, since the functions use it without a check. TearDown
    // goes the other way round.
    void SetUp() override {
        g_faults = &faults;
        set_disk_io(&kFaultyIo);
    }
    void TearDown() override {
        set_disk_io(nullptr);
        g_faults = nullptr;
    }

    // A disk of `size` bytes filled with 0xEE, so that what was written
    // shows.
    DiskHandle make_disk(int64_t size, int32_t sector) {
        test::write_file(tmp / "disk.bin", std::vector<uint8_t>(static_cast<size_t>(size), 0xEE));
        int fd = -1;
        // kBlockAllowFile lets a plain file pass where a block device is expected.
        EXPECT_EQ(os::open_block_device((tmp / "disk.bin").c_str(), os::kBlockWrite | os::kBlockAllowFile, &fd), 0);
        // The geometry is given by hand, so a test can pick the sector size without a real device
        // that has it.
        return DiskHandle::adopt(fd, 7, tmp.u16("disk.bin"), DiskGeometry{size, sector});
    }

    // Keeps the bytes for the comparison and returns the image open, which lets later tests alter
    // the file beneath it.
    PlainImage make_image(size_t size) {
        image_bytes = test::pattern_bytes(size, 5);
        test::write_file(tmp / "image.img", image_bytes);
        return open_plain_image(tmp.u16("image.img"));
    }

    std::vector<uint8_t> disk_bytes() { return test::read_file(tmp / "disk.bin"); }

    // gtest builds a new fixture for each test, so no fault or logged write carries over to the
    // next.
    Faults faults;
    std::vector<uint8_t> image_bytes;
    test::RunningClock clock;
};

TEST_F(DiskImageSeam, WritesAndVerifiesAnImageOfSeveralPieces) {
    // Two full pieces and a tail of 1000 bytes.
    const size_t n = static_cast<size_t>(2 * kPiece + 1000);
    DiskHandle disk = make_disk(3 * kPiece, 512);
    PlainImage image = make_image(n);
    test::Recorder recorder;
    Progress progress = recorder.progress();
    progress.total = 2 * static_cast<int64_t>(n);
    write_image_through(disk, image, true, progress);
    const std::vector<uint8_t> bytes = disk_bytes();
    EXPECT_TRUE(std::equal(image_bytes.begin(), image_bytes.end(), bytes.begin()));
    EXPECT_EQ(progress.done, 2 * static_cast<int64_t>(n));
    ASSERT_FALSE(recorder.calls.empty());
    bool announced = false;
    // The text may come in any of the calls, so the whole list is searched.
    for (const auto& call : recorder.calls) announced = announced || call.text == u"Verifying...";
    EXPECT_TRUE(announced);
}

// The last field is the image size rounded up to a whole sector.
struct PaddingCase {
    size_t image_size;
    int32_t sector;
    size_t written;
};

class DiskImagePadding : public DiskImageSeam, public ::testing::WithParamInterface<PaddingCase> {};

TEST_P(DiskImagePadding, PadsTheLastPieceWithZerosToAWholeSectorAndComparesTheImageBytesOnly) {
    const PaddingCase c = GetParam();
    DiskHandle disk = make_disk(kPiece * 2, c.sector);
    PlainImage image = make_image(c.image_size);
    Progress progress{};
    write_image_through(disk, image, true, progress);
    ASSERT_FALSE(faults.writes.empty());
    size_t total = 0;
    // The log holds the lengths asked for, and with no limit on writes in these cases their sum is
    // what reached the disk.
    for (const auto& [offset, count] : faults.writes) total += count;
    EXPECT_EQ(total, c.written);
    const std::vector<uint8_t> bytes = disk_bytes();
    EXPECT_TRUE(std::equal(image_bytes.begin(), image_bytes.end(), bytes.begin()));
    for (size_t i = c.image_size; i < c.written; ++i) ASSERT_EQ(bytes[i], 0) << "at " << i;
    // The byte after the padding keeps its filling.
    EXPECT_EQ(bytes[c.written], 0xEE);
    // Padding is not counted: the image of 1000 bytes ends at 2000 and not at 2048.
    EXPECT_EQ(progress.done, 2 * static_cast<int64_t>(c.image_size));
}

// 1000 bytes need 24 of padding, 512 need none, and 5000 grow to two sectors of 4096. The last
// case leaves one byte for its second piece, which goes out as a full sector.
INSTANTIATE_TEST_SUITE_P(Sizes, DiskImagePadding,
                         ::testing::Values(PaddingCase{1000, 512, 1024}, PaddingCase{512, 512, 512},
                                           PaddingCase{5000, 4096, 8192},
                                           PaddingCase{static_cast<size_t>(kPiece) + 1, 4096,
                                                       static_cast<size_t>(kPiece) + 4096}));

TEST_F(DiskImageSeam, ShortWritesAreContinuedUntilThePieceIsWhole) {
    faults.max_write = 1000;
    DiskHandle disk = make_disk(kPiece, 512);
    PlainImage image = make_image(300000);
    Progress progress{};
    write_image_through(disk, image, true, progress);
    const std::vector<uint8_t> bytes = disk_bytes();
    EXPECT_TRUE(std::equal(image_bytes.begin(), image_bytes.end(), bytes.begin()));
    // The 300000 bytes are padded to 300032, and at 1000 bytes a write that takes at least 301
    // writes.
    EXPECT_GT(faults.writes.size(), 300u);
}

struct FaultCase {
    const char* name;
    // Changes the record before the disk and image are made. A lambda without captures converts to
    // this pointer type.
    void (*arrange)(Faults&);
    int32_t code;
    const char16_t* text;
};

class DiskImageFault : public DiskImageSeam, public ::testing::WithParamInterface<FaultCase> {};

// Verification is on in each case, so the faults on the way back are reached as well.
TEST_P(DiskImageFault, EndsInAnErrorNeverAPass) {
    GetParam().arrange(faults);
    DiskHandle disk = make_disk(3 * kPiece, 512);
    PlainImage image = make_image(static_cast<size_t>(2 * kPiece + 4096));
    Progress progress{};
    Error e = test::catch_error([&] { write_image_through(disk, image, true, progress); });
    EXPECT_EQ(e.code, GetParam().code) << e.message;
    EXPECT_NE(e.message.find(GetParam().text), std::u16string::npos) << e.message;
}

// The same write message comes with different codes: -10 when nothing moves, -4 for EIO and -6 for
// ENODEV. A failed comparison names the start of the piece and not the byte: a flip at 4195304 is
// reported near 4194304. The last flip hits the final byte of the image, at 2 * 4 MiB + 4095.
const FaultCase kFaultCases[] = {
    {"AWriteThatMovesNothing", [](Faults& f) { f.zero_write = true; }, -10, u"Disk write error."},
    {"EioInTheSecondPiece", [](Faults& f) { f.write_error_piece = 1; }, -4, u"Disk write error."},
    {"ShortWritesThenEio",
     [](Faults& f) {
         // Short writes get through the first two pieces, and the error strikes in the third.
         f.max_write = 4096;
         f.write_error_piece = 2;
     },
     -4, u"Disk write error."},
    {"TheDiskVanishes", [](Faults& f) { f.vanish_piece = 1; }, -6, u"Disk write error."},
    {"TheFlushFails", [](Faults& f) { f.flush_error = EIO; }, -4, u"Disk write error."},
    {"AReadBackFails", [](Faults& f) { f.read_error_piece = 2; }, -4, u"Disk read error."},
    {"AByteFlipsOnTheWayBack", [](Faults& f) { f.flip_offset = kPiece + 1000; }, -4,
     u"Verification failed near offset 4194304."},
    {"AByteFlipsInTheLastPartialPiece", [](Faults& f) { f.flip_offset = 2 * kPiece + 4095; }, -4,
     u"Verification failed near offset 8388608."},
};

INSTANTIATE_TEST_SUITE_P(Faults, DiskImageFault, ::testing::ValuesIn(kFaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DiskImageSeam, AFailedWriteStopsAtThePieceItFailedIn) {
    faults.write_error_piece = 1;
    DiskHandle disk = make_disk(4 * kPiece, 512);
    PlainImage image = make_image(static_cast<size_t>(3 * kPiece));
    Progress progress{};
    test::catch_error([&] { write_image_through(disk, image, false, progress); });
    // Piece 0 is counted and the failed piece 1 is not.
    EXPECT_EQ(progress.done, kPiece);
    // The image has three pieces, and the third must never be tried.
    for (const auto& [offset, count] : faults.writes) EXPECT_LT(offset, 2 * kPiece);
}

TEST_F(DiskImageSeam, AnImageCutShortWhileItIsWrittenFails) {
    DiskHandle disk = make_disk(3 * kPiece, 512);
    // The image is longer than two pieces, so there is still something to read when the file is
    // cut at a progress call.
    PlainImage image = make_image(static_cast<size_t>(2 * kPiece + 512));
    test::Recorder recorder;
    // Repeating the cut at later calls does no harm, as the file is already 1000 bytes long.
    recorder.answer = [&](const test::Recorder::Call&) {
        std::filesystem::resize_file(tmp / "image.img", 1000);
        return 0;
    };
    Progress progress = recorder.progress();
    Error e = test::catch_error([&] { write_image_through(disk, image, false, progress); });
    EXPECT_EQ(e.code, -4);
    EXPECT_NE(e.message.find(u"changed while it was being written"), std::u16string::npos);
}

// The disk receives what was read from the image, yet the run must fail, because verification
// compares it with the image file as it is by then.
TEST_F(DiskImageSeam, AnImageChangedBehindTheWriteFailsVerification) {
    DiskHandle disk = make_disk(3 * kPiece, 512);
    PlainImage image = make_image(static_cast<size_t>(2 * kPiece));
    test::Recorder recorder;
    bool changed = false;
    recorder.answer = [&](const test::Recorder::Call&) {
        // Done once, since a second XOR would restore the byte.
        if (!changed) {
            std::vector<uint8_t> bytes = test::read_file(tmp / "image.img");
            // XOR with 0xFF changes the byte whatever its value.
            bytes[100] ^= 0xFF;
            // Rewritten in place, so the open image sees it.
            std::FILE* f = std::fopen((tmp / "image.img").c_str(), "r+b");
            // The first 200 bytes are enough to carry the change at 100, which lies in piece 0 and
            // gives the offset 0 in the message.
            std::fwrite(bytes.data(), 1, 200, f);
            std::fclose(f);
            changed = true;
        }
        return 0;
    };
    Progress progress = recorder.progress();
    Error e = test::catch_error([&] { write_image_through(disk, image, true, progress); });
    EXPECT_EQ(e.code, -4);
    EXPECT_NE(e.message.find(u"Verification failed near offset 0."), std::u16string::npos);
}

TEST_F(DiskImageSeam, ACancelStopsAfterThePieceInFlight) {
    DiskHandle disk = make_disk(8 * kPiece, 512);
    PlainImage image = make_image(static_cast<size_t>(6 * kPiece));
    test::Recorder recorder;
    // Asks to cancel at the first progress call.
    recorder.answer = [](const test::Recorder::Call&) { return 1; };
    Progress progress = recorder.progress();
    EXPECT_EQ(test::catch_error([&] { write_image_through(disk, image, true, progress); }).code, -2);
    // Piece 1 may already be on its way when the cancel is seen, but none of the four pieces after
    // it may start.
    for (const auto& [offset, count] : faults.writes) EXPECT_LT(offset, 2 * kPiece);
}

TEST_F(DiskImageSeam, BackupCopiesTheWholeDiskAndStopsOnAReadError) {
    // The tail of 8192 bytes checks that a last piece shorter than the rest is copied whole.
    const int64_t size = 2 * kPiece + 8192;
    std::vector<uint8_t> content = test::pattern_bytes(static_cast<size_t>(size), 9);
    test::write_file(tmp / "disk.bin", content);
    int fd = -1;
    ASSERT_EQ(os::open_block_device((tmp / "disk.bin").c_str(), os::kBlockRead | os::kBlockAllowFile, &fd), 0);
    DiskHandle disk = DiskHandle::adopt(fd, 7, tmp.u16("disk.bin"), DiskGeometry{size, 4096});
    {
        // The scope closes the backup before it is read back for the comparison.
        DiskFile out = DiskFile::create(tmp.u16("backup.img"));
        Progress progress{};
        copy_disk_into(disk, out, progress);
        EXPECT_EQ(progress.done, size);
    }
    EXPECT_EQ(test::read_file(tmp / "backup.img"), content);

    // Set after the good copy, so the same handle now fails in its second piece.
    faults.read_error_piece = 1;
    DiskFile out = DiskFile::create(tmp.u16("backup2.img"));
    Progress progress{};
    Error e = test::catch_error([&] { copy_disk_into(disk, out, progress); });
    EXPECT_EQ(e.code, -4);
    EXPECT_NE(e.message.find(u"Disk read error."), std::u16string::npos);
    // The failing piece was read ahead of the one before it being counted.
    EXPECT_LE(progress.done, kPiece);
}

}  // namespace
}  // namespace qvx
