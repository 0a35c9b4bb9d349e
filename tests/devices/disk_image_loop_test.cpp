// Writing images onto loop devices and backing them up, as root: the
// refusals that leave the disk untouched, stale numbers, unmounting, and
// disks that stay busy. Each test makes and detaches its own loop device.
#include "engine/devices/disk_image.h"
#include "engine/devices/disk_lock.h"

#include "engine/core/crc32.h"
#include "engine/core/disk_file.h"
#include "engine/core/io_buffer.h"
#include "engine/core/text.h"
#include "engine/platform/os_block.h"
#include "engine/platform/os_file.h"

#include "tests/support/catch_error.h"
#include "tests/support/fake_clock.h"
#include "tests/support/iso_maker.h"
#include "tests/support/loop_device.h"
#include "tests/support/peer_tools.h"
#include "tests/support/print_u16.h"
#include "tests/support/progress_recorder.h"
#include "tests/support/raw_image.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>

namespace qvx {
namespace {

// Runs the disk writer, the backup reader and the disk lock against real block devices. The
// fixture fills disk.bin with a known pattern, attaches a loop device over it and, where a test
// asks, puts a mounted file system on its first partition. Each operation is given the loop
// device's number, and its effect is read from disk.bin behind the device, byte for byte or as a
// checksum taken before and after. A test therefore attaches first, mounts second, takes its first
// checksum third, and drops the mount before the last checksum.
constexpr size_t kDiskSize = 48u << 20;

// Partition 1, where the tests mount ext4: the kernel writes to it on its
// own while it is mounted.
constexpr size_t kPartitionStart = 1u << 20;
// The partition is 16 MiB long, which leaves 1 MiB before it and 31 MiB after it for the checksum
// to watch.
constexpr size_t kPartitionEnd = 17u << 20;

// The disk file outside partition 1, where nothing but a raw write of ours
// could change a byte.
uint32_t crc_of(const std::filesystem::path& file) {
    // Reading the backing file rather than the loop device leaves the device unopened by the test,
    // so the check cannot make the disk look busy.
    const std::vector<uint8_t> bytes = test::read_file(file);
    // The min keeps the range inside a file shorter than 1 MiB.
    uint32_t crc = crc32_update(0, bytes.data(), std::min(bytes.size(), kPartitionStart));
    // The second range continues the running value of the first, so one number covers both. A file
    // that ends inside the partition adds nothing here.
    if (bytes.size() > kPartitionEnd)
        crc = crc32_update(crc, bytes.data() + kPartitionEnd, bytes.size() - kPartitionEnd);
    return crc;
}

// The helpers build on each other: attach() fills loop, and mount_partition() uses it to fill
// partition and then mount. Members are destroyed in reverse order, so a test that stops halfway
// still drops its mount before the loop device under it.
class LoopDiskTest : public test::TempDirTest {
protected:
    // A loop device over a disk file of pattern bytes.
    bool attach(uint32_t sector = 512) {
        // The write test makes the same pattern again, with the same 3, to know what a byte the
        // write must not touch should still hold.
        test::write_file(tmp / "disk.bin", test::pattern_bytes(kDiskSize, 3));
        loop.emplace(tmp / "disk.bin", sector);
        // gtest's ASSERT macros cannot be used in a function that returns a value. The reason is
        // recorded here, and the caller's ASSERT_TRUE on the result ends the test.
        if (!loop->ok()) ADD_FAILURE() << loop->error();
        return loop->ok();
    }

    // An ext4 file system on partition 1 of the loop device, mounted.
    bool mount_partition() {
        // A missing tool gives false before the loop device is changed. The callers turn that into
        // a failure that names what is needed.
        if (!test::find_tool("mkfs.ext4") || !test::find_tool("addpart")) return false;
        // Start and length are counted in units of 512 bytes: 1 MiB / 512 = 2048 for the start and
        // 16 MiB / 512 = 32768 for the length.
        partition = loop->add_partition(1, kPartitionStart / 512, (kPartitionEnd - kPartitionStart) / 512);
        if (partition.empty()) return false;
        if (test::run_tool("mkfs.ext4", {"-q", "-F", partition}).exit_code != 0) return false;
        mount.emplace(partition, tmp / "mnt", "ext4");
        return mount->ok();
    }

    // The image lies in the temp folder beside disk.bin, not on the loop device, so the write is
    // not refused for holding its own source.
    std::filesystem::path write_image(const std::string& name, size_t size) {
        test::write_file(tmp / name, test::pattern_bytes(size, 11));
        return tmp / name;
    }

    // A small image written to the loop device, which refuses it.
    Error refused_write() {
        // One 4096-byte block is enough, since the callers expect an error before any of it
        // reaches the disk. If it were written, it would land in the first MiB, which crc_of
        // covers.
        const std::filesystem::path image = write_image("image.img", 4096);
        Progress progress{};
        return test::catch_error([&] { write_image_to_disk(loop->number(), test::u16(image), false, progress); });
    }

    // Optional because disk.bin must exist before the device can be attached, and because the
    // stale number test attaches a second one in its place.
    std::optional<test::LoopDevice> loop;
    std::string partition;
    // Declared after the loop device, so it goes first.
    std::optional<test::TestMount> mount;
};

// The parameter is the sector size handed to attach().
class LoopDiskWrite : public LoopDiskTest, public ::testing::WithParamInterface<uint32_t> {};

// The image goes out with verification, then the whole disk comes back as a backup, so both
// directions are checked against the same disk.bin.
TEST_P(LoopDiskWrite, WritesVerifiesAndBacksUpTheWholeDisk) {
    QVX_REQUIRE_LOOP_DEVICES();
    ASSERT_TRUE(attach(GetParam()));
    // 9 MiB + 1000 = 9438184 bytes, a multiple of neither sector size, so both runs need padding.
    const size_t n = (9u << 20) + 1000;
    const std::filesystem::path image = write_image("image.img", n);
    test::RunningClock clock;
    test::Recorder recorder;
    Progress progress = recorder.progress();
    write_image_to_disk(loop->number(), test::u16(image), true, progress);

    const std::vector<uint8_t> disk = test::read_file(tmp / "disk.bin");
    const std::vector<uint8_t> expected = test::read_file(image);
    ASSERT_EQ(disk.size(), kDiskSize);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), disk.begin()));
    // Rounds up to a whole sector. With 512-byte sectors, 9438184 becomes 9438208 and 24 zero
    // bytes follow the image; with 4096-byte sectors it becomes 9441280 and 3096 follow.
    const size_t padded = (n + GetParam() - 1) / GetParam() * GetParam();
    for (size_t i = n; i < padded; ++i) ASSERT_EQ(disk[i], 0) << "at " << i;
    // The first byte after the padding still holds the old pattern, so the write ended with that
    // sector.
    EXPECT_EQ(disk[padded], test::pattern_bytes(kDiskSize, 3)[padded]);
    // Writing and verifying each count the image once, and the padding is not counted: 2 * 9438184
    // = 18876368.
    EXPECT_EQ(progress.total, 2 * static_cast<int64_t>(n));
    EXPECT_EQ(progress.done, progress.total);
    EXPECT_EQ(recorder.calls.front().text,
              u"Writing image.img to disk " + utf8_to_wide(std::to_string(loop->number())) + u" (raw)...");

    Progress backup{};
    read_disk_to_image(loop->number(), tmp.u16("backup.img"), backup);
    // Compared with the disk and not with the image, so the old bytes behind the image must be in
    // the backup too.
    EXPECT_EQ(test::read_file(tmp / "backup.img"), disk);
    // A backup has one pass, so the disk's size is counted once.
    EXPECT_EQ(backup.done, static_cast<int64_t>(kDiskSize));
}

INSTANTIATE_TEST_SUITE_P(SectorSizes, LoopDiskWrite, ::testing::Values(512u, 4096u));

// The writer's own verification is off here. A separate program reads the file system from the
// device and stands as the check.
TEST_F(LoopDiskTest, WritesAnIsoThatReadsBackAsTheSameIso) {
    QVX_REQUIRE_LOOP_DEVICES();
    QVX_REQUIRE_TOOL("xorriso");
    ASSERT_TRUE(attach());
    test::make_sample_tree(tmp / "tree");
    ASSERT_TRUE(test::make_plain_iso(tmp / "tree", tmp / "plain.iso"));
    Progress progress{};
    write_image_to_disk(loop->number(), tmp.u16("plain.iso"), false, progress);
    // xorriso is wary of paths under /dev. Its commands run in the order given, so the device is
    // put on the harmless list before -indev opens it.
    test::ToolRun listing = test::run_tool(
        "xorriso", {"-drive_class", "harmless", loop->device(), "-indev", loop->device(), "-find", "/", "-type", "f"});
    EXPECT_EQ(listing.exit_code, 0) << listing.output;
    // A clean exit could come from an empty listing as well, so text from the image must appear
    // too.
    EXPECT_NE(listing.output.find("QVX_TEST"), std::string::npos) << listing.output;
}

// One image the writer must turn down, with the error code and a part of the message it must give.
struct RefusalCase {
    const char* name;
    // Makes the image in the test's folder, where the loop device's ext4
    // partition is mounted at "mnt", and returns its path.
    std::function<std::filesystem::path(const std::filesystem::path& dir, const std::string& device)> image;
    // Compared exactly, while the text below need only occur somewhere in the message.
    int32_t code;
    const char16_t* text;
};

class LoopDiskRefusal : public LoopDiskTest, public ::testing::WithParamInterface<RefusalCase> {};

// Every case runs with a mounted partition, so a refusal that came after the unmounting would show
// as well.
TEST_P(LoopDiskRefusal, LeavesTheDiskAndItsMountsUntouched) {
    QVX_REQUIRE_LOOP_DEVICES();
    ASSERT_TRUE(attach());
    ASSERT_TRUE(mount_partition()) << "needs mkfs.ext4, addpart and an ext4 driver";
    // Made after the mount, because one case puts its image inside the mounted partition.
    const std::filesystem::path image = GetParam().image(tmp.path(), loop->device());
    // Taken once the image exists, so that a change in the two ranges can only come from the write
    // under test.
    const uint32_t before = crc_of(tmp / "disk.bin");
    Progress progress{};
    Error e = test::catch_error([&] { write_image_to_disk(loop->number(), test::u16(image), true, progress); });
    EXPECT_EQ(e.code, GetParam().code) << e.message;
    EXPECT_NE(e.message.find(GetParam().text), std::u16string::npos) << e.message;
    // A write that goes ahead unmounts the partition first, so a mount still in place shows that
    // the refusal came before that step.
    EXPECT_TRUE(test::is_mount_point(tmp / "mnt"));
    mount.reset();
    EXPECT_EQ(crc_of(tmp / "disk.bin"), before);
}

// The lambdas in the table below have no fixture to call write_image() on, so they get the same
// pattern from a free function.
std::filesystem::path pattern_file(const std::filesystem::path& path, size_t size) {
    test::write_file(path, test::pattern_bytes(size, 11));
    return path;
}

// The codes fall into groups: -7 when the image lies on the disk or is what the disk is made of,
// -8 for a format that must be converted first, -3 for a path that gives no usable image, and -10
// for one byte more than the disk holds.
const RefusalCase kRefusals[] = {
    {"AnImageOnTheDiskItself", [](const auto& dir, const auto&) { return pattern_file(dir / "mnt/image.iso", 100000); },
     -7, u"cannot be overwritten"},
    {"ItsOwnBackingFile", [](const auto& dir, const auto&) { return dir / "disk.bin"; }, -7, u"cannot be overwritten"},
    {"ARawCdImage",
     [](const auto& dir, const auto&) {
         // Twenty empty 2048-byte sectors, enough to hold the volume descriptors that ISO 9660
         // starts at sector 16.
         std::vector<uint8_t> sectors(20 * 2048, 0);
         // Type 1, the identifier CD001 and version 1 make seven bytes. The literal is split
         // because a hex escape takes in every hex digit after it, and would otherwise swallow the
         // C and D.
         std::copy_n("\x01" "CD001\x01", 7, sectors.begin() + 16 * 2048);
         // Type 255 ends the list of descriptors.
         std::copy_n("\xff" "CD001\x01", 7, sectors.begin() + 17 * 2048);
         test::write_file(dir / "raw.bin", test::wrap_plain_image(sectors, test::RawOptions{}));
         return dir / "raw.bin";
     },
     -8, u"Convert this image to ISO first."},
    {"ACueSheet",
     [](const auto& dir, const auto&) {
         // The raw.bin it names is not created in this case, so the refusal has to come from the
         // sheet alone.
         test::write_file(dir / "image.cue", std::string("FILE \"raw.bin\" BINARY\r\n"));
         return dir / "image.cue";
     },
     -8, u"Convert this image to ISO first."},
    {"TheDiskNodeItself", [](const auto&, const auto& device) { return std::filesystem::path(device); }, -3,
     u"not a regular file"},
    {"AnEmptyImage", [](const auto& dir, const auto&) { return pattern_file(dir / "empty.img", 0); }, -3,
     u"The image file is empty"},
    {"AnImageOneByteLargerThanTheDisk",
     [](const auto& dir, const auto&) { return pattern_file(dir / "big.img", kDiskSize + 1); }, -10,
     u"is larger than the disk"},
};

// The case name becomes part of the test's name, so gtest needs each one unique and free of spaces
// and punctuation.
INSTANTIATE_TEST_SUITE_P(Refusals, LoopDiskRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// A caller may hold a number from an earlier listing. Here the same file is attached again, and
// the old number must lead neither a write nor a backup to the new device.
TEST_F(LoopDiskTest, ANumberFromBeforeTheDeviceWasAttachedAgainIsNotFound) {
    QVX_REQUIRE_LOOP_DEVICES();
    ASSERT_TRUE(attach());
    const int32_t stale = loop->number();
    ASSERT_TRUE(loop->detach());
    loop.emplace(tmp / "disk.bin");
    ASSERT_TRUE(loop->ok());
    // Without this the checks below would prove nothing, as the old number would simply name the
    // new device.
    ASSERT_NE(loop->number(), stale);
    const uint32_t before = crc_of(tmp / "disk.bin");
    const std::filesystem::path image = write_image("image.img", 4096);
    Progress progress{};
    EXPECT_EQ(test::catch_error([&] { write_image_to_disk(stale, test::u16(image), false, progress); }).code, -6);
    EXPECT_EQ(test::catch_error([&] { read_disk_to_image(stale, tmp.u16("backup.img"), progress); }).code, -6);
    EXPECT_EQ(crc_of(tmp / "disk.bin"), before);
    // The failed backup leaves no file behind either.
    EXPECT_FALSE(std::filesystem::exists(tmp / "backup.img"));
}

TEST_F(LoopDiskTest, AMountedPartitionIsUnmountedBeforeTheWrite) {
    QVX_REQUIRE_LOOP_DEVICES();
    ASSERT_TRUE(attach());
    ASSERT_TRUE(mount_partition()) << "needs mkfs.ext4, addpart and an ext4 driver";
    // 3 MiB reach past the partition's start at 1 MiB, so the write runs over the mounted file
    // system.
    const std::filesystem::path image = write_image("image.img", 3u << 20);
    Progress progress{};
    write_image_to_disk(loop->number(), test::u16(image), true, progress);
    EXPECT_FALSE(test::is_mount_point(tmp / "mnt"));
    const std::vector<uint8_t> disk = test::read_file(tmp / "disk.bin");
    const std::vector<uint8_t> expected = test::read_file(image);
    // Were the file system still mounted, the kernel could write its own blocks over the image and
    // break this match.
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), disk.begin()));
}

TEST_F(LoopDiskTest, AMountInUseIsRefusedAfterTheRetries) {
    QVX_REQUIRE_LOOP_DEVICES();
    ASSERT_TRUE(attach());
    ASSERT_TRUE(mount_partition()) << "needs mkfs.ext4, addpart and an ext4 driver";
    test::write_file(tmp / "mnt/open.txt", std::string("held"));
    // An open file keeps the kernel from unmounting the file system.
    DiskFile held = DiskFile::open_read(tmp.u16("mnt/open.txt"));
    const uint32_t before = crc_of(tmp / "disk.bin");
    // In place before the write, so that the pauses between tries are counted.
    test::FakeClock clock;
    Error e = refused_write();
    EXPECT_EQ(e.code, -7);
    EXPECT_NE(e.message.find(u"is in use and cannot be locked"), std::u16string::npos) << e.message;
    EXPECT_NE(e.message.find(tmp.u16("mnt")), std::u16string::npos) << e.message;
    // 19 pauses of 250 ms make 4750 ms, which fits twenty tries with a pause between each two.
    EXPECT_EQ(clock.slept_ms(), 19u * 250u);
    EXPECT_TRUE(test::is_mount_point(tmp / "mnt"));
    // The file is closed before the mount is dropped, or this unmount would meet the same open
    // file.
    held.close();
    mount.reset();
    EXPECT_EQ(crc_of(tmp / "disk.bin"), before);
}

TEST_F(LoopDiskTest, ADiskAProgramHoldsOpenIsRefusedNamingIt) {
    QVX_REQUIRE_LOOP_DEVICES();
    ASSERT_TRUE(attach());
    int fd = -1;
    // A handle for reading is enough to make the disk count as in use.
    ASSERT_EQ(os::open_block_device(loop->device().c_str(), os::kBlockRead, &fd), 0);
    DiskFile held = DiskFile::adopt(fd, u"held");
    const uint32_t before = crc_of(tmp / "disk.bin");
    test::FakeClock clock;
    Error e = refused_write();
    EXPECT_EQ(e.code, -7);
    EXPECT_NE(e.message.find(u"open in another program"), std::u16string::npos) << e.message;
    // The handle belongs to the test itself, so the process named in the message must be this one.
    EXPECT_NE(e.message.find(utf8_to_wide(std::to_string(os::current_process_id()))), std::u16string::npos);
    held.close();
    EXPECT_EQ(crc_of(tmp / "disk.bin"), before);
}

// The disk carries an NTFS file system served by the ntfs-3g process instead of a kernel driver.
TEST_F(LoopDiskTest, AFuseMountIsRefusedAtOnceAndKept) {
    QVX_REQUIRE_LOOP_DEVICES();
    QVX_REQUIRE_TOOL("ntfs-3g");
    QVX_REQUIRE_TOOL("mkfs.ntfs");
    if (access("/dev/fuse", F_OK) != 0) GTEST_SKIP() << "needs /dev/fuse";
    ASSERT_TRUE(attach());
    partition = loop->add_partition(1, kPartitionStart / 512, (kPartitionEnd - kPartitionStart) / 512);
    ASSERT_FALSE(partition.empty());
    ASSERT_EQ(test::run_tool("mkfs.ntfs", {"-Q", "-F", partition}).exit_code, 0);
    mount.emplace(partition, tmp / "mnt", "ntfs-3g");
    ASSERT_TRUE(mount->ok()) << mount->error();
    const uint32_t before = crc_of(tmp / "disk.bin");
    test::FakeClock clock;
    Error e = refused_write();
    EXPECT_EQ(e.code, -7);
    EXPECT_NE(e.message.find(u"through FUSE"), std::u16string::npos) << e.message;
    // No pause at all, unlike the busy ext4 mount, so this refusal is not tried again.
    EXPECT_EQ(clock.slept_ms(), 0u);
    EXPECT_TRUE(test::is_mount_point(tmp / "mnt"));
    mount.reset();
    EXPECT_EQ(crc_of(tmp / "disk.bin"), before);
}

// The same open_disk() call fails while the locked handle lives and succeeds after its scope ends,
// so the lock's life is that of the handle.
TEST_F(LoopDiskTest, TheLockHoldsTheDiskForItsHandleAlone) {
    QVX_REQUIRE_LOOP_DEVICES();
    ASSERT_TRUE(attach(4096));
    {
        DiskHandle disk = lock_disk_volumes(loop->number());
        EXPECT_EQ(disk_geometry(disk).size, static_cast<int64_t>(kDiskSize));
        EXPECT_EQ(disk_geometry(disk).bytes_per_sector, 4096);
        // The refusal holds even within the process that has the lock.
        EXPECT_EQ(test::catch_error([&] { open_disk(loop->number(), true, true); }).code, -7);
        // Writes go through the locked handle at byte offsets.
        IoBuffer bytes(8192);
        // 8192 bytes at offset 1 MiB are two whole sectors of 4096, starting at sector 256.
        std::fill_n(bytes.data(), bytes.size(), 0x5A);
        write_disk_at(disk, 1 << 20, bytes.data(), bytes.size(), u"write");
        flush_disk(disk, u"flush");
    }
    DiskHandle again = open_disk(loop->number(), true, true);
    IoBuffer back(8192);
    read_disk_at(again, 1 << 20, back.data(), back.size(), u"read");
    EXPECT_TRUE(std::all_of(back.data(), back.data() + back.size(), [](unsigned char b) { return b == 0x5A; }));
    // A number far from the device's own is not found, which is a different error from a locked
    // disk.
    EXPECT_EQ(test::catch_error([&] { open_disk(loop->number() + 100000, false, true); }).code, -6);
}

TEST_F(LoopDiskTest, ABackupOntoTheDiskBeingReadIsRefused) {
    QVX_REQUIRE_LOOP_DEVICES();
    ASSERT_TRUE(attach());
    ASSERT_TRUE(mount_partition()) << "needs mkfs.ext4, addpart and an ext4 driver";
    const uint32_t before = crc_of(tmp / "disk.bin");
    Progress progress{};
    // The first target is a file on the mounted partition. The second lies on another file system,
    // but is the storage behind the loop device.
    for (const std::filesystem::path& target : {tmp / "mnt/backup.img", tmp / "disk.bin"}) {
        Error e = test::catch_error([&] { read_disk_to_image(loop->number(), test::u16(target), progress); });
        EXPECT_EQ(e.code, -3) << target;
        EXPECT_EQ(e.message, u"The image file cannot be saved on the disk that is being read.");
    }
    // Checked while the partition is mounted, since the path leads into its file system only until
    // then.
    EXPECT_FALSE(std::filesystem::exists(tmp / "mnt/backup.img"));
    mount.reset();
    // Opening disk.bin as a new image would have emptied it, and the checksum would show that.
    EXPECT_EQ(crc_of(tmp / "disk.bin"), before);
}

TEST_F(LoopDiskTest, ACancelledBackupLeavesNoImage) {
    QVX_REQUIRE_LOOP_DEVICES();
    ASSERT_TRUE(attach());
    test::RunningClock clock;
    test::Recorder recorder;
    // The answer turns to 1 once some bytes are done, so the cancel arrives when copying has begun
    // and not before it.
    recorder.answer = [](const test::Recorder::Call& call) { return call.done > 0 ? 1 : 0; };
    Progress progress = recorder.progress();
    EXPECT_EQ(test::catch_error([&] { read_disk_to_image(loop->number(), tmp.u16("backup.img"), progress); }).code,
              -2);
    EXPECT_FALSE(std::filesystem::exists(tmp / "backup.img"));
}

}  // namespace
}  // namespace qvx
