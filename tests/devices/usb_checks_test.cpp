// The checks that run before the stick is touched, and the copy of a tree
// onto a mounted volume (here a plain folder).
#include "engine/core/error.h"
#include "engine/core/image_project.h"
#include "engine/core/text.h"
#include "engine/devices/usb_checks.h"

#include "tests/support/catch_error.h"
#include "tests/support/progress_recorder.h"
#include "tests/support/project_tree.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

namespace qvx {
namespace {

constexpr int32_t kRoot = 1;
constexpr int64_t kMiB = int64_t{1} << 20;
using test::add_item;

TEST(UsbOptions, FromTheInterfaceValues) {
    struct Case {
        int32_t scheme, fs, bios;
        const char16_t* label;
        PartitionScheme want_scheme;
        UsbFileSystem want_fs;
        bool want_bios;
    } cases[] = {
        {0, 0, 1, u"X", PartitionScheme::Mbr, UsbFileSystem::Fat32, true},
        {1, 1, 0, nullptr, PartitionScheme::Gpt, UsbFileSystem::Ntfs, false},
        {2, 2, 7, u"", PartitionScheme::Mbr, UsbFileSystem::Exfat, true},
        {-1, 9, 0, u"", PartitionScheme::Mbr, UsbFileSystem::Exfat, false},
    };
    for (const Case& c : cases) {
        UsbOptions o = usb_options(c.scheme, c.fs, c.bios, c.label);
        EXPECT_EQ(o.scheme, c.want_scheme);
        EXPECT_EQ(o.file_system, c.want_fs);
        EXPECT_EQ(o.bios_boot_code, c.want_bios);
        EXPECT_EQ(o.label, c.label ? c.label : u"");
    }
}

TEST(UsbOptions, EffectiveLabel) {
    ImageProject p;
    p.label = u"PROJECT";
    EXPECT_EQ(effective_label(usb_options(0, 0, 0, u"  Stick \t"), p), u"Stick");
    EXPECT_EQ(effective_label(usb_options(0, 0, 0, u"   "), p), u"PROJECT");
    EXPECT_EQ(effective_label(usb_options(0, 0, 0, nullptr), p), u"PROJECT");
}

TEST(UsbTreeCheck, NamesPathsAndCase) {
    struct Case {
        const char* what;
        std::function<void(ImageProject&)> build;
        int32_t code;  // 0: accepted
    } cases[] = {
        {"plain tree", [](ImageProject& p) {
             int32_t d = add_item(p, kRoot, u"boot", true);
             add_item(p, d, u"Readme.txt", false, 10);
             add_item(p, kRoot, u"readme.txt", false, 10);  // another folder: fine
         }, 0},
        {"a colon", [](ImageProject& p) { add_item(p, kRoot, u"a:b", false); }, -5},
        {"a device name", [](ImageProject& p) { add_item(p, add_item(p, kRoot, u"x", true), u"CON.txt", false); }, -5},
        {"a trailing dot", [](ImageProject& p) { add_item(p, kRoot, u"name.", true); }, -5},
        {"a control unit", [](ImageProject& p) { add_item(p, kRoot, u"a\nb", false); }, -5},
        {"names equal but for case",
         [](ImageProject& p) {
             int32_t d = add_item(p, kRoot, u"EFI", true);
             add_item(p, d, u"Boot", true);
             add_item(p, d, u"BOOT", false);
         }, -9},
        {"Vietnamese names equal but for case",
         [](ImageProject& p) {
             add_item(p, kRoot, u"Tệp Đầu", false);
             add_item(p, kRoot, u"tệp đầu", false);
         }, -9},
        {"a path of 257 units",
         [](ImageProject& p) { add_item(p, add_item(p, kRoot, std::u16string(200, u'a'), true), std::u16string(55, u'b'), false); },
         0},
        {"a path of 258 units",
         [](ImageProject& p) { add_item(p, add_item(p, kRoot, std::u16string(200, u'a'), true), std::u16string(56, u'b'), false); },
         -5},
        {"a deep chain", [](ImageProject& p) { test::add_chain(p, kRoot, 129); }, -5},
    };
    for (const Case& c : cases) {
        ImageProject p;
        c.build(p);
        if (c.code == 0) {
            EXPECT_NO_THROW(check_usb_tree(p)) << c.what;
            continue;
        }
        Error e = test::catch_error([&] { check_usb_tree(p); });
        EXPECT_EQ(e.code, c.code) << c.what;
        EXPECT_FALSE(e.message.empty()) << c.what;
    }
}

TEST(UsbTreeCheck, DeletedItemsDoNotCount) {
    ImageProject p;
    int32_t gone = add_item(p, kRoot, u"a:b", false);
    add_item(p, kRoot, u"SAME", false);
    int32_t twin = add_item(p, kRoot, u"same", false);
    p.nodes[gone].alive = false;
    p.nodes[twin].alive = false;
    EXPECT_NO_THROW(check_usb_tree(p));
}

TEST(UsbFat32Sizes, FourGibibytesAreRefused) {
    ImageProject small;
    add_item(small, add_item(small, kRoot, u"sources", true), u"install.wim", false, 4294967295LL);
    EXPECT_NO_THROW(check_fat32_file_sizes(small));

    ImageProject big;
    int32_t d = add_item(big, kRoot, u"sources", true);
    add_item(big, d, u"install.wim", false, 4294967296LL);
    Error e = test::catch_error([&] { check_fat32_file_sizes(big); });
    EXPECT_EQ(e.code, -10);
    EXPECT_EQ(e.message, u"FAT32 cannot store files of 4 GB or more: \\sources\\install.wim\r\nChoose NTFS (or exFAT) "
                         u"instead.");
}

TEST(UsbLargestFile, FirstOfTheGreatestSize) {
    ImageProject p;
    int32_t a = add_item(p, kRoot, u"a", true);
    add_item(p, a, u"x.bin", false, 500);
    int32_t b = add_item(p, kRoot, u"b", true);
    add_item(p, b, u"y.bin", false, 500);  // equal: does not replace
    add_item(p, kRoot, u"z.bin", false, 500);
    add_item(p, kRoot, u"small.bin", false, 3);
    std::u16string path;
    EXPECT_EQ(p.largest_file(kRoot, path), 500);
    EXPECT_EQ(path, u"\\a\\x.bin");

    ImageProject empty;
    add_item(empty, kRoot, u"only folder", true);
    std::u16string untouched = u"unchanged";
    EXPECT_EQ(empty.largest_file(kRoot, untouched), 0);
    EXPECT_EQ(untouched, u"unchanged");
}

TEST(UsbSpace, TreeBytesInClusters) {
    ImageProject p;
    add_item(p, kRoot, u"one.bin", false, 1);
    add_item(p, kRoot, u"empty.bin", false, 0);
    int32_t d = add_item(p, kRoot, u"folder", true);
    add_item(p, d, u"exact.bin", false, 8192);
    // FAT32: two clusters of files, the root's and the folder's entries one cluster each.
    EXPECT_EQ(usb_tree_bytes(p, UsbFileSystem::Fat32, 4096), 4096 + 8192 + 4096 + 4096);
    EXPECT_EQ(usb_tree_bytes(p, UsbFileSystem::Exfat, 32768), 32768 * 4);
    // A folder of many long names spills over into more clusters.
    ImageProject wide;
    for (int i = 0; i < 200; ++i) add_item(wide, kRoot, std::u16string(40, u'n') + std::u16string(1, u'0' + i % 10) + std::u16string(1, u'a' + i / 10), false, 0);
    // 200 entries of 32 * (1 + 4) bytes and 64: 32,064 bytes, 8 clusters of 4 KiB.
    EXPECT_EQ(usb_tree_bytes(wide, UsbFileSystem::Fat32, 4096), 8 * 4096);
}

TEST(UsbSpace, VolumeEstimates) {
    EXPECT_EQ(estimate_volume_space(UsbFileSystem::Exfat, 63 * kMiB).cluster_size, 4096);
    EXPECT_EQ(estimate_volume_space(UsbFileSystem::Exfat, 1023 * kMiB).cluster_size, 32768);
    EXPECT_EQ(estimate_volume_space(UsbFileSystem::Exfat, 40000 * kMiB).cluster_size, 131072);
    EXPECT_EQ(estimate_volume_space(UsbFileSystem::Ntfs, 40000 * kMiB).cluster_size, 4096);
    // Below what the formatters were seen to leave.
    EXPECT_LE(estimate_volume_space(UsbFileSystem::Exfat, 63 * kMiB).capacity, 63946752);
    EXPECT_LE(estimate_volume_space(UsbFileSystem::Ntfs, 63 * kMiB).capacity, 63496192);
    EXPECT_LE(estimate_volume_space(UsbFileSystem::Ntfs, 8191 * kMiB).capacity, 8545218560);
    EXPECT_GT(estimate_volume_space(UsbFileSystem::Ntfs, 8191 * kMiB).capacity, 8000 * kMiB);
    EXPECT_EQ(estimate_volume_space(UsbFileSystem::Exfat, kMiB).capacity, 0);
}

TEST(UsbSpace, TheDiskAndTheFileSystemMustHoldTheTree) {
    // A project of one byte wants 64 MiB and a byte of disk.
    EXPECT_NO_THROW(check_usb_space(64 * kMiB + 1, 1, 4096, 60 * kMiB));
    Error e = test::catch_error([&] { check_usb_space(64 * kMiB, 1, 4096, 60 * kMiB); });
    EXPECT_EQ(e.code, -10);
    EXPECT_EQ(e.message, u"The files (1 B) do not fit on the disk (64.00 MB).");
    // Room on the disk, but not in the file system once clusters count.
    e = test::catch_error([&] { check_usb_space(1024 * kMiB, 900 * kMiB, 961 * kMiB, 960 * kMiB); });
    EXPECT_EQ(e.code, -10);
}

class UsbCopyTree : public test::TempDirTest {};

TEST_F(UsbCopyTree, FilesFoldersAndTimes) {
    test::write_file(tmp / "src.bin", test::pattern_bytes(100000, 7));
    ImageProject p;
    int32_t d = p.new_folder(kRoot, u"EFI");
    p.add_path(d, tmp.u16("src.bin"), false);
    add_item(p, kRoot, u"zeros.bin", false, 5000, 133000000000000000LL);
    add_item(p, kRoot, u"empty", false, 0);
    p.rebuild_name_index();
    std::filesystem::create_directory(tmp / "stick");
    test::RunningClock clock;
    test::Recorder recorder;
    Progress progress = recorder.progress();
    p.copy_tree_to_drive(kRoot, tmp.u16("stick"), progress);
    EXPECT_EQ(test::read_file(tmp / "stick/EFI/src.bin"), test::pattern_bytes(100000, 7));
    EXPECT_EQ(test::read_file(tmp / "stick/zeros.bin"), std::vector<uint8_t>(5000, 0));
    EXPECT_EQ(std::filesystem::file_size(tmp / "stick/empty"), 0u);
    auto written = std::filesystem::last_write_time(tmp / "stick/zeros.bin");
    auto expected = std::filesystem::file_time_type::clock::from_sys(
        std::chrono::sys_seconds(std::chrono::seconds((133000000000000000LL / 10000000) - 11644473600LL)));
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(written - expected).count(), 0);
    bool saw_status = false;
    for (const auto& call : recorder.calls) saw_status |= call.text == u"Copying \\EFI\\src.bin";
    EXPECT_TRUE(saw_status);
}

TEST_F(UsbCopyTree, NeverOverAnExistingName) {
    ImageProject p;
    add_item(p, kRoot, u"taken.txt", false, 10);
    std::filesystem::create_directory(tmp / "stick");
    test::write_file(tmp / "stick/taken.txt", std::string("keep me"));
    Progress progress{};
    Error e = test::catch_error([&] { p.copy_tree_to_drive(kRoot, tmp.u16("stick"), progress); });
    EXPECT_EQ(e.code, -9);
    EXPECT_EQ(test::read_file(tmp / "stick/taken.txt"), std::vector<uint8_t>({'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
}

TEST_F(UsbCopyTree, UnsafeNamesAndCancel) {
    ImageProject bad;
    add_item(bad, kRoot, u"..", true);
    std::filesystem::create_directory(tmp / "stick");
    Progress quiet{};
    EXPECT_EQ(test::catch_error([&] { bad.copy_tree_to_drive(kRoot, tmp.u16("stick"), quiet); }).code, -5);

    ImageProject big;
    add_item(big, kRoot, u"big.bin", false, 64 * kMiB);
    test::RunningClock clock;
    test::Recorder recorder;
    recorder.answer = [](const test::Recorder::Call& c) { return c.done > 0 ? 1 : 0; };
    Progress progress = recorder.progress();
    EXPECT_EQ(test::catch_error([&] { big.copy_tree_to_drive(kRoot, tmp.u16("stick"), progress); }).code, -2);
}

}  // namespace
}  // namespace qvx
