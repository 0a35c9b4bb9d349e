// The new partition on loop devices: the kernel taking our table, the file
// system tools, and the private mount with its FUSE helper, cleaned up on
// every path.
#include "engine/core/disk_file.h"
#include "engine/core/error.h"
#include "engine/core/paths.h"
#include "engine/core/process.h"
#include "engine/core/text.h"
#include "engine/devices/partition_table.h"
#include "engine/devices/partition_table_kernel.h"
#include "engine/devices/usb_mount.h"
#include "engine/devices/usb_tools.h"

#include "tests/support/catch_error.h"
#include "tests/support/loop_device.h"
#include "tests/support/peer_tools.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <unistd.h>

namespace qvx {
namespace {

// Takes a new partition through its life step by step: a table written into a disk file, the
// partition node the kernel makes from it, formatting, a private mount, and the unmount.
// make_partition does the first two steps and returns the node, which format and PrivateMount then
// use. Tests that go through several cases drop the loop device at the end of each pass, so the
// next disk file is not written under a live device. The UsbTools tests at the end need no device
// and check only argument lists, labels and number mapping.
constexpr int64_t kMiB = int64_t{1} << 20;


class UsbPartition : public test::TempDirTest {
protected:
    void SetUp() override { QVX_REQUIRE_LOOP_DEVICES(); }

    // A disk file with our MBR table, on a loop device without partition
    // scanning (as every loop device here); the kernel gets the partition.
    std::u16string make_partition(uint32_t sector_size, int64_t disk_size = 96 * kMiB) {
        // Builds the whole chain from table to partition node and leaves the plan in plan_ and the
        // device in loop_ for the test to use. Callers look at HasFailure afterwards, because a
        // failure in here does not stop them.
        TableRequest r;
        r.disk_size = disk_size;
        r.sector_size = sector_size;
        r.partition = plan_partition(disk_size, sector_size, PartitionScheme::Mbr);
        r.mbr_type = 0x07;
        r.ids = new_table_ids();
        TableBytes t = build_partition_table(r);
        plan_ = r.partition;
        {
            DiskFile f = DiskFile::create(test::u16(tmp / "disk.img"));
            // Only the head of the table is written; an MBR has no backup at the end of the disk.
            // The inner block closes the file before the loop device is set up over it.
            f.set_size(disk_size);
            f.write(t.head.data(), t.head.size());
        }
        loop_ = std::make_unique<test::LoopDevice>(tmp / "disk.img", sector_size);
        // An ASSERT cannot be used in a function that returns a value, so the failure is only
        // recorded here.
        if (!loop_->ok()) ADD_FAILURE() << loop_->error();
        DiskFile disk = DiskFile::open_read(utf8_to_wide(loop_->device()));
        return sync_kernel_partition(disk.native_handle(), plan_);
    }

    // Kept beyond make_partition so that tests can compare sizes with it and ask for the same
    // partition again.
    PartitionPlan plan_;
    // Declared in the derived fixture, so the device is let go before the base fixture's members
    // are destroyed.
    std::unique_ptr<test::LoopDevice> loop_;
};

TEST_F(UsbPartition, TheKernelGetsOurPartition) {
    for (uint32_t sector_size : {512u, 4096u}) {
        std::u16string node = make_partition(sector_size);
        ASSERT_FALSE(HasFailure());
        EXPECT_EQ(wide_to_utf8(node), loop_->device() + "p1");
        // The node's size comes from the kernel, so this compares the kernel's partition with the
        // plan and not the plan with itself.
        EXPECT_EQ(DiskFile::open_read(node).size(), plan_.length);
        // A second call finds it as it should be and leaves it.
        DiskFile disk = DiskFile::open_read(utf8_to_wide(loop_->device()));
        EXPECT_EQ(sync_kernel_partition(disk.native_handle(), plan_), node);
        // A stale partition of another size is replaced.
        PartitionPlan other = plan_;
        // Shorter rather than longer by 1 MiB, so the changed partition still lies inside the
        // disk. The path stays the same, and only the size shows that it was replaced.
        other.length -= kMiB;
        EXPECT_EQ(sync_kernel_partition(disk.native_handle(), other), node);
        EXPECT_EQ(DiskFile::open_read(node).size(), other.length);
        // One held open cannot be replaced: an error, not a silent pass.
        DiskFile held = DiskFile::open_read(node);
        // Asking for plan_ again means removing the shorter partition first, and the open handle
        // prevents that. Code -7 is the one for something in use.
        Error e = test::catch_error([&] { sync_kernel_partition(disk.native_handle(), plan_); });
        EXPECT_EQ(e.code, -7);
        EXPECT_TRUE(e.message.starts_with(u"The system did not mount the new partition.")) << wide_to_utf8(e.message);
        // The partition, then the disk, then the loop device are let go in this order, so that
        // nothing holds the device when the next sector size sets up its own.
        held.close();
        disk.close();
        loop_.reset();
    }
}

// The checker's options are kept apart from the node, which is appended only when the partition
// exists.
struct FileSystemCase {
    UsbFileSystem fs;
    const char* checker;
    std::vector<std::string> check_args;
};

// FAT32 is absent because only these two are formatted and mounted by outside programs here.
std::vector<FileSystemCase> file_systems() {
    return {{UsbFileSystem::Exfat, "fsck.exfat", {"-n"}}, {UsbFileSystem::Ntfs, "ntfsfix", {"-n"}}};
}

// Stops at the first failed step, but only leaves this function, so a caller that needs a
// formatted partition should check HasFailure.
void format(UsbFileSystem fs, const std::u16string& node, const std::u16string& label, uint32_t sector_size) {
    std::u16string output;
    const bool ntfs = fs == UsbFileSystem::Ntfs;
    std::u16string tool = find_usb_tool(ntfs ? UsbTool::MkfsNtfs : UsbTool::MkfsExfat);
    ASSERT_FALSE(tool.empty());
    // mkfs for NTFS is also told where the partition starts, 1 MiB into the disk, and the sector
    // size; exFAT needs only the node and the label.
    auto args = ntfs ? mkfs_ntfs_args(node, label, kMiB, sector_size) : mkfs_exfat_args(node, label);
    ASSERT_EQ(run_process(tool, args, output, 600000), 0u) << wide_to_utf8(output);
}

TEST_F(UsbPartition, MountWriteUnmountAndCheck) {
    for (const FileSystemCase& c : file_systems()) {
        QVX_REQUIRE_TOOL(c.checker);
        for (uint32_t sector_size : {512u, 4096u}) {
            SCOPED_TRACE(std::string(wide_to_utf8(file_system_name(c.fs))) + " at " + std::to_string(sector_size));
            std::u16string node = make_partition(sector_size);
            ASSERT_FALSE(HasFailure());
            format(c.fs, node, u"QVX LABEL", sector_size);
            ASSERT_FALSE(HasFailure());
            {
                PrivateMount m = PrivateMount::mount(node, c.fs);
                EXPECT_TRUE(test::is_mounted(wide_to_utf8(node)));
                DiskFile f = DiskFile::create(path_join(m.folder(), u"hello.txt"));
                f.write("hello", 5);
                // The file is closed before the mount, since an open file keeps the mount busy.
                f.close();
                m.close();
                // The object still knows its folder after close, which lets the test check that
                // the folder itself was removed.
                EXPECT_FALSE(std::filesystem::exists(wide_to_utf8(m.folder())));
            }
            EXPECT_FALSE(test::is_mounted(wide_to_utf8(node)));
            EXPECT_EQ(test::children_of_this_process(), 0);
            std::vector<std::string> args = c.check_args;
            args.push_back(wide_to_utf8(node));
            // The checker runs after the unmount, when the written data has reached the device and
            // nothing else uses it.
            test::ToolRun check = test::run_tool(c.checker, args);
            EXPECT_EQ(check.exit_code, 0) << check.output;
            loop_.reset();
        }
    }
}

// The path of a failure or a cancel: the mount goes away without close().
TEST_F(UsbPartition, DroppedMountLeavesNothing) {
    for (const FileSystemCase& c : file_systems()) {
        std::u16string node = make_partition(512);
        ASSERT_FALSE(HasFailure());
        // An empty label leaves the label option out altogether, as the argument test below shows.
        format(c.fs, node, u"", 512);
        std::u16string folder;
        {
            // The order of declaration decides the test. Locals die in reverse, so f goes first,
            // then m, then held. For NTFS the file is closed before the mount is dropped; for
            // exFAT it was moved into held and is still open while the destructor of m runs.
            DiskFile held;
            PrivateMount m = PrivateMount::mount(node, c.fs);
            // Copied out of the block, because m no longer exists when the folder is looked for.
            folder = m.folder();
            DiskFile f = DiskFile::create(path_join(folder, u"written.bin"));
            f.write("x", 1);
            // A file still open keeps the mount busy past every retry: the
            // helper is ended and the mount taken out all the same.
            if (c.fs == UsbFileSystem::Exfat) held = std::move(f);
        }
        EXPECT_FALSE(test::is_mounted(wide_to_utf8(node)));
        EXPECT_EQ(test::children_of_this_process(), 0);
        EXPECT_FALSE(std::filesystem::exists(wide_to_utf8(folder)));
        loop_.reset();
    }
}

TEST_F(UsbPartition, AHelperThatCannotMountIsAnError) {
    std::u16string node = make_partition(512);
    ASSERT_FALSE(HasFailure());
    // One unformatted partition serves both file systems, as a mount that fails writes nothing to
    // it.
    for (const FileSystemCase& c : file_systems()) {
        // Nothing formatted: the helper finds no file system and ends.
        Error e = test::catch_error([&] { PrivateMount::mount(node, c.fs); });
        EXPECT_EQ(e.code, -4);
        EXPECT_TRUE(e.message.starts_with(u"Cannot mount the new partition.")) << wide_to_utf8(e.message);
        EXPECT_FALSE(test::is_mounted(wide_to_utf8(node)));
        EXPECT_EQ(test::children_of_this_process(), 0);
    }
}

TEST(UsbTools, ArgumentVectors) {
    // The value after -p is the partition's start in sectors: 1 MiB is 2048 sectors of 512 bytes
    // and, in the next case, 256 of 4,096.
    EXPECT_EQ(mkfs_ntfs_args(u"/dev/sdb1", u"MY USB", kMiB, 512),
              (std::vector<std::u16string>{u"-Q", u"-L", u"MY USB", u"-p", u"2048", u"-s", u"512", u"-H", u"255",
                                           u"-S", u"63", u"/dev/sdb1"}));
    EXPECT_EQ(mkfs_ntfs_args(u"/dev/sdb1", u"", kMiB, 4096),
              (std::vector<std::u16string>{u"-Q", u"-p", u"256", u"-s", u"4096", u"-H", u"255", u"-S", u"63",
                                           u"/dev/sdb1"}));
    // A label that looks like an option stays a separate argument right after -L, so the tool
    // reads it as the label's text.
    EXPECT_EQ(mkfs_exfat_args(u"/dev/sdb1", u"-x"), (std::vector<std::u16string>{u"-L", u"-x", u"/dev/sdb1"}));
    EXPECT_EQ(mkfs_exfat_args(u"/dev/sdb1", u""), (std::vector<std::u16string>{u"/dev/sdb1"}));
}

TEST(UsbTools, Labels) {
    // A code of 0 means that the label is accepted and must come out as out; any other value is
    // the expected error, and out is not looked at.
    struct Case {
        UsbFileSystem fs;
        std::u16string in, out;
        int32_t code;
    } cases[] = {
        {UsbFileSystem::Ntfs, u"My \"USB\"", u"My USB", 0},
        {UsbFileSystem::Ntfs, std::u16string(40, u'a'), std::u16string(32, u'a'), 0},
        {UsbFileSystem::Exfat, u"ABCDEFGHIJK", u"ABCDEFGHIJK", 0},
        {UsbFileSystem::Exfat, u"\"ABCDEFGHIJK\"", u"ABCDEFGHIJK", 0},
        {UsbFileSystem::Exfat, u"Nhãn tiếng Việt", u"", -3},
        {UsbFileSystem::Exfat, u"ABCDEFGHIJKL", u"", -3},
    };
    // Quotes are dropped before the length is checked: the quoted exFAT label has 13 characters
    // and passes with the 11 that remain. NTFS labels are cut, 40 characters to 32, while an exFAT
    // label of 12 is refused.
    for (const Case& c : cases) {
        if (c.code == 0) {
            EXPECT_EQ(format_label(c.fs, c.in), c.out);
        } else {
            Error e = test::catch_error([&] { format_label(c.fs, c.in); });
            EXPECT_EQ(e.code, c.code);
            // The message has to name the limit of 11 characters, so the user learns how short the
            // label must be.
            EXPECT_NE(e.message.find(u"11"), std::u16string::npos);
        }
    }
}

TEST(UsbTools, FileSystemValues) {
    EXPECT_EQ(usb_file_system(0), UsbFileSystem::Fat32);
    EXPECT_EQ(usb_file_system(1), UsbFileSystem::Ntfs);
    EXPECT_EQ(usb_file_system(2), UsbFileSystem::Exfat);
    // A number outside the known ones is not an error but gives exFAT, the same as 2.
    EXPECT_EQ(usb_file_system(-5), UsbFileSystem::Exfat);
}

}  // namespace
}  // namespace qvx
