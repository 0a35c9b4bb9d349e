// What the bootable USB maker refuses before the first byte of the disk
// changes: the plan's refusals on their own, the source disks on a fake
// system whose disks are plain files, and, as root, the whole table on a
// loop device whose file keeps its hash and whose mount stays.
#include "engine/core/crc32.h"
#include "engine/core/el_torito.h"
#include "engine/core/error.h"
#include "engine/core/image_project.h"
#include "engine/core/text.h"
#include "engine/devices/usb_maker.h"

#include "tests/support/catch_error.h"
#include "tests/support/fake_system.h"
#include "tests/support/iso_maker.h"
#include "tests/support/loop_device.h"
#include "tests/support/peer_tools.h"
#include "tests/support/print_u16.h"
#include "tests/support/project_tree.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>

namespace qvx {
namespace {

constexpr int64_t kMiB = int64_t{1} << 20;
constexpr int32_t kRoot = 1;
namespace fs = std::filesystem;

UsbOptions options_of(UsbFileSystem file_system, std::u16string label = u"") {
    UsbOptions o;
    o.file_system = file_system;
    o.label = std::move(label);
    return o;
}

void open_iso(ImageProject& project, const fs::path& iso) {
    Progress quiet{};
    project.open_image(test::u16(iso), quiet);
}

// A project of `count` one-byte files spread over folders of 5,000, as
// many as a FAT32 folder holds and more than fit its clusters together.
void add_tiny_files(ImageProject& project, int count) {
    int32_t folder = 0;
    for (int i = 0; i < count; ++i) {
        if (i % 5000 == 0) folder = test::add_item(project, kRoot, u"d" + utf8_to_wide(std::to_string(i)), true);
        test::add_item(project, folder, u"f" + utf8_to_wide(std::to_string(i)), false, 1);
    }
}

class UsbPlanRefusal : public test::TempDirTest {
protected:
    void SetUp() override {
        QVX_REQUIRE_TOOL("xorriso");
        test::make_sample_tree(tmp / "tree");
        ASSERT_TRUE(test::make_plain_iso(tmp / "tree", tmp / "source.iso"));
        open_iso(project, tmp / "source.iso");
    }

    ImageProject project;
};

TEST_F(UsbPlanRefusal, RefusalsComeBeforeTheDisk) {
    struct Case {
        const char* what;
        UsbFileSystem fs;
        std::u16string label;
        int64_t disk_size;
        int32_t code;
    } cases[] = {
        {"an exFAT label of 12 units", UsbFileSystem::Exfat, u"ABCDEFGHIJKL", 160 * kMiB, -3},
        {"a disk without 64 MiB of room", UsbFileSystem::Ntfs, u"", 64 * kMiB, -10},
        {"room for the files and 64 MiB", UsbFileSystem::Exfat, u"", 72 * kMiB, 0},
    };
    for (const Case& c : cases) {
        UsbOptions o = options_of(c.fs, c.label);
        if (c.code == 0) {
            try {
                plan_usb(project, o, c.disk_size, 512);
            } catch (const Error& e) {
                ADD_FAILURE() << c.what << ": " << wide_to_utf8(e.message);
            }
            continue;
        }
        Error e = test::catch_error([&] { plan_usb(project, o, c.disk_size, 512); });
        EXPECT_EQ(e.code, c.code) << c.what;
    }
    // Room on the disk for the bytes, but not in the file system once every
    // tiny file takes a 32 KiB cluster.
    ImageProject tiny;
    for (int i = 0; i < 9500; ++i) test::add_item(tiny, 1, u"f" + utf8_to_wide(std::to_string(i)), false, 1);
    UsbOptions exfat = options_of(UsbFileSystem::Exfat);
    EXPECT_NO_THROW(plan_usb(tiny, exfat, 400 * kMiB, 512));
    EXPECT_EQ(test::catch_error([&] { plan_usb(tiny, exfat, 300 * kMiB, 512); }).code, -10);
    // A name the stick cannot hold.
    ImageProject bad;
    open_iso(bad, tmp / "source.iso");
    bad.nodes[bad.find_path(u"\\docs")].name = u"a|b";
    EXPECT_EQ(test::catch_error([&] { plan_usb(bad, options_of(UsbFileSystem::Ntfs), 160 * kMiB, 512); }).code, -5);
}

TEST_F(UsbPlanRefusal, Fat32) {
    const UsbOptions fat32 = options_of(UsbFileSystem::Fat32, u"my stick");
    // The volume and the tree are laid out with the partition's length.
    const UsbPlan plan = plan_usb(project, fat32, 160 * kMiB, 512);
    EXPECT_EQ(plan.partition.length, 159 * kMiB);
    EXPECT_EQ(plan.fat32.total_sectors, 159 * kMiB / 512);
    EXPECT_EQ(std::string(plan.fat32.label.begin(), plan.fat32.label.end()), "MY STICK   ");
    EXPECT_EQ(plan.fat32_tree.file_count, plan.files);
    EXPECT_EQ(plan.fat32_tree.file_bytes, plan.bytes);

    // A file of 4 GiB, on a disk far too small for it: the limit is told first.
    ImageProject big;
    test::add_item(big, kRoot, u"small.bin", false, 10);
    const int32_t folder = test::add_item(big, kRoot, u"sources", true);
    test::add_item(big, folder, u"install.wim", false, 4294967296LL);
    Error e = test::catch_error([&] { plan_usb(big, fat32, 160 * kMiB, 512); });
    EXPECT_EQ(e.code, -10);
    EXPECT_EQ(e.message, u"FAT32 cannot store files of 4 GB or more: \\sources\\install.wim\r\nChoose NTFS (or exFAT) "
                         u"instead.");
    EXPECT_NO_THROW(plan_usb(big, options_of(UsbFileSystem::Ntfs), 5LL << 30, 512));
    big.nodes.back().size = 4294967295LL;
    EXPECT_NO_THROW(plan_usb(big, fat32, 5LL << 30, 512));

    // 4 KiB sectors want 65,525 clusters of 4 KiB at least.
    e = test::catch_error([&] { plan_usb(project, fat32, 160 * kMiB, 4096); });
    EXPECT_EQ(e.code, -8);
    EXPECT_EQ(e.message, u"The disk is too small for FAT32.");
    EXPECT_NO_THROW(plan_usb(project, fat32, 300 * kMiB, 4096));

    // 90,000 bytes, but a cluster for each file: more than the volume has.
    ImageProject tiny;
    add_tiny_files(tiny, 90000);
    e = test::catch_error([&] { plan_usb(tiny, fat32, 160 * kMiB, 512); });
    EXPECT_EQ(e.code, -10);
    EXPECT_TRUE(e.message.starts_with(u"The files do not fit on the FAT32 volume: they need ")) << e.message;
    EXPECT_NO_THROW(plan_usb(tiny, fat32, 400 * kMiB, 512));

    // The disk's own room comes before the volume's.
    e = test::catch_error([&] { plan_usb(project, fat32, 64 * kMiB, 512); });
    EXPECT_EQ(e.code, -10);
    EXPECT_TRUE(e.message.starts_with(u"The files (")) << e.message;
}

// Disks of a fake system: sda holds "/", sdb the folder "data".
class UsbSourceDisks : public ::testing::Test {
protected:
    void SetUp() override {
        QVX_REQUIRE_TOOL("xorriso");
        system.add_disk(test::fake_disk("sda", "8:0", 1));
        system.add_partition("sda", "sda2", "8:2");
        system.add_disk(test::fake_disk("sdb", "8:16", 2));
        system.add_partition("sdb", "sdb1", "8:17");
        system.add_disk(test::fake_disk("sdc", "8:32", 3));
        system.add_mount("8:2", "/", "ext4", "/dev/sda2");
        data = system.root() / "data";
        system.add_mount("8:17", data.string(), "ext4", "/dev/sdb1");
        test::make_sample_tree(data / "tree");
        ASSERT_TRUE(test::make_plain_iso(data / "tree", data / "source.iso"));
        test::write_file(data / "boot.img", test::pattern_bytes(2048, 5));
        for (const char* disk : {"sda", "sdb", "sdc"}) test::write_file(system.root() / "dev" / disk, disk_bytes);
    }

    Error refused(int32_t number, ImageProject& project) {
        Progress progress{};
        return test::catch_error(
            [&] { make_bootable_usb(number, project, options_of(UsbFileSystem::Fat32), progress); });
    }

    void expect_disks_untouched() {
        for (const char* disk : {"sda", "sdb", "sdc"})
            EXPECT_EQ(test::read_file(system.root() / "dev" / disk), disk_bytes) << disk;
    }

    test::FakeSystem system;
    fs::path data;
    const std::vector<uint8_t> disk_bytes = test::pattern_bytes(65536, 4);
};

TEST_F(UsbSourceDisks, TheSystemDiskAndTheSourceImagesDiskAreProtected) {
    ImageProject project;
    open_iso(project, data / "source.iso");
    for (int32_t number : {1, 2}) {
        Error e = refused(number, project);
        EXPECT_EQ(e.code, -7);
        EXPECT_EQ(e.message, u"This disk holds the system, the running program, the temp folder or the source "
                             u"image. It cannot be overwritten.");
    }
    expect_disks_untouched();
}

TEST_F(UsbSourceDisks, TheDiskOfAFileTheProjectTakesIsRefused) {
    const std::u16string text =
        u"This disk holds source files being added to the USB. It cannot be overwritten.";
    ImageProject added;
    added.add_path(kRoot, test::u16(data / "tree"), false);
    Error e = refused(2, added);
    EXPECT_EQ(e.code, -7);
    EXPECT_EQ(e.message, text);

    ImageProject boot;
    boot.set_boot(kPlatformBios, test::u16(data / "boot.img").c_str(), 0, kNoEmulation, 4, false);
    e = refused(2, boot);
    EXPECT_EQ(e.code, -7);
    EXPECT_EQ(e.message, text);

    set_vietnamese(true);
    e = refused(2, boot);
    set_vietnamese(false);
    EXPECT_EQ(e.message, u"Ổ này chứa tệp nguồn đang dùng để chép vào USB. Không thể ghi đè.");
    expect_disks_untouched();
}

TEST_F(UsbSourceDisks, ANumberNoDiskHasIsNotFound) {
    ImageProject project;
    test::add_item(project, kRoot, u"a.txt", false, 10);
    Error e = refused(9, project);
    EXPECT_EQ(e.code, -6);
    EXPECT_NE(e.message.find(u"List the disks again."), std::u16string::npos) << e.message;
    expect_disks_untouched();
}

// As root: a loop device over a disk file whose partition 1 holds an ext4
// file system with the sources, mounted read-only so that no byte of the
// file may change while the maker refuses.
struct RefusalCase {
    const char* name;
    // Builds the project; `mnt` is where the stick's file system is mounted,
    // `dir` the test's folder (on another disk), holding source.iso too.
    std::function<void(ImageProject&, const fs::path& dir, const fs::path& mnt)> project;
    UsbOptions options;
    int32_t code;
    const char16_t* text;
    int64_t disk_size = 160 * kMiB;
    uint32_t sector_size = 512;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class UsbLoopRefusal : public test::TempDirTest, public ::testing::WithParamInterface<RefusalCase> {
protected:
    void SetUp() override {
        QVX_REQUIRE_LOOP_DEVICES();
        for (const char* tool : {"xorriso", "mkfs.ext4", "addpart"}) QVX_REQUIRE_TOOL(tool);
        test::make_sample_tree(tmp / "tree");
        ASSERT_TRUE(test::make_plain_iso(tmp / "tree", tmp / "source.iso"));
        // What goes onto the stick's own file system.
        fs::create_directories(tmp / "content");
        fs::copy_file(tmp / "source.iso", tmp / "content" / "source.iso");
        test::write_file(tmp / "content" / "added.bin", test::pattern_bytes(5000, 3));
        test::write_file(tmp / "content" / "boot.img", test::pattern_bytes(2048, 5));
    }

    uint32_t disk_crc() {
        const std::vector<uint8_t> bytes = test::read_file(tmp / "disk.bin");
        return crc32_update(0, bytes.data(), bytes.size());
    }
};

TEST_P(UsbLoopRefusal, LeavesTheDiskAndItsMountUntouched) {
    const RefusalCase& c = GetParam();
    test::write_file(tmp / "disk.bin", test::pattern_bytes(65536, 7));
    fs::resize_file(tmp / "disk.bin", static_cast<uintmax_t>(c.disk_size));
    test::LoopDevice loop(tmp / "disk.bin", c.sector_size);
    ASSERT_TRUE(loop.ok()) << loop.error();
    const std::string partition = loop.add_partition(1, 2048, 65536);
    ASSERT_FALSE(partition.empty());
    test::ToolRun mkfs = test::run_tool("mkfs.ext4", {"-q", "-F", "-d", (tmp / "content").string(), partition});
    ASSERT_EQ(mkfs.exit_code, 0) << mkfs.output;
    const uint32_t before = disk_crc();
    {
        test::TestMount mount(partition, tmp / "mnt", "ext4", "ro");
        ASSERT_TRUE(mount.ok()) << mount.error();
        ImageProject project;
        c.project(project, tmp.path(), tmp / "mnt");
        Progress progress{};
        Error e = test::catch_error([&] { make_bootable_usb(loop.number(), project, c.options, progress); });
        EXPECT_EQ(e.code, c.code) << e.message;
        EXPECT_NE(e.message.find(c.text), std::u16string::npos) << e.message;
        EXPECT_TRUE(test::is_mount_point(tmp / "mnt"));
    }
    EXPECT_EQ(disk_crc(), before);
}

void from_the_image(ImageProject& p, const fs::path& dir, const fs::path&) { open_iso(p, dir / "source.iso"); }

const char16_t kProtected[] = u"or the source image. It cannot be overwritten.";
const char16_t kSources[] = u"This disk holds source files being added to the USB.";

const RefusalCase kRefusals[] = {
    {"TheSourceImageOnTheStick", [](auto& p, const auto&, const auto& mnt) { open_iso(p, mnt / "source.iso"); },
     options_of(UsbFileSystem::Fat32), -7, kProtected},
    {"TheDataFileOfACueSheetOnTheStick",
     [](auto& p, const auto& dir, const auto& mnt) {
         test::write_file(dir / "image.cue", "FILE \"" + (mnt / "source.iso").string() +
                                                 "\" BINARY\r\n  TRACK 01 MODE1/2048\r\n    INDEX 01 00:00:00\r\n");
         open_iso(p, dir / "image.cue");
     },
     options_of(UsbFileSystem::Ntfs), -7, kProtected},
    {"AFileAddedFromTheStick",
     [](auto& p, const auto& dir, const auto& mnt) {
         from_the_image(p, dir, mnt);
         p.add_path(kRoot, test::u16(mnt / "added.bin"), false);
     },
     options_of(UsbFileSystem::Fat32), -7, kSources},
    {"ABootImageOnTheStick",
     [](auto& p, const auto& dir, const auto& mnt) {
         from_the_image(p, dir, mnt);
         p.set_boot(kPlatformBios, test::u16(mnt / "boot.img").c_str(), 0, kNoEmulation, 4, false);
     },
     options_of(UsbFileSystem::Exfat), -7, kSources},
    {"TheSticksOwnFileAdded",
     [](auto& p, const auto& dir, const auto&) { p.add_path(kRoot, test::u16(dir / "disk.bin"), false); },
     options_of(UsbFileSystem::Fat32), -7, kSources},
    {"AFat32FileOf4GiB",
     [](auto& p, const auto&, const auto&) { test::add_item(p, kRoot, u"huge.bin", false, 4294967296LL); },
     options_of(UsbFileSystem::Fat32), -10, u"FAT32 cannot store files of 4 GB or more: \\huge.bin"},
    {"AnUnsafeName",
     [](auto& p, const auto& dir, const auto& mnt) {
         from_the_image(p, dir, mnt);
         p.nodes[p.find_path(u"\\docs")].name = u"a|b";
     },
     options_of(UsbFileSystem::Fat32), -5, u"The image contains an unsafe file name: a|b"},
    {"NamesEqualButForCase",
     [](auto& p, const auto&, const auto&) {
         test::add_item(p, kRoot, u"Setup.exe", false, 10);
         test::add_item(p, kRoot, u"SETUP.EXE", false, 10);
     },
     options_of(UsbFileSystem::Exfat), -9, u"differ only in case"},
    {"AnExfatLabelOf12", from_the_image, options_of(UsbFileSystem::Exfat, u"ABCDEFGHIJKL"), -3,
     u"An exFAT volume label holds at most 11 characters"},
    {"NoRoomForTheFilesAnd64MiB",
     [](auto& p, const auto&, const auto&) { test::add_item(p, kRoot, u"one.bin", false, 1); },
     options_of(UsbFileSystem::Fat32), -10, u"The files (1 B) do not fit on the disk (64.00 MB).", 64 * kMiB},
    {"A4KiBSectorStickTooSmallForFat32", from_the_image, options_of(UsbFileSystem::Fat32), -8,
     u"The disk is too small for FAT32.", 160 * kMiB, 4096},
    {"ATreeLargerThanTheFat32Volume", [](auto& p, const auto&, const auto&) { add_tiny_files(p, 90000); },
     options_of(UsbFileSystem::Fat32), -10, u"The files do not fit on the FAT32 volume"},
};

INSTANTIATE_TEST_SUITE_P(Refusals, UsbLoopRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qvx
