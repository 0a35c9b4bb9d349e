// Sticks made on loop devices, from an xorriso image and from an edited
// project, checked by the file systems' own checkers, sfdisk and sgdisk,
// and read back (mtools for FAT32, the file system's FUSE program
// otherwise) byte for byte; cancels, failing writes and a disk held by
// someone else when the maker takes it back.
#include "engine/core/error.h"
#include "engine/core/image_project.h"
#include "engine/core/text.h"
#include "engine/devices/boot_code.h"
#include "engine/devices/raw_disk_io.h"
#include "engine/devices/usb_maker.h"
#include "engine/devices/usb_mount.h"
#include "engine/platform/os_block.h"
#include "engine/platform/os_file.h"

#include "tests/support/catch_error.h"
#include "tests/support/fat32_checks.h"
#include "tests/support/iso_maker.h"
#include "tests/support/log_capture.h"
#include "tests/support/loop_device.h"
#include "tests/support/peer_tools.h"
#include "tests/support/progress_recorder.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <sstream>

namespace qvx {
namespace {

// Each test here builds a source tree and an ISO in a temporary folder, puts a file-backed loop
// device in place of a stick, and has make_bootable_usb write an image project to it. The result
// is judged from outside the maker: through the partition node with other programs, and through
// the backing file for raw sectors. Expected content is read from the same tree on disk that went
// into the image, so an edited project needs the same edits in expected_tree. A test must call
// attach before anything that names the device or its partition. Progress callbacks serve both as
// a record of the statuses and as the hook for cancelling or interfering halfway.
constexpr int64_t kMiB = int64_t{1} << 20;
namespace fs = std::filesystem;

// Relative path -> content of every file below the folder ("/" for folders).
std::map<std::string, std::vector<uint8_t>> tree_of(const fs::path& folder) {
    // The slash that ends folder keys keeps an empty folder in the comparison and makes a folder
    // differ from an empty file of the same name.
    std::map<std::string, std::vector<uint8_t>> tree;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        std::string rel = fs::relative(it->path(), folder).string();
        if (it->is_directory()) {
            tree[rel + "/"] = {};
        } else {
            tree[rel] = test::read_file(it->path());
        }
    }
    return tree;
}

// The EFI folder keeps the maker from logging its note about UEFI, the accented name exercises
// long Unicode names, and the 5,000,003 bytes of big.bin end in the middle of a sector for either
// sector size. BOOTX64.EFI is only a byte pattern, since nothing is booted.
void make_source_tree(const fs::path& folder) {
    test::make_sample_tree(folder);
    fs::create_directories(folder / "EFI" / "BOOT");
    test::write_file(folder / "EFI" / "BOOT" / "BOOTX64.EFI", test::pattern_bytes(70000, 9));
    test::write_file(folder / "Tệp tiếng Việt.txt", std::string("xin chào\n"));
    test::write_file(folder / "big.bin", test::pattern_bytes(5 * 1000 * 1000 + 3, 4));
}

// One parameter set of the stick test. The four fields together must be unique, because the test's
// name is built from them.
struct StickCase {
    PartitionScheme scheme;
    UsbFileSystem fs;
    uint32_t sector_size;
    bool edited;  // the project edited after it was opened
    // The name becomes part of the gtest test name, so it may hold only letters, digits and
    // underscores and must differ between cases; gtest refuses duplicates.
    std::string name() const {
        return std::string(scheme == PartitionScheme::Gpt ? "Gpt_" : "Mbr_") + wide_to_utf8(file_system_name(fs)) +
               "_" + std::to_string(sector_size) + (edited ? "_Edited" : "_FromTheImage");
    }
};

// gtest finds this by argument lookup and prints the case name in failures instead of the raw
// bytes of the struct.
void PrintTo(const StickCase& c, std::ostream* out) { *out << c.name(); }

// The smallest stick of every case: FAT32 on 4 KiB sectors needs 65,525
// clusters of at least a sector each.
int64_t stick_size(const StickCase& c) {
    // 65,525 clusters of 4,096 bytes are 268,390,400 bytes, just under 256 MiB, so 160 MiB cannot
    // hold such a volume, while 300 MiB also leaves room for the FATs and the partition's margins.
    // With 512-byte sectors the same count needs only about 32 MiB.
    return c.fs == UsbFileSystem::Fat32 && c.sector_size == 4096 ? 300 * kMiB : 160 * kMiB;
}

class UsbMakerTest : public test::TempDirTest {
protected:
    void SetUp() override {
        QVX_REQUIRE_LOOP_DEVICES();
        for (const char* tool : {"xorriso", "sfdisk", "sgdisk", "fsck.exfat", "ntfsfix", "fsck.fat", "mcopy"})
            QVX_REQUIRE_TOOL(tool);
        // mtools turns long names into the locale's characters.
        setenv("LC_ALL", "C.UTF-8", 1);
        // The tree stays on disk after the image is made from it, because expected_tree reads it
        // again for the comparison.
        make_source_tree(tmp / "tree");
        ASSERT_TRUE(test::make_plain_iso(tmp / "tree", tmp / "source.iso"));
    }

    // A loop device over a file of the size whose first sectors hold an
    // old table's bytes, which the maker must wipe.
    void attach(int64_t size, uint32_t sector_size) {
        // The 4,096 old bytes fill one 4 KiB sector or eight of 512 bytes. Growing the file
        // afterwards adds zeros, so the old bytes stand only at the start of the disk.
        const fs::path file = tmp / "stick.img";
        test::write_file(file, std::vector<uint8_t>(4096, 0xEE));
        fs::resize_file(file, static_cast<uintmax_t>(size));
        // The device is opened over the file only once the file has its final size, because a loop
        // device takes its capacity from the file when it is set up.
        loop.emplace(file, sector_size);
        ASSERT_TRUE(loop->ok()) << loop->error();
    }

    // The project as the image opens, or edited: files added from disk,
    // a folder made and an item renamed.
    void open_project(ImageProject& p, bool edited) {
        Progress quiet{};
        p.open_image(test::u16(tmp / "source.iso"), quiet);
        if (!edited) return;
        test::write_file(tmp / "added.bin", test::pattern_bytes(123457, 11));
        // Folder 1 is the root of the project, as expected_tree shows by looking for the new
        // folder at the top level.
        int32_t folder = p.new_folder(1, u"added folder");
        p.add_path(folder, tmp.u16("added.bin"), false);
        // Renaming an item that came from the image covers a file whose data still lies in the ISO
        // but whose name does not; added.bin covers the opposite, data that comes from disk.
        p.rename(p.find_path(u"\\readme.txt"), u"README-renamed.txt");
    }

    // What the stick must hold for the project.
    std::map<std::string, std::vector<uint8_t>> expected_tree(bool edited) {
        // With edited set, open_project must have run first, since it is what writes added.bin.
        // Each edit made there has its counterpart here.
        auto tree = tree_of(tmp / "tree");
        if (edited) {
            tree["added folder/"] = {};
            tree["added folder/added.bin"] = test::read_file(tmp / "added.bin");
            // The content is copied before the old key goes. After an erase, the subscript would
            // quietly create an empty entry and the test would expect an empty file.
            tree["README-renamed.txt"] = tree["readme.txt"];
            tree.erase("readme.txt");
        }
        return tree;
    }

    // The label is nine characters long, within the eleven that exFAT labels are held to, so one
    // label serves all three file systems.
    static UsbOptions options_for(PartitionScheme scheme, UsbFileSystem fs) {
        UsbOptions options;
        options.scheme = scheme;
        options.file_system = fs;
        options.bios_boot_code = true;
        options.label = u"QVX STICK";
        return options;
    }

    // Loop device names end in a digit, so the kernel puts a "p" before the partition number:
    // /dev/loop3 gives /dev/loop3p1.
    std::string partition() const { return loop->device() + "p1"; }

    // The first 512 bytes of the stick's partition, read from its file.
    std::vector<uint8_t> partition_head() {
        // The partition starts 1 MiB into the disk for both sector sizes, which check_table
        // verifies, so its first bytes stand at offset 1,048,576 of the backing file. The file
        // must already be longer than that, as attach makes it.
        std::vector<uint8_t> bytes = test::read_file(tmp / "stick.img");
        return std::vector<uint8_t>(bytes.begin() + kMiB, bytes.begin() + kMiB + 512);
    }

    // The child count covers the whole test process, so call this only when no helper started by
    // the test itself is still running.
    void expect_nothing_left() {
        EXPECT_FALSE(test::is_mounted(partition()));
        EXPECT_EQ(test::children_of_this_process(), 0);
    }

    // Empty until attach is called. As a member of the derived fixture it is destroyed before the
    // members of the base fixture, so the device goes before the temporary folder with its backing
    // file.
    std::optional<test::LoopDevice> loop;
};

class UsbStick : public UsbMakerTest, public ::testing::WithParamInterface<StickCase> {
protected:
    // Compares the table with what other partitioning programs read from the device. The disk size
    // has to be the one given to attach, since the expected length is worked out from it.
    void check_table(const StickCase& c, int64_t disk_size) {
        test::ToolRun sf = test::run_tool("sfdisk", {"--json", loop->device()});
        ASSERT_EQ(sf.exit_code, 0) << sf.output;
        // Blanks and line breaks are dropped so that the searches below do not depend on how
        // sfdisk lays out its JSON.
        std::string compact;
        for (char ch : sf.output)
            if (ch != ' ' && ch != '\n') compact += ch;
        // One MiB is kept free before the partition, and with GPT another one at the end for the
        // backup table; the rest is rounded down to whole MiB. A 160 MiB disk gives 159 MiB with
        // MBR, or 325,632 sectors of 512 bytes, and 158 MiB with GPT, or 40,448 sectors of 4,096
        // bytes.
        const int64_t length = (disk_size - (c.scheme == PartitionScheme::Gpt ? 2 : 1) * kMiB) / kMiB * kMiB;
        // sfdisk counts in the device's own sectors, so the same 1 MiB start reads as 2048 with
        // 512-byte sectors and as 256 with 4 KiB ones.
        EXPECT_NE(compact.find("\"start\":" + std::to_string(kMiB / c.sector_size)), std::string::npos) << sf.output;
        EXPECT_NE(compact.find("\"size\":" + std::to_string(length / c.sector_size)), std::string::npos) << sf.output;
        if (c.scheme == PartitionScheme::Mbr) {
            // NTFS and exFAT share type 7, so the table cannot tell them apart; check_file_system
            // does that with each one's own checker.
            const char* type = c.fs == UsbFileSystem::Fat32 ? "\"type\":\"c\"" : "\"type\":\"7\"";
            EXPECT_NE(compact.find(type), std::string::npos) << sf.output;
            EXPECT_NE(compact.find("\"bootable\":true"), std::string::npos) << sf.output;
        } else {
            // The verdict is taken from the printed text, not from the exit code.
            test::ToolRun v = test::run_tool("sgdisk", {"-v", loop->device()});
            EXPECT_NE(v.output.find("No problems found"), std::string::npos) << v.output;
            test::ToolRun i = test::run_tool("sgdisk", {"-i", "1", loop->device()});
            // This is the basic data type of GPT. It is expected for all three file systems, so
            // unlike the MBR type it does not depend on the case.
            EXPECT_NE(i.output.find("EBD0A0A2-B9E5-4433-87C0-68B6B72699C7"), std::string::npos) << i.output;
            EXPECT_NE(i.output.find("Partition name: 'Quorvantilexis'"), std::string::npos) << i.output;
        }
    }

    // The partition must be unmounted by now, because the checkers read the block device directly.
    // The -n option keeps them from repairing anything, so a damaged volume shows up as a failure
    // and is not mended before read_back.
    void check_file_system(UsbFileSystem fs) {
        const std::string node = partition();
        if (fs == UsbFileSystem::Fat32) {
            EXPECT_TRUE(test::fsck_fat_clean(node));
            EXPECT_EQ(test::mlabel_of(node), "QVX STICK");
            return;
        }
        test::ToolRun check = fs == UsbFileSystem::Exfat ? test::run_tool("fsck.exfat", {"-n", node})
                                                          : test::run_tool("ntfsfix", {"-n", node});
        EXPECT_EQ(check.exit_code, 0) << check.output;
        test::ToolRun label = fs == UsbFileSystem::Exfat ? test::run_tool("tune.exfat", {"-l", node})
                                                          : test::run_tool("ntfslabel", {node});
        // The two label programs are not among the tools SetUp requires. A negative exit code
        // therefore skips the label check instead of failing the test.
        if (label.exit_code >= 0) {
            EXPECT_NE(label.output.find("QVX STICK"), std::string::npos) << label.output;
        }
    }

    // Every path as mdir lists the volume ("sub/" for a folder).
    std::set<std::string> fat32_listing() {
        // Lists names without copying anything, which gives a second view of the volume beside
        // mcopy. A line such as "::/EFI/BOOT/" becomes "EFI/BOOT/", the same form as the keys of
        // tree_of.
        test::ToolRun run = test::run_mtools("mdir", partition(), {"-/", "-b", "::/"});
        EXPECT_EQ(run.exit_code, 0) << run.output;
        std::set<std::string> paths;
        std::istringstream lines(run.output);
        for (std::string line; std::getline(lines, line);) {
            // mtools' complaints about the device's geometry end in no line
            // break, so one may stand before a path.
            if (const size_t at = line.find("::/"); at != std::string::npos) paths.insert(line.substr(at + 3));
        }
        return paths;
    }

    // FAT32 is copied out with mcopy and needs no mount; the other two are read through a private
    // mount. Both ways end in tree_of, so the result compares directly with expected_tree.
    std::map<std::string, std::vector<uint8_t>> read_back(UsbFileSystem fs) {
        if (fs == UsbFileSystem::Fat32) {
            const fs::path out = tmp / "out";
            fs::create_directories(out);
            test::ToolRun run = test::run_mtools("mcopy", partition(), {"-s", "-n", "::*", out.string() + "/"});
            EXPECT_EQ(run.exit_code, 0) << run.output;
            return tree_of(out);
        }
        PrivateMount m = PrivateMount::mount(utf8_to_wide(partition()), fs);
        // tree_of loads every file into memory, so the result outlives the mount, whose folder is
        // gone after close.
        auto tree = tree_of(wide_to_utf8(m.folder()));
        m.close();
        return tree;
    }
};

// The leftovers are checked first, before read_back makes a mount of its own. The raw sector is
// read from the backing file at the end.
TEST_P(UsbStick, PassesTheCheckersAndHoldsTheProject) {
    const StickCase c = GetParam();
    const int64_t size = stick_size(c);
    attach(size, c.sector_size);
    ImageProject project;
    open_project(project, c.edited);
    // The capture and the recorder have to exist before the maker runs, because both only collect
    // what happens during the call.
    test::LogCapture log;
    test::Recorder recorder;
    Progress progress = recorder.progress();
    make_bootable_usb(loop->number(), project, options_for(c.scheme, c.fs), progress);

    expect_nothing_left();
    check_table(c, size);
    check_file_system(c.fs);
    const auto expected = expected_tree(c.edited);
    EXPECT_EQ(read_back(c.fs), expected);
    // mcopy and mdir are compared with the same expectation, so a name that one of them glosses
    // over still has to pass the other.
    if (c.fs == UsbFileSystem::Fat32) {
        std::set<std::string> paths;
        for (const auto& entry : expected) paths.insert(entry.first);
        EXPECT_EQ(fat32_listing(), paths);
    }

    std::vector<std::u16string> statuses;
    // Calls without text do not change the status line, so they are left out before the first and
    // last statuses are looked at.
    for (const test::Recorder::Call& call : recorder.calls)
        if (!call.text.empty()) statuses.push_back(call.text);
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.front(), u"Preparing disk " + utf8_to_wide(std::to_string(loop->number())) + u"...");
    // The status counts files only; keys that end in a slash are folders and are not counted.
    const auto files =
        std::count_if(expected.begin(), expected.end(), [](const auto& e) { return !e.first.ends_with("/"); });
    const std::u16string copying = u"Copying " + utf8_to_wide(std::to_string(files)) + u" files (";
    // The byte total between the brackets is left open on purpose, and only the text around it is
    // pinned to the file count and the partition.
    EXPECT_TRUE(std::any_of(statuses.begin(), statuses.end(), [&](const auto& s) {
        return s.starts_with(copying) && s.ends_with(u") to " + utf8_to_wide(partition()) + u" ...");
    }));
    EXPECT_EQ(statuses.back(), u"Flushing...");

    std::vector<uint8_t> sector0 = test::read_file(tmp / "stick.img");
    sector0.resize(512);
    if (c.scheme == PartitionScheme::Mbr) {
        // Only the boot program's own bytes are compared, since the partition entries that follow
        // in the same sector differ with the size and file system.
        EXPECT_EQ(std::vector<uint8_t>(sector0.begin(), sector0.begin() + kBootProgramSize),
                  std::vector<uint8_t>(kBootProgram, kBootProgram + kBootProgramSize));
        EXPECT_TRUE(log.contains(u"Installed standard MBR bootstrap code."));
    } else {
        // GPT keeps the protective MBR's empty boot code.
        EXPECT_EQ(std::vector<uint8_t>(sector0.begin(), sector0.begin() + 440), std::vector<uint8_t>(440, 0));
        EXPECT_FALSE(log.contains(u"Installed standard MBR bootstrap code."));
    }
    // The source tree has an EFI\BOOT folder and no bootsect.exe, so neither message has a reason
    // to appear.
    EXPECT_FALSE(log.contains(u"Note: the image has no \\EFI\\BOOT folder"));
    EXPECT_FALSE(log.contains(u"bootsect.exe"));
}

std::vector<StickCase> every_stick() {
    std::vector<StickCase> cases;
    for (PartitionScheme scheme : {PartitionScheme::Mbr, PartitionScheme::Gpt})
        for (UsbFileSystem fs : {UsbFileSystem::Fat32, UsbFileSystem::Ntfs, UsbFileSystem::Exfat})
            for (uint32_t sector : {512u, 4096u}) {
                // The last field alternates so that every file system gets both kinds of project
                // without doubling the runs: MBR with 512-byte sectors and GPT with 4 KiB sectors
                // are edited, the two other pairs come straight from the image. The loops give
                // twelve cases.
                cases.push_back({scheme, fs, sector, (sector == 4096) == (scheme == PartitionScheme::Gpt)});
            }
    // Both kinds of project on the file system that is ours alone.
    cases.push_back({PartitionScheme::Mbr, UsbFileSystem::Fat32, 512, false});
    // The two added cases repeat FAT32 combinations the loops made as edited ones, now unedited,
    // so all fourteen names stay different.
    cases.push_back({PartitionScheme::Gpt, UsbFileSystem::Fat32, 4096, false});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Sticks, UsbStick, ::testing::ValuesIn(every_stick()),
                         [](const auto& info) { return info.param.name(); });

TEST_F(UsbMakerTest, TheImagesBootsectIsNeverRunAndTheLogSaysWhatTheStickLacks) {
    // A program that would leave a mark if anything ran it.
    const fs::path mark = tmp / "bootsect ran";
    // The image of this project has a boot folder with a bootsect.exe but no EFI folder, which are
    // the two conditions the log lines below depend on.
    fs::create_directories(tmp / "windows" / "boot");
    test::write_file(tmp / "windows" / "boot" / "bootsect.exe", "#!/bin/sh\ntouch '" + mark.string() + "'\n");
    // The script is made executable, so a missing mark means that nobody started it and not that
    // the system refused to.
    fs::permissions(tmp / "windows" / "boot" / "bootsect.exe", fs::perms::owner_all);
    test::write_file(tmp / "windows" / "setup.txt", std::string("no EFI folder here\n"));
    ImageProject project;
    project.label = u"my project";
    for (const char* name : {"boot", "setup.txt"}) project.add_path(1, test::u16(tmp / "windows" / name), false);
    attach(160 * kMiB, 512);
    UsbOptions options = options_for(PartitionScheme::Mbr, UsbFileSystem::Fat32);
    // A label of blanks counts as none. The maker then falls back to the project's label, and
    // FAT32 stores it in capitals: "my project" is read back as "MY PROJECT".
    options.label = u"   ";
    test::LogCapture log;
    Progress quiet{};
    make_bootable_usb(loop->number(), project, options, quiet);

    EXPECT_TRUE(log.contains(
        u"Warning: could not run bootsect.exe; installing standard MBR bootstrap code fallback..."));
    EXPECT_TRUE(log.contains(u"Installed standard MBR bootstrap code."));
    EXPECT_TRUE(log.contains(u"Note: the image has no \\EFI\\BOOT folder, so it will not boot in UEFI mode."));
    // The warning alone would not prove that the program was left alone; the missing mark file
    // does.
    EXPECT_FALSE(fs::exists(mark));
    EXPECT_TRUE(test::fsck_fat_clean(partition()));
    EXPECT_EQ(test::mlabel_of(partition()), "MY PROJECT");
    const std::vector<uint8_t> disk = test::read_file(tmp / "stick.img");
    EXPECT_TRUE(std::equal(kBootProgram, kBootProgram + kBootProgramSize, disk.begin()));
}

TEST_F(UsbMakerTest, AMountedStickIsUnmountedBeforeItIsWritten) {
    QVX_REQUIRE_TOOL("mkfs.ext4");
    attach(160 * kMiB, 512);
    const std::string old = loop->add_partition(1, 2048, 65536);
    ASSERT_FALSE(old.empty());
    ASSERT_EQ(test::run_tool("mkfs.ext4", {"-q", "-F", old}).exit_code, 0);
    {
        // The mount object is still alive when the maker runs and when the mount point is checked,
        // so the unmounting seen there is the maker's work and not the destructor's.
        test::TestMount mount(old, tmp / "mnt", "ext4");
        ASSERT_TRUE(mount.ok()) << mount.error();
        ImageProject project;
        open_project(project, false);
        Progress quiet{};
        make_bootable_usb(loop->number(), project, options_for(PartitionScheme::Mbr, UsbFileSystem::Fat32), quiet);
        EXPECT_FALSE(test::is_mount_point(tmp / "mnt"));
    }
    EXPECT_TRUE(test::fsck_fat_clean(partition()));
}

TEST_F(UsbMakerTest, ACancelDuringTheCopyLeavesNoMountNoChildAndNoVolume) {
    attach(160 * kMiB, 512);
    ImageProject project;
    open_project(project, false);
    // All three runs share one device, so the second and third also start from a disk that a
    // cancelled run left behind.
    for (UsbFileSystem fs : {UsbFileSystem::Fat32, UsbFileSystem::Exfat, UsbFileSystem::Ntfs}) {
        SCOPED_TRACE(wide_to_utf8(file_system_name(fs)));
        test::Recorder recorder;
        // The backslash matters: it matches the status of a single file, not the earlier "Copying
        // N files" line, so the cancel comes when copying has begun. A nonzero answer cancels,
        // zero lets the work go on.
        recorder.answer = [](const test::Recorder::Call& call) { return call.text.starts_with(u"Copying \\") ? 1 : 0; };
        Progress progress = recorder.progress();
        Error e = test::catch_error(
            [&] { make_bootable_usb(loop->number(), project, options_for(PartitionScheme::Mbr, fs), progress); });
        // Code -2 stands for a cancel, as opposed to the -4 and -7 of the failures tested below.
        EXPECT_EQ(e.code, -2) << wide_to_utf8(e.message);
        expect_nothing_left();
        if (fs == UsbFileSystem::Fat32) {
            // The boot sector is cleared before the files and written last.
            EXPECT_EQ(partition_head(), std::vector<uint8_t>(512, 0));
            EXPECT_FALSE(test::fsck_fat_clean(partition()));
        }
    }
}

// Writes that reach the FAT32 volume's data area (past its FATs, before
// the wipe of the last MiB) fail as a disk that stops answering.
constexpr int64_t kFailFrom = 4 * kMiB;
// The end of the window is exclusive. A write that starts exactly here goes through again.
constexpr int64_t kFailTo = 100 * kMiB;

int failing_write_at(int fd, const void* buffer, size_t count, int64_t offset, size_t* written) {
    // Fails any write that overlaps the window even partly. One MiB written at 3.5 MiB ends at 4.5
    // MiB and fails, while the same write at 3 MiB ends exactly at the window's start and passes.
    if (offset < kFailTo && offset + static_cast<int64_t>(count) > kFailFrom) return EIO;
    return os::write_some_at(fd, buffer, count, offset, written);
}

TEST_F(UsbMakerTest, AWriteErrorDuringTheFat32CopyIsAnErrorAndLeavesNoVolume) {
    attach(160 * kMiB, 512);
    ImageProject project;
    open_project(project, false);
    // Only writing is replaced; reading and flushing stay real. The table is installed by address,
    // so it must stay alive until set_disk_io(nullptr) below.
    const DiskIo failing{os::read_some_at, failing_write_at, os::flush_device};
    set_disk_io(&failing);
    Progress quiet{};
    Error e = test::catch_error([&] {
        make_bootable_usb(loop->number(), project, options_for(PartitionScheme::Mbr, UsbFileSystem::Fat32), quiet);
    });
    // The real disk access returns before any check, so a failed expectation cannot leave later
    // tests with the failing one. catch_error takes in the Error, which is why this line is
    // reached.
    set_disk_io(nullptr);
    EXPECT_EQ(e.code, -4) << wide_to_utf8(e.message);
    // The prefix shows that the write of file data failed and not an earlier step such as the
    // table or the FATs.
    EXPECT_TRUE(e.message.starts_with(u"FAT32 data")) << wide_to_utf8(e.message);
    EXPECT_EQ(partition_head(), std::vector<uint8_t>(512, 0));
    expect_nothing_left();
}

TEST_F(UsbMakerTest, AProgramThatOpensTheStickWhileItIsLetGoIsFoundWhenItIsTakenBack) {
    attach(160 * kMiB, 512);
    ImageProject project;
    open_project(project, false);
    int held = -1;
    test::Recorder recorder;
    recorder.answer = [&](const test::Recorder::Call& call) {
        // The device is opened once, at the first file's status, and the descriptor is kept.
        // Opening it for reading is enough to be in the way, and answering 0 lets the copy run on
        // to the point where the maker wants the disk back.
        if (held < 0 && call.text.starts_with(u"Copying \\"))
            os::open_block_device(loop->device().c_str(), os::kBlockRead, &held);
        return 0;
    };
    Progress progress = recorder.progress();
    Error e = test::catch_error([&] {
        make_bootable_usb(loop->number(), project, options_for(PartitionScheme::Mbr, UsbFileSystem::Exfat), progress);
    });
    // Without this check, a hook that never fired would leave the error below with some other
    // cause.
    ASSERT_GE(held, 0);
    os::close_fd(held);
    EXPECT_EQ(e.code, -7) << wide_to_utf8(e.message);
    EXPECT_NE(e.message.find(u"The disk is open in another program"), std::u16string::npos) << wide_to_utf8(e.message);
    expect_nothing_left();
}

}  // namespace
}  // namespace qvx
