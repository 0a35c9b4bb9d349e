// El Torito catalogs read from images put together byte by byte, the sizes
// of boot images outside the tree, the catalog and boot info table we
// write, checked against xorriso and genisoimage.
#include "engine/core/el_torito.h"
#include "engine/core/image_fs.h"
#include "engine/core/image_source.h"

#include "tests/support/catalog_bytes.h"
#include "tests/support/iso_builder.h"
#include "tests/support/iso_fixtures.h"
#include "tests/support/peer_tools.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>

namespace qvx {
namespace {

namespace fs = std::filesystem;
using test::IsoBuilder;
using test::TempDir;

constexpr uint32_t kCatalog = test::kCatalogLba;
// The images are 200 sectors of 2048 bytes, 409600 bytes in all. Several expected values follow
// from this: LBA 199 is the last valid one, and 200 is the first that must be rejected.
constexpr size_t kSectors = 200;

using namespace test::catalog;
using test::join;

class ElToritoTest : public test::TempDirTest {
protected:
    // PVD at 16, boot record at 17, terminator at 18, an empty root at 20
    // and the catalog bytes at kCatalog.
    IsoBuilder image_with_catalog(const std::vector<uint8_t>& catalog, uint32_t catalog_lba = kCatalog) {
        IsoBuilder b = test::image_with_catalog(kSectors, catalog);
        // The catalog bytes stay at kCatalog even when the boot record is pointed elsewhere. A
        // test that passes another LBA has to put something there itself.
        if (catalog_lba != kCatalog) b.boot_record(17, catalog_lba);
        return b;
    }
    // Each call overwrites the same b.iso, and so does open(), so a source opened from one image
    // must be finished with before the next image is saved.
    std::vector<CatalogEntry> read_entries(const IsoBuilder& b) {
        b.save(tmp / "b.iso");
        return test::read_fs(tmp / "b.iso").boot_entries;
    }
    std::unique_ptr<ImageSource> open(const IsoBuilder& b) {
        b.save(tmp / "b.iso");
        return ImageSource::open(tmp.u16("b.iso"));
    }
};

// Gives one bracket per entry in catalog order and an empty string for no entries, so a single
// comparison checks count, order and fields. Numbers are decimal: platform 0xEF prints as p239,
// segment 0x7C0 as seg1984. The size and the boot info table flag are left out and need their own
// checks.
std::string describe(const std::vector<CatalogEntry>& entries) {
    std::ostringstream out;
    for (const CatalogEntry& e : entries) {
        out << "[p" << e.platform << " m" << e.media_type << " seg" << e.load_segment << " st" << e.system_type
            << " n" << e.sector_count << " lba" << e.load_lba << "]";
    }
    return out.str();
}

TEST_F(ElToritoTest, CatalogShapes) {
    struct Shape {
        const char* name;
        std::vector<uint8_t> catalog;
        std::string expected;
    };
    // A section entry takes its platform from the header before it, and extension records do not
    // use up the announced count: with 2 announced, 31, an extension and 32 still give both
    // images. Media byte 0x14 reads as 4 because the high bits are masked off. In the last shape
    // the default entry goes for its LBA of 0, and of the six announced, 30 goes for its indicator
    // 0x33, 31 for having neither the boot indicator nor a sector count, and two for LBAs past the
    // image. Indicator 0x00 with a sector count is kept.
    const Shape shapes[] = {
        {"default entry only", join({validation(0), entry(30)}), "[p0 m0 seg0 st0 n4 lba30]"},
        {"no 55 AA", join({validation(0, false), entry(30)}), ""},
        {"a wrong checksum is accepted", join({validation(0, true, false), entry(30)}), "[p0 m0 seg0 st0 n4 lba30]"},
        {"fields", join({validation(1), entry(30, 9, 0x88, 0x14, 6, 0x7C0)}), "[p1 m4 seg1984 st6 n9 lba30]"},
        {"media above 4 reads as 0", join({validation(0), entry(30, 4, 0x88, 0x07)}), "[p0 m0 seg0 st0 n4 lba30]"},
        {"sections",
         join({validation(0), entry(30), header(0x90, 0xEF, 2), entry(31), entry(32), header(0x91, 2, 1), entry(33)}),
         "[p0 m0 seg0 st0 n4 lba30][p239 m0 seg0 st0 n4 lba31][p239 m0 seg0 st0 n4 lba32][p2 m0 seg0 st0 n4 lba33]"},
        {"extension records are skipped",
         join({validation(0), entry(30), header(0x90, 0xEF, 2), entry(31), extension(), entry(32), extension(),
               extension(), header(0x91, 1, 1), entry(33)}),
         "[p0 m0 seg0 st0 n4 lba30][p239 m0 seg0 st0 n4 lba31][p239 m0 seg0 st0 n4 lba32][p1 m0 seg0 st0 n4 lba33]"},
        {"the last header ends the walk",
         join({validation(0), entry(30), header(0x91, 0xEF, 1), entry(31), header(0x91, 1, 1), entry(33)}),
         "[p0 m0 seg0 st0 n4 lba30][p239 m0 seg0 st0 n4 lba31]"},
        {"another byte ends the walk", join({validation(0), entry(30), header(0x55, 0xEF, 1), entry(31)}),
         "[p0 m0 seg0 st0 n4 lba30]"},
        {"bad entries are dropped",
         join({validation(0), entry(0), header(0x91, 0xEF, 6), entry(30, 4, 0x33), entry(31, 0, 0x00),
               entry(32, 4, 0x00), entry(static_cast<uint32_t>(kSectors)), entry(0xFFFFFFFF), entry(33)}),
         "[p239 m0 seg0 st0 n4 lba32][p239 m0 seg0 st0 n4 lba33]"},
    };
    for (const Shape& shape : shapes) {
        EXPECT_EQ(describe(read_entries(image_with_catalog(shape.catalog))), shape.expected) << shape.name;
    }
}

TEST_F(ElToritoTest, CatalogWalkStaysInsideTwoSectors) {
    // A section announcing 65535 entries runs to the end of the second
    // sector and no further.
    std::vector<uint8_t> catalog = join({validation(0), entry(30), header(0x91, 0xEF, 65535)});
    // Filling three sectors leaves real entries beyond the limit. A walk that went too far would
    // find them and return 190 entries instead of 126.
    while (catalog.size() < 4096 + 2048) {
        std::vector<uint8_t> e = entry(31);
        catalog.insert(catalog.end(), e.begin(), e.end());
    }
    std::vector<CatalogEntry> entries = read_entries(image_with_catalog(catalog));
    // Validation entry, default entry and header take 3 * 32 = 96 bytes, which leaves 4000 bytes
    // or 125 section entries, plus the default one.
    EXPECT_EQ(entries.size(), 1u + (4096 - 96) / 32);

    // A catalog in the last sector reads zeros after it.
    IsoBuilder last = image_with_catalog({}, kSectors - 1);
    // The header promises 100 entries, but nothing follows it in the image. The zeros read in
    // their place have LBA 0 and are dropped, so the default entry is all that remains.
    last.put((kSectors - 1) * 2048, join({validation(0), entry(30), header(0x91, 0xEF, 100)}));
    EXPECT_EQ(read_entries(last).size(), 1u);

    // A catalog LBA of 0 or past the image is not read.
    IsoBuilder nowhere = image_with_catalog(join({validation(0), entry(30)}), 0);
    // Sector 0 gets a valid validation and default entry, 64 bytes. An empty result then shows
    // that LBA 0 is refused, not merely that nothing was found there.
    std::memcpy(nowhere.sector(0), nowhere.sector(kCatalog), 64);
    EXPECT_TRUE(read_entries(nowhere).empty());
    EXPECT_TRUE(read_entries(image_with_catalog(join({validation(0), entry(30)}), kSectors)).empty());
}

TEST_F(ElToritoTest, LaterBootRecordReplacesAnEarlierOne) {
    IsoBuilder b = image_with_catalog(join({validation(0), entry(30)}));
    b.put(26 * 2048, join({validation(0xEF), entry(40)}));
    // Sector 18 held the terminator, so a new one goes to 19. Both catalogs are valid, and the
    // single entry expected shows that they are not merged.
    b.boot_record(18, 26);
    b.terminator(19);
    std::vector<CatalogEntry> entries = read_entries(b);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].load_lba, 40);
}

TEST_F(ElToritoTest, SizeOfBootImagesOutsideTheTree) {
    // Boot sectors at 30 onward, one per case.
    auto mbr = [](uint32_t start, uint32_t count, bool signature = true) {
        std::vector<uint8_t> s(512, 0);
        for (int i = 0; i < 4; ++i) s[446 + 8 + i] = static_cast<uint8_t>(start >> (8 * i));
        for (int i = 0; i < 4; ++i) s[446 + 12 + i] = static_cast<uint8_t>(count >> (8 * i));
        if (signature) s[510] = 0x55, s[511] = 0xAA;
        return s;
    };
    // Fills the FAT fields used for a volume's size: bytes per sector at 11, the 16-bit total at
    // 19 and the 32-bit total at 32. The partition table area stays zero, so the same sector also
    // serves as a hard disk image with no partitions.
    auto bpb = [](uint16_t bytes_per_sector, uint16_t total16, uint32_t total32) {
        std::vector<uint8_t> s(512, 0);
        s[11] = static_cast<uint8_t>(bytes_per_sector), s[12] = static_cast<uint8_t>(bytes_per_sector >> 8);
        s[19] = static_cast<uint8_t>(total16), s[20] = static_cast<uint8_t>(total16 >> 8);
        for (int i = 0; i < 4; ++i) s[32 + i] = static_cast<uint8_t>(total32 >> (8 * i));
        s[510] = 0x55, s[511] = 0xAA;
        return s;
    };
    struct SizeCase {
        const char* name;
        int32_t media;
        int32_t sector_count;
        std::vector<uint8_t> boot_sector;
        int64_t expected;
    };
    const int64_t image_bytes = int64_t{kSectors} * 2048;
    // Floppy sizes are fixed by the media type, even beyond the end of this small image. A hard
    // disk ends with its partition: (1 + 127) * 512 = 65536. A FAT volume is total times sector
    // size, 512 * 100 = 51200, with the 32-bit total used when the 16-bit one is 0. An odd sector
    // size or a volume as large as the whole image is not believed, and the sector count decides:
    // 4 * 512 = 2048. With no sector count either, one 2048-byte sector is assumed.
    std::vector<SizeCase> cases = {
        {"1.2 MB floppy", 1, 1, {}, 1228800},
        {"1.44 MB floppy", 2, 1, {}, 1474560},
        {"2.88 MB floppy", 3, 1, {}, 2949120},
        {"hard disk: furthest partition end", 4, 1, mbr(1, 127), 128 * 512},
        {"hard disk: a table past the image is bounded by it", 4, 1, mbr(1, 0xFFFFFFF0), image_bytes - 31 * 2048},
        {"hard disk without a signature", 4, 1, mbr(1, 127, false), 512},
        {"hard disk with empty partitions and a FAT sector", 4, 1, bpb(512, 100, 0), 51200},
        {"no emulation: a FAT boot sector", 0, 4, bpb(512, 100, 0), 51200},
        {"no emulation: 32-bit total", 0, 4, bpb(2048, 0, 30), 61440},
        {"no emulation: odd sector size", 0, 4, bpb(513, 100, 0), 2048},
        {"no emulation: as large as the image", 0, 4, bpb(2048, kSectors, 0), 2048},
        {"no emulation: no signature", 0, 7, std::vector<uint8_t>(512, 1), 7 * 512},
        {"no emulation: no sector count", 0, 0, std::vector<uint8_t>(512, 1), 2048},
        {"no emulation: a sector count past the image is bounded by it", 0, 0xFFFF, std::vector<uint8_t>(512, 1), 0},
        {"no emulation: a boot sector volume past the image is bounded by it", 0, 4, bpb(2048, kSectors - 10, 0), 0},
        {"hard disk: a boot sector volume past the image is bounded by it", 4, 1, bpb(2048, kSectors - 10, 0), 0},
    };
    IsoBuilder b = image_with_catalog({});
    // Case i lives in sector 31 + i, and the entry built for it below must use the same sum.
    // Adding or moving a case shifts the LBAs of those after it.
    for (size_t i = 0; i < cases.size(); ++i) b.put((31 + i) * 2048, cases[i].boot_sector);
    std::unique_ptr<ImageSource> source = open(b);
    for (size_t i = 0; i < cases.size(); ++i) {
        CatalogEntry e;
        e.media_type = cases[i].media;
        e.sector_count = cases[i].sector_count;
        e.load_lba = static_cast<int64_t>(31 + i);
        int64_t expected = cases[i].expected;
        // The word "bounded" in a case name switches the expectation to the bytes from the image's
        // start to the end of the source, so the number in the table is not used for these cases.
        // The fifth case, index 4, starts at LBA 35 and gets (200 - 35) * 2048 = 337920. Keep the
        // word when renaming such a case.
        if (std::string(cases[i].name).find("bounded") != std::string::npos) expected = image_bytes - e.load_lba * 2048;
        EXPECT_EQ(boot_image_size(*source, e), expected) << cases[i].name;
    }
}

// Entries whose image is a file of the tree take its size; a hidden
// no-emulation image with a boot info table takes the table's length.
TEST_F(ElToritoTest, EntrySizesAndBootInfoTables) {
    std::vector<uint8_t> in_tree(5000, 7), hidden(9000, 9), stale(3000, 5);
    // The last two arguments are the image's own LBA and that of the PVD. The table records both,
    // so it is believed only where the image really lies.
    patch_boot_info_table(in_tree.data(), in_tree.size(), 30, 16);
    patch_boot_info_table(hidden.data(), hidden.size(), 40, 16);
    patch_boot_info_table(stale.data(), stale.size(), 99, 16);  // made for another place
    std::vector<uint8_t> huge(64, 0);
    patch_boot_info_table(huge.data(), huge.size(), 60, 16);
    // Bytes 16 to 19 hold the table's length, little-endian. This makes it 0x7FFFFFFF, far past
    // the end of the image, to check that the size is cut there.
    huge[16] = 0xFF, huge[17] = 0xFF, huge[18] = 0xFF, huge[19] = 0x7F;

    IsoBuilder b(kSectors);
    uint32_t root = b.directory(20, 20, {test::file_record("BOOT.IMG;1", 30, 5000), test::file_record("OTHER;1", 50, 77)});
    b.volume_descriptor(16, 1, 20, root, "BOOT");
    b.boot_record(17, kCatalog);
    b.terminator(18);
    b.put(30 * 2048, in_tree);
    // 9000 bytes take five sectors, 40 to 44, so the next image can start at 45 without
    // overwriting the tail of this one.
    b.put(40 * 2048, hidden);
    b.put(45 * 2048, stale);
    b.put(60 * 2048, huge);
    // The expectations below go by position here: 30 is the default entry, then come the five of
    // the section. LBA 40 appears twice, first without emulation and then as a 1.44 MB floppy, so
    // the same bytes are judged in both ways.
    b.put(kCatalog * 2048, join({validation(0), entry(30), header(0x91, 0, 5), entry(40), entry(45, 3), entry(50),
                                 entry(60), entry(40, 1, 0x88, 2)}));
    std::vector<CatalogEntry> entries = read_entries(b);
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries[0].size, 5000);
    EXPECT_TRUE(entries[0].boot_info_table);
    EXPECT_EQ(entries[1].size, 9000);
    EXPECT_TRUE(entries[1].boot_info_table);
    // The table names LBA 99 but the image lies at 45, so it is ignored and the entry's three
    // 512-byte sectors give the size.
    EXPECT_EQ(entries[2].size, 3 * 512);
    EXPECT_FALSE(entries[2].boot_info_table);
    EXPECT_EQ(entries[3].size, 77);
    EXPECT_FALSE(entries[3].boot_info_table);
    // The announced length is cut to what is left of the image, (200 - 60) * 2048 = 286720, yet
    // the table still counts as present.
    EXPECT_EQ(entries[4].size, (int64_t{kSectors} - 60) * 2048);
    EXPECT_TRUE(entries[4].boot_info_table);
    EXPECT_EQ(entries[5].size, 1474560);  // floppies never carry a table
    EXPECT_FALSE(entries[5].boot_info_table);
}

// A load_sectors of 0 leaves the sector count to be worked out from the image size. The segment is
// non-zero so that a misplaced or missing field shows up in the written bytes.
BootEntry boot(int32_t platform, int32_t emulation = 0, int32_t load_sectors = 0, int32_t system_type = 0) {
    BootEntry e;
    e.platform = platform;
    e.emulation = emulation;
    e.load_sectors = load_sectors;
    e.system_type = system_type;
    e.load_segment = 0x7C0;
    return e;
}

TEST(CatalogWriting, EntryFieldsAndSectorCounts) {
    struct CountCase {
        BootEntry entry;
        int64_t size;
        uint16_t expected;
    };
    // Counts are in 512-byte units, rounded up. Without emulation, BIOS and platform 1 entries
    // load at least 1 and at most 4 sectors: 600 bytes give 2, 1000000 give 4. UEFI entries give
    // the whole size, 2949120 / 512 = 5760, an empty image gives 0, and 64 MB would need 131072,
    // so the 16-bit field stops at 65535. Emulated media give 1, and an explicit count such as 7
    // overrides the calculation.
    const CountCase cases[] = {
        {boot(0), 2048, 4},
        {boot(0), 100, 1},
        {boot(0), 0, 1},
        {boot(0), 1000000, 4},
        {boot(1), 600, 2},
        {boot(0xEF), 2949120, 5760},
        {boot(0xEF), 100, 1},
        {boot(0xEF), 0, 0},
        {boot(0xEF), 67108864, 65535},
        {boot(0, 2), 1474560, 1},
        {boot(0, 4), 65536, 1},
        {boot(0, 0, 7), 2048, 7},
    };
    for (const CountCase& c : cases) {
        // The buffer is deliberately not cleared, so the writer has to set the zero bytes checked
        // below as well.
        uint8_t out[32];
        write_catalog_entry(c.entry, 1234, c.size, 0x0C, out);
        EXPECT_EQ(out[6] | out[7] << 8, c.expected) << "platform " << c.entry.platform << " size " << c.size;
        EXPECT_EQ(out[0], 0x88);
        EXPECT_EQ(out[1], c.entry.emulation);
        EXPECT_EQ(out[2] | out[3] << 8, 0x7C0);
        EXPECT_EQ(out[8] | out[9] << 8 | out[10] << 16, 1234);
        // The system type passed in is written for hard disk emulation alone; other entries get 0
        // although 0x0C is passed for them too.
        EXPECT_EQ(out[4], c.entry.emulation == 4 ? 0x0C : 0);
    }
    uint8_t out[32];
    write_catalog_entry(boot(0, 4, 0, 6), 30, 65536, 0x0C, out);
    EXPECT_EQ(out[4], 6);  // the entry's own system type wins
}

TEST(CatalogWriting, ValidationEntrySectionsAndTheLimit) {
    std::vector<BootEntry> entries;
    for (int i = 0; i < 40; ++i) entries.push_back(boot(i == 0 ? 0 : 0xEF));
    std::vector<CatalogImage> images;
    // Each CatalogImage keeps a pointer into entries, so that vector must be complete before this
    // loop. Growing it afterwards could move its elements and leave the pointers dangling.
    for (size_t i = 0; i < entries.size(); ++i) images.push_back({&entries[i], int64_t(100 + i), 2048, 0});
    std::array<uint8_t, 2048> sector = write_boot_catalog(images);
    uint32_t sum = 0;
    // The checksum word is chosen so that the sixteen little-endian words of the validation entry
    // add up to 0 modulo 65536.
    for (int i = 0; i < 32; i += 2) sum += sector[i] | sector[i + 1] << 8;
    EXPECT_EQ(sum & 0xFFFF, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sector.data() + 4), 14), "QUORVANTILEXIS");
    EXPECT_EQ(sector[18], 0);
    EXPECT_EQ(sector[30], 0x55);
    EXPECT_EQ(sector[31], 0xAA);
    // Each image after the first takes 64 bytes, a header for one entry and then the entry. After
    // the first 64 bytes there is room for 31, so the last of the 40 images are left out. The
    // final header mark 0x91 must be on the last one written, j = 31, not on the last one passed
    // in, or a reader would expect more. The LBAs stay below 256, so their low byte is enough to
    // tell the images apart.
    for (size_t j = 1; j < 32; ++j) {
        EXPECT_EQ(sector[64 * j], j == 31 ? 0x91 : 0x90) << j;
        EXPECT_EQ(sector[64 * j + 1], 0xEF);
        EXPECT_EQ(sector[64 * j + 2], 1);
        EXPECT_EQ(sector[64 * j + 32 + 8], 100 + j);
    }
    EXPECT_EQ(std::count(sector.begin() + 64 * 32, sector.end(), 0), 0);  // full

    std::array<uint8_t, 2048> one = write_boot_catalog(std::span(images).first(1));
    EXPECT_EQ(one[32], 0x88);
    // With a single image no section header follows the default entry, and the zero byte there
    // ends a reader's walk.
    EXPECT_EQ(one[64], 0);
}

TEST_F(ElToritoTest, WrittenCatalogReadsBack) {
    std::vector<BootEntry> entries = {boot(0), boot(0xEF), boot(2, 4)};
    std::vector<CatalogImage> images = {{&entries[0], 30, 5000, 0}, {&entries[1], 40, 200000, 0},
                                        {&entries[2], 50, 65536, 0x0C}};
    std::array<uint8_t, 2048> sector = write_boot_catalog(images);
    IsoBuilder b = image_with_catalog({sector.begin(), sector.end()});
    std::array<uint8_t, 2048> record = write_boot_record(kCatalog);
    // Our boot record replaces the one from the fixture, so the reader depends on both written
    // structures to find the entries.
    b.put(17 * 2048, {record.begin(), record.end()});
    // The UEFI count is 200000 / 512 rounded up, 391. System type 12 is the 0x0C given for the
    // hard disk image.
    EXPECT_EQ(describe(read_entries(b)),
              "[p0 m0 seg1984 st0 n4 lba30][p239 m0 seg1984 st0 n391 lba40][p2 m4 seg1984 st12 n1 lba50]");
}

// The boot images of the tool fixtures: a no-emulation image whose length
// is not a multiple of 4, a floppy, a hard disk with one partition, and a
// UEFI image.
void make_boot_tree(const fs::path& tree) {
    fs::create_directories(tree / "boot");
    fs::create_directories(tree / "efi");
    test::write_file(tree / "boot" / "bios.img", test::pattern_bytes(5001, 11));
    test::write_file(tree / "boot" / "floppy.img", test::pattern_bytes(1474560, 12));
    // The partition starts at sector 1 and has 127, so it ends at 128 * 512 = 65536, exactly the
    // file's length. The size worked out from the table when the file is hidden therefore equals
    // the size of the visible file.
    std::vector<uint8_t> disk(65536, 0);
    disk[446 + 4] = 0x0C;
    disk[446 + 8] = 1;     // first sector 1
    disk[446 + 12] = 127;  // 127 sectors
    disk[510] = 0x55, disk[511] = 0xAA;
    test::write_file(tree / "boot" / "hd.img", disk);
    test::write_file(tree / "efi" / "efi.img", test::pattern_bytes(200000, 13));
    test::write_file(tree / "readme.txt", std::string("boot tree\n"));
}

std::string platform_name(int32_t platform) { return platform == 0 ? "BIOS" : platform == 0xEF ? "UEFI" : "?"; }

// Indexes the table directly, so media must be 0 to 4. The catalog reader keeps to that range by
// turning higher types into 0.
std::string emulation_name(int32_t media) {
    const char* names[] = {"none", "fd1.2", "fd1.4", "fd2.8", "hd"};
    return names[media];
}

// Our entries as the words of xorriso's report lines.
std::vector<std::string> as_report(const std::vector<CatalogEntry>& entries) {
    std::vector<std::string> lines;
    for (size_t i = 0; i < entries.size(); ++i) {
        const CatalogEntry& e = entries[i];
        char text[160];
        // The "y" for bootable is fixed text, as our entries carry no such field here and the
        // fixtures mark every image bootable. Numbers start at 1, as in the report.
        std::snprintf(text, sizeof text, "%zu %s y %s 0x%04x 0x%02x %d %lld", i + 1, platform_name(e.platform).c_str(),
                      emulation_name(e.media_type).c_str(), e.load_segment, e.system_type, e.sector_count,
                      static_cast<long long>(e.load_lba));
        lines.push_back(text);
    }
    return lines;
}

// Splitting into words and joining them with single spaces removes the report's column padding, so
// that lines compare as plain strings. A line without a colon is kept whole, since find() then
// gives npos and npos + 1 is 0.
std::vector<std::string> words_after_colon(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        std::istringstream in(line.substr(line.find(':') + 1));
        std::string word, joined;
        while (in >> word) joined += (joined.empty() ? "" : " ") + word;
        out.push_back(joined);
    }
    return out;
}

std::vector<std::string> report_lines(const fs::path& iso, const std::string& prefix) {
    test::ToolRun run = test::run_tool("xorriso", {"-indev", iso.string(), "-report_el_torito", "plain"});
    std::vector<std::string> lines;
    std::istringstream in(run.output);
    for (std::string line; std::getline(in, line);) {
        // The column heading starts with the same prefix as the entries and is told apart by its
        // "Pltf" title. Anything else the tool prints is dropped for lack of the prefix.
        if (line.rfind(prefix, 0) == 0 && line.find("Pltf") == std::string::npos) lines.push_back(line);
    }
    return words_after_colon(lines);
}

// sizes and tables run parallel, one element per boot entry in catalog order. The paths in hidden
// are below the tree, like those in args, and get the full path when the command is put together.
struct ToolBootCase {
    const char* name;
    const char* tool;
    std::vector<std::string> args;  // paths below the tree
    std::vector<int64_t> sizes;
    std::vector<bool> tables;
    std::vector<std::string> hidden;  // hidden from the ISO 9660 tree
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failures
// instead of its raw bytes.
void PrintTo(const ToolBootCase& c, std::ostream* out) { *out << c.name; }

class ElToritoToolTest : public test::TempDirTest, public ::testing::WithParamInterface<ToolBootCase> {};

TEST_P(ElToritoToolTest, EntriesMatchXorrisosReport) {
    const ToolBootCase& c = GetParam();
    QVX_REQUIRE_TOOL(c.tool);
    QVX_REQUIRE_TOOL("xorriso");
    make_boot_tree(tmp / "tree");
    std::vector<std::string> args = c.args;
    // A hidden image is still written and still in the catalog, but no directory record names it.
    // The reader then has to get its size from the image's own contents or its media type.
    for (const std::string& path : c.hidden) {
        args.push_back("-hide");
        args.push_back((tmp / "tree" / path).string());
    }
    ASSERT_TRUE(test::make_iso_with(c.tool, tmp / "tree", tmp / "x.iso", args));
    ImageFsInfo info = test::read_fs(tmp / "x.iso");
    EXPECT_EQ(as_report(info.boot_entries), report_lines(tmp / "x.iso", "El Torito boot img :"));
    // The sizes must match in number before the loop indexes both lists.
    ASSERT_EQ(info.boot_entries.size(), c.sizes.size());
    for (size_t i = 0; i < c.sizes.size(); ++i) {
        EXPECT_EQ(info.boot_entries[i].size, c.sizes[i]) << i;
        EXPECT_EQ(info.boot_entries[i].boot_info_table, c.tables[i]) << i;
    }
    // xorriso tells the blocks of the images that are not files.
    std::vector<std::string> blocks = report_lines(tmp / "x.iso", "El Torito img blks :");
    EXPECT_EQ(blocks.size(), c.hidden.size());
    for (const std::string& line : blocks) {
        std::istringstream in(line);
        size_t n = 0;
        int64_t count = 0;
        in >> n >> count;
        // If the line cannot be parsed, n is 0 and n - 1 would wrap around, so the range is
        // asserted before it is used as an index.
        ASSERT_GE(n, 1u);
        ASSERT_LE(n, info.boot_entries.size());
        // xorriso counts blocks of 2048 bytes, so our sizes are rounded up: 5001 bytes are 3
        // blocks, 1474560 are 720 and 65536 are 32.
        EXPECT_EQ((info.boot_entries[n - 1].size + 2047) / 2048, count) << line;
    }
}

const std::vector<std::string> kBiosUefi = {"-b", "boot/bios.img", "-no-emul-boot", "-boot-load-size", "4",
                                            "-boot-info-table", "-eltorito-alt-boot", "-e", "efi/efi.img",
                                            "-no-emul-boot"};
// -eltorito-alt-boot closes one entry and starts the next, so options such as -no-emul-boot apply
// to one image each. The floppy has no emulation option because floppy emulation is the default,
// with the kind taken from the file's size.
const std::vector<std::string> kEveryKind = {"-b", "boot/bios.img", "-no-emul-boot", "-boot-load-size", "4",
                                             "-boot-info-table", "-eltorito-alt-boot", "-b", "boot/floppy.img",
                                             "-eltorito-alt-boot", "-b", "boot/hd.img", "-hard-disk-boot"};

INSTANTIATE_TEST_SUITE_P(
    Tools, ElToritoToolTest,
    ::testing::Values(
        ToolBootCase{"XorrisoBiosUefi", "xorriso", kBiosUefi, {5001, 200000}, {true, false}, {}},
        ToolBootCase{"GenisoimageBiosUefi", "genisoimage", kBiosUefi, {5001, 200000}, {true, false}, {}},
        ToolBootCase{"GenisoimageFloppy", "genisoimage", {"-b", "boot/floppy.img"}, {1474560}, {false}, {}},
        ToolBootCase{"XorrisoHardDisk", "xorriso", {"-b", "boot/hd.img", "-hard-disk-boot"}, {65536}, {false}, {}},
        ToolBootCase{"GenisoimageEveryKind", "genisoimage", kEveryKind, {5001, 1474560, 65536}, {true, false, false},
                     {}},
        // Hidden images are sized from their boot info table, their
        // floppy kind and their partition table.
        ToolBootCase{"GenisoimageEveryKindHidden", "genisoimage", kEveryKind, {5001, 1474560, 65536},
                     {true, false, false}, {"boot/bios.img", "boot/floppy.img", "boot/hd.img"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Both tools patch the boot info table into the image's copy; ours gives
// the same bytes, also for a length that is not a multiple of 4.
TEST_F(ElToritoTest, BootInfoTableMatchesThePeers) {
    for (const char* tool : {"xorriso", "genisoimage"}) {
        if (!test::find_tool(tool)) GTEST_SKIP() << tool << " is not installed";
        // 5001 and 5003 leave 1 and 3 bytes after the last whole 32-bit word of the checksum. 64
        // is the shortest length that gets a table, with nothing after it to sum.
        for (size_t length : {5001, 5000, 5003, 64, 100}) {
            TempDir dir;
            fs::create_directories(dir / "tree");
            std::vector<uint8_t> original = test::pattern_bytes(length, static_cast<uint32_t>(length));
            test::write_file(dir / "tree" / "boot.img", original);
            ASSERT_TRUE(test::make_iso_with(tool, dir / "tree", dir / "x.iso",
                                            {"-b", "boot.img", "-no-emul-boot", "-boot-info-table"}));
            ImageFsInfo info = test::read_fs(dir / "x.iso");
            ASSERT_EQ(info.boot_entries.size(), 1u);
            const CatalogEntry& e = info.boot_entries[0];
            std::vector<uint8_t> theirs(length);
            // The temporary source lives until the end of this statement, which is long enough
            // because read_at fills our own buffer.
            ImageSource::open(dir.u16("x.iso"))->read_at(e.load_lba * 2048, theirs.data(), length);
            std::vector<uint8_t> ours = original;
            // The table contains the image's LBA, so ours has to be made with the place the tool
            // chose, known only after reading its catalog.
            patch_boot_info_table(ours.data(), ours.size(), e.load_lba, 16);
            EXPECT_TRUE(ours == theirs) << tool << " " << length;
            EXPECT_TRUE(e.boot_info_table) << tool << " " << length;
        }
    }
    // One byte short of 64, the table does not fit and the image must stay untouched.
    std::vector<uint8_t> short_image = test::pattern_bytes(63, 1);
    std::vector<uint8_t> copy = short_image;
    patch_boot_info_table(copy.data(), copy.size(), 30, 16);
    EXPECT_TRUE(copy == short_image);
}

// xorriso reads the catalog and boot record we write as we meant them.
TEST_F(ElToritoTest, XorrisoReadsOurCatalog) {
    QVX_REQUIRE_TOOL("xorriso");
    make_boot_tree(tmp / "tree");
    // xorriso's image serves as a frame: it already has a boot record in sector 17 and a catalog
    // sector that ours can replace.
    ASSERT_TRUE(test::make_iso_with("xorriso", tmp / "tree", tmp / "x.iso", {"-b", "boot/bios.img", "-no-emul-boot"}));
    std::vector<uint8_t> image = test::read_file(tmp / "x.iso");
    ASSERT_EQ(image[17 * 2048], 0);  // xorriso's boot record
    // The catalog's LBA is a 32-bit field at byte 71. Its low 16 bits are enough for an image of
    // this small tree.
    const uint32_t catalog_lba = image[17 * 2048 + 71] | image[17 * 2048 + 72] << 8;
    ImageFsInfo info = test::read_fs(tmp / "x.iso");
    // Extent offsets are in bytes, catalog entries in sectors. The path must exist, as the result
    // of the search is dereferenced directly.
    auto lba_of = [&](const std::string& path) { return test::fs_find(info.root, path)->extents[0].offset / 2048; };

    // The last two UEFI entries share efi.img but not their count: 391 is worked out from the
    // size, 100 is given explicitly.
    std::vector<BootEntry> entries = {boot(0), boot(0xEF), boot(0, 4), boot(0xEF, 0, 100)};
    for (BootEntry& e : entries) e.load_segment = 0;
    std::vector<CatalogImage> images = {{&entries[0], lba_of("/boot/bios.img"), 5001, 0},
                                        {&entries[1], lba_of("/efi/efi.img"), 200000, 0},
                                        {&entries[2], lba_of("/boot/hd.img"), 65536, 0x0C},
                                        {&entries[3], lba_of("/efi/efi.img"), 200000, 0}};
    std::array<uint8_t, 2048> catalog = write_boot_catalog(images);
    std::array<uint8_t, 2048> record = write_boot_record(catalog_lba);
    // Both structures are one sector long and are overwritten in place, so no file moves and the
    // LBAs looked up above stay right.
    std::copy(catalog.begin(), catalog.end(), image.begin() + int64_t{catalog_lba} * 2048);
    std::copy(record.begin(), record.end(), image.begin() + 17 * 2048);
    test::write_file(tmp / "ours.iso", image);

    char expected[4][96];
    std::snprintf(expected[0], 96, "1 BIOS y none 0x0000 0x00 4 %lld", static_cast<long long>(images[0].lba));
    std::snprintf(expected[1], 96, "2 UEFI y none 0x0000 0x00 391 %lld", static_cast<long long>(images[1].lba));
    std::snprintf(expected[2], 96, "3 BIOS y hd 0x0000 0x0c 1 %lld", static_cast<long long>(images[2].lba));
    std::snprintf(expected[3], 96, "4 UEFI y none 0x0000 0x00 100 %lld", static_cast<long long>(images[3].lba));
    EXPECT_EQ(report_lines(tmp / "ours.iso", "El Torito boot img :"),
              (std::vector<std::string>{expected[0], expected[1], expected[2], expected[3]}));
    // xorriso finds the paths by LBA, so this also shows that each entry points to the start of
    // the intended file, with efi.img listed twice.
    EXPECT_EQ(report_lines(tmp / "ours.iso", "El Torito img path :"),
              (std::vector<std::string>{"1 /boot/bios.img", "2 /efi/efi.img", "3 /boot/hd.img", "4 /efi/efi.img"}));
}

}  // namespace
}  // namespace qvx
