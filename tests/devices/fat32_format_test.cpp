// Formatting FAT32: the structures, the order of the writes, progress,
// cancellation and failing writes.
#include "engine/devices/fat32_format.h"

#include "engine/core/disk_file.h"
#include "engine/core/error.h"
#include "engine/core/progress.h"
#include "tests/support/catch_error.h"
#include "tests/support/fat32_checks.h"
#include "tests/support/log_capture.h"
#include "tests/support/progress_recorder.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

namespace qvx {
namespace {

constexpr int64_t kMiB = int64_t{1} << 20;
using Bytes = std::vector<uint8_t>;

// Bytes of a file at an offset.
Bytes bytes_at(const std::filesystem::path& path, int64_t offset, size_t count) {
    // The buffer starts as zeros and is filled in place, so bytes past the end of the file come
    // back as 0.
    std::ifstream in(path, std::ios::binary);
    in.seekg(offset);
    Bytes out(count);
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(count));
    return out;
}

class Fat32Format : public test::TempDirTest {
protected:
    // Being in the fixture, the requirement holds for each test here, as their images are judged
    // by fsck.fat.
    void SetUp() override { QVX_REQUIRE_TOOL("fsck.fat"); }

    // A sparse file of the size, open for formatting.
    DiskFile sparse(int64_t size, const std::string& name = "volume.img") {
        DiskFile file = DiskFile::create(tmp.u16(name));
        file.set_size(size);
        return file;
    }
};

TEST_F(Fat32Format, BootAreaAndFsinfoWith4096ByteSectors) {
    // With 4096-byte sectors a cluster is at least 4096 bytes, and FAT32 needs 65,525 of them,
    // about 256 MiB. That is why this image is larger than the 64 MiB ones used with 512-byte
    // sectors.
    const Fat32Plan plan = plan_fat32(512 * kMiB, 4096, u"big sectors");
    {
        // The inner scope ends the life of the file object before fsck.fat and bytes_at open the
        // image by its path.
        DiskFile file = sparse(512 * kMiB);
        Progress progress{};
        format_fat32(disk_file_sink(file), 0, plan, progress);
    }
    const auto image = tmp / "volume.img";
    EXPECT_TRUE(test::fsck_fat_clean(image));
    const Bytes region = bytes_at(image, 0, 3 * 4096);
    // A short jump: 0x58 is 88, counted from the end of the two-byte instruction, so it lands at 2
    // + 88 = 90, where the next check finds the boot code.
    EXPECT_EQ(Bytes(region.begin(), region.begin() + 3), (Bytes{0xEB, 0x58, 0x90}));
    // CD 18 is interrupt 0x18, and EB FE a jump to itself, so the code stays put if the interrupt
    // returns.
    EXPECT_EQ(Bytes(region.begin() + 90, region.begin() + 94), (Bytes{0xCD, 0x18, 0xEB, 0xFE}));
    // The signature belongs at byte 510 whatever the sector size, which is why a 4096-byte sector
    // has it far from its end.
    EXPECT_EQ(Bytes(region.begin() + 510, region.begin() + 512), (Bytes{0x55, 0xAA}));
    EXPECT_EQ(Bytes(region.begin() + 4092, region.begin() + 4096), Bytes(4, 0)) << "the boot sector ends in zeros";
    // FSInfo: its trail signature where readers look for it, not at the
    // end of the sector.
    const uint8_t* fsinfo = region.data() + 4096;
    EXPECT_EQ(Bytes(fsinfo, fsinfo + 4), (Bytes{0x52, 0x52, 0x61, 0x41}));
    EXPECT_EQ(Bytes(fsinfo + 484, fsinfo + 488), (Bytes{0x72, 0x72, 0x41, 0x61}));
    EXPECT_EQ(Bytes(fsinfo + 508, fsinfo + 512), (Bytes{0x00, 0x00, 0x55, 0xAA}));
    EXPECT_EQ(Bytes(fsinfo + 4092, fsinfo + 4096), Bytes(4, 0));
    const uint8_t* third = region.data() + 2 * 4096;
    EXPECT_EQ(Bytes(third + 510, third + 512), (Bytes{0x55, 0xAA}));
    // The backup starts at sector 6, here byte 24,576, and repeats all three sectors: boot sector,
    // FSInfo and the third one.
    EXPECT_EQ(bytes_at(image, 6 * 4096, 3 * 4096), region) << "the backup boot area is a copy";
}

TEST_F(Fat32Format, WritesWholeAlignedSectorsAndTheBootSectorLast) {
    const Fat32Plan plan = plan_fat32(64 * kMiB, 512, u"order");
    DiskFile file = sparse(64 * kMiB);
    test::RecordingSink recording{disk_file_sink(file)};
    Progress progress{};
    format_fat32(recording.sink(), 0, plan, progress);
    // An assertion that stops the test, since front() and back() below need a list that is not
    // empty.
    ASSERT_GE(recording.writes.size(), 6u);
    for (const test::RecordingSink::Write& w : recording.writes) {
        EXPECT_EQ(w.offset % 512, 0);
        EXPECT_EQ(w.count % 512, 0u);
        EXPECT_TRUE(w.aligned);
    }
    const test::RecordingSink::Write& first = recording.writes.front();
    // The first write covers the 32 reserved sectors, 16,384 bytes, and with them the places of
    // the boot sector and its backup. An old volume thus stops being readable before its FATs are
    // touched.
    EXPECT_EQ(first.offset, 0);
    EXPECT_EQ(first.count, 32u * 512);
    EXPECT_EQ(first.text, u"FAT32");
    const test::RecordingSink::Write& last = recording.writes.back();
    // The main boot area, three sectors from offset 0, is written when all the rest is in place. A
    // run that stops earlier leaves nothing that passes for a volume.
    EXPECT_EQ(last.offset, 0);
    EXPECT_EQ(last.count, 3u * 512);
    EXPECT_EQ(last.text, u"FAT32 boot sector");
    file.close();
    EXPECT_TRUE(test::fsck_fat_clean(tmp / "volume.img"));
}

TEST_F(Fat32Format, FailingWriteLeavesNoBootSector) {
    const Fat32Plan plan = plan_fat32(64 * kMiB, 512, u"fail");
    DiskFile file = sparse(64 * kMiB);
    // A full run counts the writes. The same plan on the same file repeats them, so the loop below
    // can make each one fail in turn.
    test::RecordingSink counting{disk_file_sink(file)};
    Progress progress{};
    format_fat32(counting.sink(), 0, plan, progress);
    const size_t writes = counting.writes.size();
    const auto image = tmp / "volume.img";
    for (size_t k = 0; k < writes; ++k) {
        SCOPED_TRACE(k);
        // Each try starts from a whole volume, the one of the round before.
        format_fat32(disk_file_sink(file), 0, plan, progress);
        test::RecordingSink failing{disk_file_sink(file), static_cast<int>(k)};
        Error e = test::catch_error([&] { format_fat32(failing.sink(), 0, plan, progress); });
        EXPECT_EQ(e.code, static_cast<int32_t>(ErrorCode::IoError));
        // rfind with position 0 can match only at the start, so this is a prefix test: the message
        // opens with the text of the write that failed, then a line break.
        EXPECT_EQ(e.message.rfind(failing.writes.back().text + u"\r\n", 0), 0u);
        // The first write changes nothing, so the old volume stays whole;
        // after it, no reader may take the half-made volume for one.
        EXPECT_EQ(test::has_fat32_boot_sector(image), k == 0);
    }
}

TEST_F(Fat32Format, ProgressAndCancel) {
    test::RunningClock clock;
    test::LogCapture log;
    const Fat32Plan plan = plan_fat32(64 * kMiB, 512, u"");
    DiskFile file = sparse(64 * kMiB);
    test::Recorder recorder;
    Progress progress = recorder.progress();
    format_fat32(disk_file_sink(file), 0, plan, progress);
    ASSERT_FALSE(recorder.calls.empty());
    EXPECT_EQ(recorder.calls.front().text, u"Formatting FAT32 (cluster 512 bytes)...");
    EXPECT_TRUE(log.contains(u"Formatting FAT32 (cluster 512 bytes)..."));
    // Progress counts the bytes of the two FATs alone. For 64 MiB that is 2 * 1016 * 512 =
    // 1,040,384.
    const int64_t fats = 2 * int64_t{plan.fat_sectors} * 512;
    EXPECT_EQ(progress.total, fats);
    EXPECT_EQ(progress.done, fats);
    EXPECT_EQ(recorder.calls.back().done, fats);

    set_vietnamese(true);
    test::Recorder cancelling;
    // Calls are let through while the total is still 0, which includes the opening status; the
    // first call that carries a total is answered with 1, which cancels.
    cancelling.answer = [](const test::Recorder::Call& call) { return call.total > 0 ? 1 : 0; };
    Progress cancel = cancelling.progress();
    Error e = test::catch_error([&] { format_fat32(disk_file_sink(file), 0, plan, cancel); });
    // The language is global state, so it goes back before the checks and before other tests run.
    set_vietnamese(false);
    EXPECT_EQ(e.code, static_cast<int32_t>(ErrorCode::Cancelled));
    EXPECT_EQ(cancelling.calls.front().text, u"Đang định dạng FAT32 (cluster 512 byte)...");
    EXPECT_LT(cancelling.calls.back().done, fats) << "the cancel answered at once";
    file.close();
    // The first run left a whole volume in this file, so a missing boot sector shows that the
    // cancelled run removed it.
    EXPECT_FALSE(test::has_fat32_boot_sector(tmp / "volume.img"));
    EXPECT_FALSE(test::fsck_fat_clean(tmp / "volume.img"));
}

// A partition 1 MiB into a disk: the writes land there, and the boot sector
// counts the sectors in front of it.
TEST_F(Fat32Format, PartitionInsideADisk) {
    QVX_REQUIRE_TOOL("minfo");
    const Fat32Plan plan = plan_fat32(64 * kMiB, 512, u"part");
    {
        // 1 MiB in front and 64 MiB for the partition, which the plan's size describes alone.
        DiskFile disk = sparse(65 * kMiB, "disk.img");
        Progress progress{};
        // The offset is given twice for two purposes: the sink shifts the writes by it, and
        // format_fat32 records it in the boot sector as 1 MiB / 512 = 2048 hidden sectors.
        format_fat32(disk_file_sink(disk, kMiB), kMiB, plan, progress);
    }
    const auto disk = tmp / "disk.img";
    EXPECT_EQ(bytes_at(disk, 0, kMiB), Bytes(kMiB, 0)) << "nothing in front of the partition changed";
    const test::ToolRun info = test::run_mtools("minfo", disk.string() + "@@1M", {"::"});
    EXPECT_EQ(info.exit_code, 0) << info.output;
    // The line break in the pattern keeps a longer number that starts with 2048 from matching.
    EXPECT_NE(info.output.find("hidden sectors: 2048\n"), std::string::npos) << info.output;
    EXPECT_EQ(test::mlabel_of(disk.string() + "@@1M"), "PART");
}

}  // namespace
}  // namespace qvx
