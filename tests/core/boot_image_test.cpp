// Bootable images: the boot record, the catalog, boot images from the tree
// and from disk, and the boot info table patched into no-emulation images,
// judged by xorriso, isoinfo and our own El Torito reader.
#include "engine/core/image_writer.h"

#include "engine/core/disk_file.h"
#include "engine/core/el_torito.h"
#include "engine/core/error.h"
#include "engine/core/image_fs.h"
#include "engine/core/image_project.h"
#include "tests/support/catch_error.h"
#include "tests/support/fake_clock.h"
#include "tests/support/image_checks.h"
#include "tests/support/memory_limit.h"
#include "tests/support/iso_test_writer.h"
#include "tests/support/peer_tools.h"
#include "tests/support/plain_source.h"
#include "tests/support/print_u16.h"
#include "tests/support/project_tree.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

namespace qvx {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
// Builds image projects with boot entries, writes them and compares the sectors with what the
// entries should give. A test fills the project with files and boot settings, build writes it to
// boot.iso in the temporary directory, and the returned writer tells at which block each part was
// placed. read_at then fetches the raw bytes there, while read_catalog parses the finished image
// again. Other tests call build_image themselves, to check refusals before writing or the memory
// used.
constexpr int32_t kRoot = 1;
constexpr int64_t kBuildTime = 133855383678900000LL;

// The lowest byte comes first whatever the host's order, so 10 00 00 00 in hex reads as 16. The
// top byte is cast before the shift, since as an int a value of 0x80 or more would reach the sign
// bit.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// The boot info table an image at `lba` should carry: the checksum of its
// original words from byte 64 on, a last short word zero-padded.
Bytes patched(Bytes image, uint32_t lba) {
    uint32_t sum = 0;
    // The sum starts behind the table, so it is the same before and after patching, and it wraps
    // at 32 bits. A file of 9 MiB + 3 bytes ends in a word of three bytes; the fourth stays zero.
    for (size_t i = 64; i < image.size(); i += 4) {
        uint8_t word[4] = {0, 0, 0, 0};
        std::copy(image.begin() + static_cast<std::ptrdiff_t>(i),
                  image.begin() + static_cast<std::ptrdiff_t>(std::min(i + 4, image.size())), word);
        sum += le32(word);
    }
    // The fields are the block of the primary volume descriptor, the block of the image itself,
    // its length in bytes and the sum. They lie little-endian at bytes 8, 12, 16 and 20.
    const uint32_t fields[4] = {16, lba, static_cast<uint32_t>(image.size()), sum};
    for (int f = 0; f < 4; ++f) {
        for (int b = 0; b < 4; ++b) image[8 + 4 * f + b] = static_cast<uint8_t>(fields[f] >> (8 * b));
    }
    // Clears the 40 reserved bytes up to the start of the summed part. The image must therefore
    // have at least 64 bytes.
    std::fill(image.begin() + 24, image.begin() + 64, 0);
    return image;
}

class BootImageTest : public test::TempDirTest {
protected:
    void SetUp() override { fs::create_directories(tmp / "src" / "boot"); }
    fs::path image() const { return tmp / "boot.iso"; }
    ImageWriter build(int32_t flags) { return test::build_test_image(p, image(), flags); }
    // The reference points into the writer's own list, so the writer has to outlive it. An unknown
    // id throws, which fails the test instead of comparing a wrong file.
    const WriterNode& node(const ImageWriter& w, int32_t id) const {
        for (const WriterNode& n : w.nodes) {
            if (n.project_id == id) return n;
        }
        throw std::logic_error("no such node");
    }
    Bytes read_at(int64_t lba, size_t size) const {
        Bytes all = test::read_file(image());
        // Blocks are 2048 bytes, so block 17 starts at byte 34816. The range asked for has to lie
        // within the image.
        auto at = all.begin() + static_cast<std::ptrdiff_t>(lba * 2048);
        return Bytes(at, at + static_cast<std::ptrdiff_t>(size));
    }
    std::vector<CatalogEntry> read_catalog() const {
        // Goes through the program's own reader, so the entries are those found in the written
        // image and not those kept in the project.
        std::unique_ptr<ImageSource> source = test::plain_source(image());
        Progress progress{};
        return read_image_fs(*source, progress).boot_entries;
    }

    test::FakeClock clock{1000, kBuildTime};
    ImageProject p;
};

// A BIOS loader from the tree with its boot info table, and a UEFI image
// from disk outside the tree: the usual hybrid of install media.
TEST_F(BootImageTest, BiosFromTheTreeAndUefiFromDisk) {
    const Bytes loader = test::pattern_bytes(24000, 7);
    const Bytes efi = test::pattern_bytes(1474560, 9);
    test::write_file(tmp / "src" / "boot" / "loader.bin", loader);
    test::write_file(tmp / "src" / "readme.txt", std::string("boot me"));
    test::write_file(tmp / "efi.img", efi);
    // Adds the children of src and not src itself, which is why the loader is found under \boot
    // and not under \src\boot.
    for (const auto& entry : fs::directory_iterator(tmp / "src")) p.add_path(kRoot, test::u16(entry.path()), false);
    const int32_t loader_id = p.find_path(u"\\boot\\loader.bin");
    // Set before the BIOS entry on purpose of the checks below: the BIOS entry still comes first
    // in the catalog and this one has index 1.
    p.set_boot(kPlatformUefi, tmp.u16("efi.img").c_str(), 0, kNoEmulation, 0, false);
    // An entry names either a file on disk or a node of the tree; here the path is null and the
    // node id counts.
    p.set_boot(kPlatformBios, nullptr, loader_id, kNoEmulation, 4, true);
    ImageWriter w = build(7);

    // The boot record directly follows the primary volume descriptor at block 16 and pushes the
    // supplementary one to 18.
    EXPECT_EQ(w.boot_record_lba, 17);
    EXPECT_EQ(w.svd_lba, 18);
    // Only the image from disk needs a place of its own. The loader is booted from the blocks its
    // file already has in the tree.
    ASSERT_EQ(w.boot_placements.size(), 1u);
    const BootPlacement& uefi = w.boot_placements[0];
    EXPECT_EQ(uefi.entry_index, 1);
    EXPECT_EQ(uefi.lba, w.catalog_lba + 1);
    const WriterNode& bios = node(w, loader_id);
    EXPECT_EQ(read_at(bios.data_lba, loader.size()), patched(loader, static_cast<uint32_t>(bios.data_lba)));
    EXPECT_EQ(read_at(uefi.lba, efi.size()), efi);
    EXPECT_EQ(read_at(17, 1)[0], 0);
    // The boot record keeps the catalog's block in bytes 71 to 74, so 75 bytes are just enough.
    EXPECT_EQ(le32(read_at(17, 75).data() + 71), static_cast<uint32_t>(w.catalog_lba));

    test::expect_sound_image(image(), {.boot = true}, {"/readme.txt", "/boot/loader.bin"});
    test::ToolRun report = test::run_tool("xorriso", {"-indev", image().string(), "-report_el_torito", "plain"});
    ASSERT_EQ(report.exit_code, 0) << report.output;
    // "El Torito boot img :   1  BIOS  y   none  0x0000  0x00      4     <lba>"
    EXPECT_NE(report.output.find("BIOS  y   none  0x0000  0x00      4 " ), std::string::npos) << report.output;
    // The sector count was given as 0 and is derived from the size: 1474560 / 512 = 2880. The 720
    // further down is the same size in blocks of 2048.
    EXPECT_NE(report.output.find("UEFI  y   none  0x0000  0x00   2880 "), std::string::npos) << report.output;
    EXPECT_NE(report.output.find("El Torito img opts :   1  boot-info-table"), std::string::npos) << report.output;
    EXPECT_NE(report.output.find("El Torito img blks :   2  720"), std::string::npos) << report.output;
    EXPECT_NE(report.output.find("/boot/loader.bin"), std::string::npos) << report.output;
    test::ToolRun info = test::run_tool("isoinfo", {"-d", "-i", image().string()});
    EXPECT_NE(info.output.find("ID 'QUORVANTILEXIS'"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Key 55 AA"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Nsect 4"), std::string::npos) << info.output;

    const std::vector<CatalogEntry> read = read_catalog();
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].platform, kPlatformBios);
    EXPECT_EQ(read[0].load_lba, bios.data_lba);
    EXPECT_EQ(read[0].sector_count, 4);
    EXPECT_TRUE(read[0].boot_info_table);
    EXPECT_EQ(read[1].platform, kPlatformUefi);
    EXPECT_EQ(read[1].load_lba, uefi.lba);
    EXPECT_EQ(read[1].sector_count, 2880);
}

TEST_F(BootImageTest, BootImagesFromDiskArePatchedWhereTheyLie) {
    const Bytes bios = test::pattern_bytes(5000, 3);
    test::write_file(tmp / "bios.img", bios);
    // One byte short of the 64 that the table and the bytes before it take up.
    test::write_file(tmp / "tiny.img", test::pattern_bytes(63, 4));
    p.set_boot(kPlatformBios, tmp.u16("bios.img").c_str(), 0, kNoEmulation, 0, true);
    p.set_boot(1, tmp.u16("tiny.img").c_str(), 0, kNoEmulation, 0, true);
    ImageWriter w = build(3);
    ASSERT_EQ(w.boot_placements.size(), 2u);
    const BootPlacement& first = w.boot_placements[0];
    EXPECT_EQ(read_at(first.lba, bios.size()), patched(bios, static_cast<uint32_t>(first.lba)));
    // Too short for a table: written as it is.
    EXPECT_EQ(read_at(w.boot_placements[1].lba, 63), test::pattern_bytes(63, 4));
    test::expect_sound_image(image(), {.udf = false, .boot = true, .file_data = false});
}

// Images of several copy pieces get the table of their whole content, a
// last short word counted zero-padded, from disk and from the tree alike.
TEST_F(BootImageTest, BootImagesOfSeveralPiecesArePatchedWhole) {
    // The odd sizes leave three bytes in the last word of this image and one byte in that of the
    // next, so the zero padding affects both sums.
    const Bytes outside = test::pattern_bytes(9 * 1048576 + 3, 5);
    const Bytes inside = test::pattern_bytes(5 * 1048576 + 1, 6);
    test::write_file(tmp / "outside.img", outside);
    test::write_file(tmp / "src" / "boot" / "inside.img", inside);
    p.add_path(kRoot, tmp.u16("src"), false);
    // The folder itself was added this time, so src is part of the path.
    const int32_t inside_id = p.find_path(u"\\src\\boot\\inside.img");
    p.set_boot(kPlatformBios, nullptr, inside_id, kNoEmulation, 4, true);
    p.set_boot(kPlatformUefi, tmp.u16("outside.img").c_str(), 0, kNoEmulation, 0, true);
    ImageWriter w = build(7);
    ASSERT_EQ(w.boot_placements.size(), 1u);
    const int64_t outside_lba = w.boot_placements[0].lba;
    EXPECT_EQ(read_at(outside_lba, outside.size()), patched(outside, static_cast<uint32_t>(outside_lba)));
    const int64_t inside_lba = node(w, inside_id).data_lba;
    EXPECT_EQ(read_at(inside_lba, inside.size()), patched(inside, static_cast<uint32_t>(inside_lba)));
    const std::vector<CatalogEntry> read = read_catalog();
    ASSERT_EQ(read.size(), 2u);
    EXPECT_TRUE(read[0].boot_info_table);
    EXPECT_TRUE(read[1].boot_info_table);
}

// Boot images move in pieces, as file data does: large ones from disk,
// patched or not, take no more memory than small ones.
TEST_F(BootImageTest, LargeBootImagesAreCopiedInPieces) {
    struct Image {
        int32_t platform;
        int64_t size;
        bool patch;
    };
    // Together the images have 410 MiB, more than the 300 MiB the run may use, so holding them all
    // in memory would fail. The patched one stays below 64 MiB, above which no table is written.
    for (const Image& image : {Image{1, 200 << 20, false}, Image{2, 150 << 20, false}, Image{kPlatformUefi, 60 << 20, true}}) {
        const fs::path path = tmp / ("boot" + std::to_string(image.platform) + ".img");
        test::write_file(path, test::pattern_bytes(4096, static_cast<uint32_t>(image.platform)));
        // Extends the 4096 written bytes with zeros up to the full size, without preparing that
        // much data in memory.
        fs::resize_file(path, static_cast<uintmax_t>(image.size));
        p.set_boot(image.platform, test::u16(path).c_str(), 0, kNoEmulation, 0, image.patch);
    }
    test::LimitedRun run = test::run_with_memory_limit(300 << 20, [&] {
        // The output is discarded, so the test needs no disk space for the image.
        DiskFile out = DiskFile::adopt(::open("/dev/null", O_WRONLY | O_CLOEXEC), u"/dev/null");
        Progress progress{};
        const int64_t size = build_image(p, &out, 7, &progress);
        if (progress.done != size) throw Error{-1, u"the progress did not reach the size"};
    });
    EXPECT_TRUE(run.finished) << run.failure << " (peak " << run.peak_bytes << " bytes)";
}

// A hard-disk image names its system type through its first partition.
TEST_F(BootImageTest, HardDiskEmulationTakesTheSystemTypeFromThePartitionTable) {
    // The disk has 64 sectors: the partition table sits in the first, and the partition fills the
    // other 63.
    Bytes disk(512 * 64, 0);
    // The first partition entry starts at byte 446. Its type is at offset 4, its first sector at 8
    // and its length at 12.
    disk[446 + 4] = 0x0C;                     // FAT32 LBA
    disk[446 + 8] = 1;                        // starts at sector 1
    disk[446 + 12] = 63;                      // 63 sectors
    disk[510] = 0x55;
    disk[511] = 0xAA;
    test::write_file(tmp / "hd.img", disk);
    p.set_boot(kPlatformBios, tmp.u16("hd.img").c_str(), 0, kHardDiskEmulation, 0, false);
    ImageWriter w = build(1);
    const Bytes catalog = read_at(w.catalog_lba, 64);
    // The first 32 bytes of the catalog are the validation entry, so the boot entry starts at 32:
    // 0x88 for bootable, then the media type, with 4 for a hard disk. The system type follows at
    // 36 and the start block at 40.
    EXPECT_EQ(catalog[32], 0x88);
    EXPECT_EQ(catalog[33], 4);
    EXPECT_EQ(catalog[36], 0x0C);
    EXPECT_EQ(le32(catalog.data() + 40), static_cast<uint32_t>(w.boot_placements[0].lba));
    test::ToolRun report = test::run_tool("xorriso", {"-indev", image().string(), "-report_el_torito", "plain"});
    EXPECT_NE(report.output.find("BIOS  y     hd  0x0000  0x0c"), std::string::npos) << report.output;
}

TEST_F(BootImageTest, ABootImageThatChangedSinceItWasSetIsRefused) {
    test::write_file(tmp / "bios.img", test::pattern_bytes(5000));
    p.set_boot(kPlatformBios, tmp.u16("bios.img").c_str(), 0, kNoEmulation, 0, false);
    // The entry was made for 5000 bytes, and the file now has 4000.
    test::write_file(tmp / "bios.img", test::pattern_bytes(4000));
    DiskFile out = DiskFile::create(test::u16(image()));
    Error e = test::catch_error([&] { build_image(p, &out, 7, nullptr); });
    EXPECT_EQ(e.code, -4);
    EXPECT_EQ(e.message, u"File changed on disk since it was added: " + tmp.u16("bios.img"));
    out.close();
    EXPECT_EQ(fs::file_size(image()), 0u) << "the layout refuses it before anything is written";
}

// A project never loses a boot entry to a save: more entries than a
// catalog holds fail the layout before anything is written.
TEST_F(BootImageTest, MoreEntriesThanTheCatalogHoldsAreRefusedBeforeWriting) {
    test::write_file(tmp / "bios.img", test::pattern_bytes(2048));
    BootEntry entry;
    entry.disk_path = tmp.u16("bios.img");
    entry.size = 2048;
    // Filled directly and not through set_boot, to get one entry more than the limit.
    p.boot_entries.assign(33, entry);
    DiskFile out = DiskFile::create(test::u16(image()));
    Error e = test::catch_error([&] { build_image(p, &out, 1, nullptr); });
    EXPECT_EQ(e.code, -8);
    EXPECT_EQ(e.message, u"An image holds at most 32 boot entries.");
    out.close();
    EXPECT_EQ(fs::file_size(image()), 0u);
    // The size estimate refuses the project with the same code, so it gives no size for an image
    // that cannot be built.
    EXPECT_EQ(test::catch_error([&] { p.estimate_size(1); }).code, -8);

    // Exactly 32 is still accepted. Each entry gets a placement of its own, although they all name
    // the same file.
    p.boot_entries.resize(32);
    ImageWriter w = build(1);
    EXPECT_EQ(read_catalog().size(), 32u);
    EXPECT_EQ(w.boot_placements.size(), 32u);
}

// A boot file larger than 64 MiB is copied as it is even with the patch
// flag (the table could not be computed in memory).
TEST_F(BootImageTest, ALargeTreeFileIsCopiedUnpatched) {
    // 64 MiB is 67108864 bytes, so this is the smallest size above the limit.
    const int32_t big = test::add_item(p, kRoot, u"big.img", false, 67108865);
    BootEntry entry;
    entry.node_id = big;
    entry.size = 67108865;
    entry.patch_boot_info_table = true;
    p.boot_entries.push_back(entry);
    ImageWriter w = build(1);
    // A table would show in these bytes, as its first field puts 16 at byte 8.
    EXPECT_EQ(read_at(node(w, big).data_lba, 64), Bytes(64, 0));
}

}  // namespace
}  // namespace qvx
