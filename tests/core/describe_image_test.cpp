// The information report of each kind of image the peer tools make, as the
// whole text a user reads, in both languages; and the images it refuses.
#include "engine/core/image_tools.h"

#include "engine/core/error.h"

#include "tests/support/catch_error.h"
#include "tests/support/cue_writer.h"
#include "tests/support/iso_fixtures.h"
#include "tests/support/iso_maker.h"
#include "tests/support/peer_tools.h"
#include "tests/support/print_u16.h"
#include "tests/support/raw_image.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace qvx {
namespace {

namespace fs = std::filesystem;

// Widens byte by byte, so each char becomes one UTF-16 unit. That is right only for plain ASCII
// such as digits, units and spaces; text with Vietnamese letters has to be written as a u""
// literal instead.
std::u16string ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }
std::u16string number(int64_t value) { return ascii(std::to_string(value)); }

// Pads on the right, so the number stands at the left of its column: 34 in a width of 8 becomes
// "34" and six spaces. A number wider than the column is kept whole and pushes the rest of the
// line along.
std::u16string padded(int64_t value, size_t width) {
    std::u16string text = number(value);
    if (text.size() < width) text.append(width - text.size(), u' ');
    return text;
}

// "706.00 KB (722944 bytes)" for a file on disk, worked out apart from the
// engine's own formatting.
std::u16string size_text(const fs::path& file) {
    const auto bytes = static_cast<long long>(fs::file_size(file));
    char text[64];
    // The limit itself counts as MB: 1,048,576 bytes gives "1.00 MB", while one byte less still
    // gives "1024.00 KB". Below that the unit stays KB, even for a file under 1,024 bytes.
    if (bytes >= 1024 * 1024) {
        std::snprintf(text, sizeof text, "%.2f MB (%lld bytes)", bytes / 1048576.0, bytes);
    } else {
        std::snprintf(text, sizeof text, "%.2f KB (%lld bytes)", bytes / 1024.0, bytes);
    }
    return ascii(text);
}

// Whole sectors only: the division drops a partial one at the end. With raw_size 2048, a file of
// 722,944 bytes gives 353. Bytes passed as skipped are taken off before dividing, so that they are
// not counted as sectors.
int64_t sectors_of(const fs::path& file, int64_t raw_size, int64_t skipped = 0) {
    return (static_cast<int64_t>(fs::file_size(file)) - skipped) / raw_size;
}

// The sample tree holds readme.txt (33 bytes), empty.dat, docs/notes.bin
// (5,000) and docs/deep/large.bin (307,217): 312,250 bytes, "304.93 KB".
const char16_t* const kSampleContentEn = u"Content:         4 files, 2 folders, 304.93 KB\r\n";
// The two folders are docs and docs/deep; the root is not counted. Both constants end in their own
// line break, so a report can be continued straight after them. A change to the sample tree has to
// be carried into both strings.
const char16_t* const kSampleContentVi = u"Nội dung:          4 tệp, 2 thư mục, 304.93 KB\r\n";

// Fixture that puts a report in both languages beside the text expected of it. A test makes an
// image in the temporary folder, works out the parts that depend on the file, such as path, size
// and sector count, and hands two whole texts to expect_reports.
class DescribeImageTest : public test::TempDirTest {
protected:
    // The language chosen by set_vietnamese outlasts the call that sets it. Putting English back
    // here also covers a test that ended early on a failed ASSERT or an exception while Vietnamese
    // was on.
    void TearDown() override { set_vietnamese(false); }

    // The report of the image in both languages.
    std::pair<std::u16string, std::u16string> reports(const std::u16string& path) {
        // The language is set before both calls, so the pair does not depend on what ran earlier.
        // The image is described afresh the second time; nothing from the English report is reused
        // for the Vietnamese one.
        set_vietnamese(false);
        std::u16string en = describe_image(path);
        set_vietnamese(true);
        std::u16string vi = describe_image(path);
        set_vietnamese(false);
        return {en, vi};
    }

    // Takes a name inside the temporary folder and compares whole texts, so an extra, missing or
    // reordered line fails as surely as a wrong value. Both checks are EXPECT, so a fault in the
    // English text does not hide one in the Vietnamese. The trace tells apart two calls made from
    // one test.
    void expect_reports(const std::string& name, const std::u16string& en, const std::u16string& vi) {
        SCOPED_TRACE(name);
        auto [ours_en, ours_vi] = reports(tmp.u16(name));
        EXPECT_EQ(ours_en, en);
        EXPECT_EQ(ours_vi, vi);
    }

    // Writes the shared sample bytes to a file of the test's own. The tests that call this, or use
    // sample_images() directly, run QVX_REQUIRE_SAMPLE_TOOLS first; keep that order in new ones.
    void write_sample_tree_iso(const std::string& name) {
        test::write_file(tmp / name, test::sample_images().iso);
    }
};

// The three tools are asked for together, even by a test that reads only the iso member of
// sample_images(). As a macro, the checks expand in the test body itself, so a return inside one
// would leave the test and not just a helper. The do/while makes it one statement that takes a
// semicolon.
#define QVX_REQUIRE_SAMPLE_TOOLS()           \
    do {                                     \
        QVX_REQUIRE_TOOL("xorriso");         \
        QVX_REQUIRE_TOOL("genisoimage");     \
        QVX_REQUIRE_TOOL("mkudffs");         \
    } while (0)

// The base case the other reports differ from: one file, two file systems, nothing bootable, and
// neither a data file line nor a hybrid line.
TEST_F(DescribeImageTest, PlainXorrisoIso) {
    QVX_REQUIRE_SAMPLE_TOOLS();
    write_sample_tree_iso("plain.iso");
    const std::u16string path = tmp.u16("plain.iso");
    const std::u16string size = size_text(tmp / "plain.iso");
    const std::u16string sectors = number(sectors_of(tmp / "plain.iso", 2048));
    // Each text begins with a literal plus a u16string, so every later + already has a string on
    // its left. That matters for kSampleContentEn and kSampleContentVi, which are bare pointers
    // and cannot be added to a literal.
    expect_reports("plain.iso",
                   u"File:            " + path + u"\r\n" +
                       u"Format:          ISO\r\n"
                       u"File systems:    ISO9660 + Joliet\r\n"
                       u"Volume label:    QVX_TEST\r\n"
                       u"Image size:      " + size + u"\r\n" +
                       u"Sectors:         " + sectors + u" x 2048 bytes\r\n" + kSampleContentEn +
                       u"Bootable:        No\r\n",
                   u"Tệp:              " + path + u"\r\n" +
                       u"Định dạng:         ISO\r\n"
                       u"Hệ thống tệp:      ISO9660 + Joliet\r\n"
                       u"Nhãn đĩa:          QVX_TEST\r\n"
                       u"Kích thước ảnh:    " + size + u"\r\n" +
                       u"Số sector:         " + sectors + u" x 2048 bytes\r\n" + kSampleContentVi +
                       u"Khởi động được:    Không\r\n");
}

// Three file systems describe the same tree here, yet the content line is the same as for the
// plain ISO: files are counted once, not once per file system. UDF is expected first in the list,
// with its version.
TEST_F(DescribeImageTest, GenisoimageWithJolietAndUdf) {
    QVX_REQUIRE_TOOL("genisoimage");
    test::make_sample_tree(tmp / "tree");
    // This has to be an ASSERT: if no image was made, fs::file_size in size_text below would
    // throw, and the failure would no longer point at the tool.
    ASSERT_TRUE(test::make_iso_with("genisoimage", tmp / "tree", tmp / "udf.iso", {"-J", "-udf", "-V", "QVX_BOTH"}));
    const std::u16string path = tmp.u16("udf.iso");
    const std::u16string size = size_text(tmp / "udf.iso");
    const std::u16string sectors = number(sectors_of(tmp / "udf.iso", 2048));
    expect_reports("udf.iso",
                   u"File:            " + path + u"\r\n" +
                       u"Format:          ISO\r\n"
                       u"File systems:    UDF 1.02 + ISO9660 + Joliet\r\n"
                       u"Volume label:    QVX_BOTH\r\n"
                       u"Image size:      " + size + u"\r\n" +
                       u"Sectors:         " + sectors + u" x 2048 bytes\r\n" + kSampleContentEn +
                       u"Bootable:        No\r\n",
                   u"Tệp:              " + path + u"\r\n" +
                       u"Định dạng:         ISO\r\n"
                       u"Hệ thống tệp:      UDF 1.02 + ISO9660 + Joliet\r\n"
                       u"Nhãn đĩa:          QVX_BOTH\r\n"
                       u"Kích thước ảnh:    " + size + u"\r\n" +
                       u"Số sector:         " + sectors + u" x 2048 bytes\r\n" + kSampleContentVi +
                       u"Khởi động được:    Không\r\n");
}

// The cue sheet is the file opened and the BIN the data file, shown apart;
// the size is the BIN's, the sectors are its raw ones.
TEST_F(DescribeImageTest, RawBinWithItsCueSheet) {
    QVX_REQUIRE_SAMPLE_TOOLS();
    test::RawOptions options;
    options.kind = test::SectorKind::Mode1_2352;
    // Mode 1 raw sectors hold 2,048 bytes of user data within 2,352, so the BIN is larger than the
    // ISO it wraps while the label and content lines stay the same.
    test::write_file(tmp / "game.bin", test::wrap_plain_image(test::sample_images().iso, options));
    // The sheet names the BIN by its bare file name, but the report is expected to show the full
    // path, so the name must be resolved against the folder of the cue sheet.
    test::write_single_track_cue(tmp / "game.cue", "game.bin");
    const std::u16string cue = tmp.u16("game.cue");
    const std::u16string bin = tmp.u16("game.bin");
    const std::u16string size = size_text(tmp / "game.bin");
    // The divisor must be the raw size. 353 sectors take 830,256 bytes in raw form; dividing that
    // by 2,048 would give 405 and not 353.
    const std::u16string sectors = number(sectors_of(tmp / "game.bin", 2352));
    expect_reports("game.cue",
                   u"File:            " + cue + u"\r\n" +
                       u"Data file:       " + bin + u"\r\n" +
                       u"Format:          BIN/CUE (2352)\r\n"
                       u"File systems:    ISO9660 + Joliet\r\n"
                       u"Volume label:    QVX_TEST\r\n"
                       u"Image size:      " + size + u"\r\n" +
                       u"Sectors:         " + sectors + u" x 2352 bytes\r\n" + kSampleContentEn +
                       u"Bootable:        No\r\n",
                   u"Tệp:              " + cue + u"\r\n" +
                       u"Tệp dữ liệu:       " + bin + u"\r\n" +
                       u"Định dạng:         BIN/CUE (2352)\r\n"
                       u"Hệ thống tệp:      ISO9660 + Joliet\r\n"
                       u"Nhãn đĩa:          QVX_TEST\r\n"
                       u"Kích thước ảnh:    " + size + u"\r\n" +
                       u"Số sector:         " + sectors + u" x 2352 bytes\r\n" + kSampleContentVi +
                       u"Khởi động được:    Không\r\n");
}

// An empty volume: the root does not count as a folder, and a total of zero is written "0 B" and
// not "0.00 KB". The 600 sectors asked for are written out in the text, so the count is checked
// against the request and not against the file's size. At 1,228,800 bytes the size line takes the
// MB form, "1.17 MB".
TEST_F(DescribeImageTest, UdfOnlyImage) {
    QVX_REQUIRE_TOOL("mkudffs");
    ASSERT_TRUE(test::make_udf_image(tmp / "u.img", 600, "QVX_UDF"));
    const std::u16string path = tmp.u16("u.img");
    const std::u16string size = size_text(tmp / "u.img");
    expect_reports("u.img",
                   u"File:            " + path + u"\r\n" +
                       u"Format:          IMG\r\n"
                       u"File systems:    UDF 2.01\r\n"
                       u"Volume label:    QVX_UDF\r\n"
                       u"Image size:      " + size + u"\r\n" +
                       u"Sectors:         600 x 2048 bytes\r\n"
                       u"Content:         0 files, 0 folders, 0 B\r\n"
                       u"Bootable:        No\r\n",
                   u"Tệp:              " + path + u"\r\n" +
                       u"Định dạng:         IMG\r\n"
                       u"Hệ thống tệp:      UDF 2.01\r\n"
                       u"Nhãn đĩa:          QVX_UDF\r\n"
                       u"Kích thước ảnh:    " + size + u"\r\n" +
                       u"Số sector:         600 x 2048 bytes\r\n"
                       u"Nội dung:          0 tệp, 0 thư mục, 0 B\r\n"
                       u"Khởi động được:    Không\r\n");
}

// The two numbers the report needs from a catalog entry. In El Torito the load count is in units
// of 512 bytes, while the LBA counts 2,048-byte sectors, so the two cannot be added or compared.
struct XorrisoBootEntry {
    int64_t sectors = 0;
    int64_t lba = 0;
};

// The entries as xorriso reads the catalog: "1 BIOS y none 0x0000 0x00 4 34".
std::vector<XorrisoBootEntry> xorriso_boot_entries(const fs::path& iso) {
    std::vector<XorrisoBootEntry> entries;
    for (const std::string& line : test::xorriso_boot_lines(iso)) {
        // Keeps what follows the first colon, which leaves the columns shown above. A line without
        // a colon is read whole, because npos + 1 wraps round to 0.
        std::istringstream in(line.substr(line.find(':') + 1));
        std::string n, platform, bootable, emulation, segment, type;
        // The columns before the last two are read as words, so the hexadecimal ones need no
        // parsing. A line that is too short still adds an entry, with 0 in what could not be read.
        XorrisoBootEntry entry;
        in >> n >> platform >> bootable >> emulation >> segment >> type >> entry.sectors >> entry.lba;
        entries.push_back(entry);
    }
    return entries;
}

// Two entries in one catalog: -b names the BIOS image, -eltorito-alt-boot starts the next entry
// and -e names the UEFI image. Only the first is made with -boot-info-table, so only its line may
// carry that mark.
TEST_F(DescribeImageTest, BiosAndUefiBootEntries) {
    QVX_REQUIRE_TOOL("xorriso");
    fs::create_directories(tmp / "tree" / "boot");
    fs::create_directories(tmp / "tree" / "efi");
    // Neither boot image fills whole sectors, which shows that the size printed is the exact
    // length. 5,001 bytes is 4.88 KB, though the entry loads only 4 x 512 = 2,048 bytes; 200,000
    // bytes is 195.31 KB, where whole 2,048-byte sectors would make it 196.00 KB.
    test::write_file(tmp / "tree" / "boot" / "bios.img", test::pattern_bytes(5001, 11));
    test::write_file(tmp / "tree" / "efi" / "efi.img", test::pattern_bytes(200000, 13));
    test::write_file(tmp / "tree" / "readme.txt", std::string("boot tree\n"));
    ASSERT_TRUE(test::make_iso_with("xorriso", tmp / "tree", tmp / "boot.iso",
                                    {"-V", "QVX_BOOT", "-J", "-R", "-b", "boot/bios.img", "-no-emul-boot",
                                     "-boot-load-size", "4", "-boot-info-table", "-eltorito-alt-boot", "-e",
                                     "efi/efi.img", "-no-emul-boot"}));
    // xorriso decides where the images lie, so the positions are read back with xorriso and not
    // fixed in the test. This keeps the expected values independent of the engine's own reading of
    // the catalog.
    const std::vector<XorrisoBootEntry> entries = xorriso_boot_entries(tmp / "boot.iso");
    // Both entries are indexed below, so a shorter list must stop the test here.
    ASSERT_EQ(entries.size(), 2u);
    // The expected text has "sectors 4" written out with its padding, so the count must be known
    // to be 4 before the reports are compared.
    ASSERT_EQ(entries[0].sectors, 4);

    const std::u16string path = tmp.u16("boot.iso");
    const std::u16string size = size_text(tmp / "boot.iso");
    const std::u16string sectors = number(sectors_of(tmp / "boot.iso", 2048));
    // The columns are 8 wide for the LBA and 6 for the count, with a space after each. The literal
    // 4 of the first entry is followed by six spaces for the same reason: five of padding and the
    // separator.
    const std::u16string lba1 = padded(entries[0].lba, 8);
    const std::u16string lba2 = padded(entries[1].lba, 8);
    const std::u16string count2 = padded(entries[1].sectors, 6);
    // Files: bios.img 5,001, efi.img 200,000, readme.txt 10 and xorriso's
    // boot.catalog of 2,048 bytes: 207,059 bytes.
    expect_reports("boot.iso",
                   u"File:            " + path + u"\r\n" +
                       u"Format:          ISO\r\n"
                       u"File systems:    ISO9660 + Joliet\r\n"
                       u"Volume label:    QVX_BOOT\r\n"
                       u"Image size:      " + size + u"\r\n" +
                       u"Sectors:         " + sectors + u" x 2048 bytes\r\n" +
                       u"Content:         4 files, 2 folders, 202.21 KB\r\n"
                       u"Bootable:        Yes (El Torito)\r\n"
                       u"  #1  BIOS (x86)  No emulation    LBA " + lba1 +
                       u" sectors 4      size 4.88 KB  [boot-info-table]\r\n" +
                       u"  #2  UEFI        No emulation    LBA " + lba2 + u" sectors " + count2 +
                       u" size 195.31 KB\r\n",
                   u"Tệp:              " + path + u"\r\n" +
                       u"Định dạng:         ISO\r\n"
                       u"Hệ thống tệp:      ISO9660 + Joliet\r\n"
                       u"Nhãn đĩa:          QVX_BOOT\r\n"
                       u"Kích thước ảnh:    " + size + u"\r\n" +
                       u"Số sector:         " + sectors + u" x 2048 bytes\r\n" +
                       u"Nội dung:          4 tệp, 2 thư mục, 202.21 KB\r\n"
                       u"Khởi động được:    Có (El Torito)\r\n"
                       u"  #1  BIOS (x86)  No emulation    LBA " + lba1 +
                       u" sector 4      cỡ 4.88 KB  [boot-info-table]\r\n" +
                       u"  #2  UEFI        No emulation    LBA " + lba2 + u" sector " + count2 +
                       u" cỡ 195.31 KB\r\n");
}

// The MBR signature counts only where the image can be copied to a disk as
// it is: a plain ISO shows the line, the same sectors in raw form do not.
TEST_F(DescribeImageTest, HybridMbrOnlyInAPlainLayout) {
    QVX_REQUIRE_SAMPLE_TOOLS();
    // A copy, so the signature does not get into the sample bytes that other tests use. Bytes 510
    // and 511 lie in the first 16 sectors, which ISO 9660 leaves to the system, so the label and
    // content lines do not change.
    std::vector<uint8_t> plain = test::sample_images().iso;
    plain[510] = 0x55;
    plain[511] = 0xAA;
    test::write_file(tmp / "hybrid.iso", plain);
    test::RawOptions options;
    options.kind = test::SectorKind::Mode1_2352;
    // In raw form 16 bytes of sync and header come before the user data, so the signature moves
    // from byte 510 to byte 526 of the file.
    test::write_file(tmp / "hybrid.bin", test::wrap_plain_image(plain, options));

    const std::u16string iso = tmp.u16("hybrid.iso");
    const std::u16string iso_size = size_text(tmp / "hybrid.iso");
    const std::u16string iso_sectors = number(sectors_of(tmp / "hybrid.iso", 2048));
    expect_reports("hybrid.iso",
                   u"File:            " + iso + u"\r\n" +
                       u"Format:          ISO\r\n"
                       u"File systems:    ISO9660 + Joliet\r\n"
                       u"Volume label:    QVX_TEST\r\n"
                       u"Image size:      " + iso_size + u"\r\n" +
                       u"Sectors:         " + iso_sectors + u" x 2048 bytes\r\n" + kSampleContentEn +
                       u"Bootable:        No\r\n"
                       u"Hybrid MBR:      Yes (can be written to USB in raw / DD mode)\r\n",
                   u"Tệp:              " + iso + u"\r\n" +
                       u"Định dạng:         ISO\r\n"
                       u"Hệ thống tệp:      ISO9660 + Joliet\r\n"
                       u"Nhãn đĩa:          QVX_TEST\r\n"
                       u"Kích thước ảnh:    " + iso_size + u"\r\n" +
                       u"Số sector:         " + iso_sectors + u" x 2048 bytes\r\n" + kSampleContentVi +
                       u"Khởi động được:    Không\r\n"
                       u"MBR lai (hybrid): Có (có thể ghi ra USB ở chế độ RAW / DD)\r\n");

    const std::u16string bin = tmp.u16("hybrid.bin");
    const std::u16string bin_size = size_text(tmp / "hybrid.bin");
    const std::u16string bin_sectors = number(sectors_of(tmp / "hybrid.bin", 2352));
    // No cue sheet is written here, so the format is "BIN (2352)" without "/CUE" and no data file
    // line is expected.
    expect_reports("hybrid.bin",
                   u"File:            " + bin + u"\r\n" +
                       u"Format:          BIN (2352)\r\n"
                       u"File systems:    ISO9660 + Joliet\r\n"
                       u"Volume label:    QVX_TEST\r\n"
                       u"Image size:      " + bin_size + u"\r\n" +
                       u"Sectors:         " + bin_sectors + u" x 2352 bytes\r\n" + kSampleContentEn +
                       u"Bootable:        No\r\n",
                   u"Tệp:              " + bin + u"\r\n" +
                       u"Định dạng:         BIN (2352)\r\n"
                       u"Hệ thống tệp:      ISO9660 + Joliet\r\n"
                       u"Nhãn đĩa:          QVX_TEST\r\n"
                       u"Kích thước ảnh:    " + bin_size + u"\r\n" +
                       u"Số sector:         " + bin_sectors + u" x 2352 bytes\r\n" + kSampleContentVi +
                       u"Khởi động được:    Không\r\n");
}

// The file line keeps the path as it was given; a link or a relative path
// to an ISO is still the one file, so no data file line is added.
TEST_F(DescribeImageTest, ThePathAsGivenAndNoDataFileForAnotherNameOfTheImage) {
    QVX_REQUIRE_SAMPLE_TOOLS();
    write_sample_tree_iso("plain.iso");
    fs::create_symlink(tmp / "plain.iso", tmp / "link.iso");
    const std::u16string through_link = describe_image(tmp.u16("link.iso"));
    // The first line is cut just after its line break, hence the + 2. Were there no break at all,
    // npos + 2 would wrap round to 1 and the comparison would fail on a single character.
    EXPECT_EQ(through_link.substr(0, through_link.find(u"\r\n") + 2), u"File:            " + tmp.u16("link.iso") + u"\r\n");
    EXPECT_EQ(through_link.find(u"Data file:"), std::u16string::npos) << through_link;

    const fs::path before = fs::current_path();
    // The working folder belongs to the whole process, so it is put back straight after the call
    // and before the checks.
    fs::current_path(tmp.path());
    const std::u16string relative = describe_image(u"plain.iso");
    fs::current_path(before);
    EXPECT_EQ(relative.substr(0, relative.find(u"\r\n") + 2), u"File:            plain.iso\r\n");
    EXPECT_EQ(relative.find(u"Data file:"), std::u16string::npos) << relative;
    // From the first line break on, the two reports must be the same text: only the file line may
    // depend on how the image was named.
    EXPECT_EQ(relative.substr(relative.find(u"\r\n")), through_link.substr(through_link.find(u"\r\n")));
}

TEST_F(DescribeImageTest, RefusalsCarryTheirCodes) {
    // 64 sectors of zeros reach well past sector 16, where the ISO 9660 descriptors would start,
    // so there is room to look for them and nothing to find.
    test::write_file(tmp / "blank.iso", std::vector<uint8_t>(64 * 2048, 0));
    // The content is a byte pattern and not an ISZ made by a tool, so NotSupported has to come
    // without a valid ISZ inside. missing.iso is never created.
    test::write_file(tmp / "disc.isz", test::pattern_bytes(64 * 2048));
    struct Case {
        const char* name;
        ErrorCode code;
    };
    const Case cases[] = {
        {"blank.iso", ErrorCode::InvalidData},
        {"disc.isz", ErrorCode::NotSupported},
        {"missing.iso", ErrorCode::NotFound},
    };
    for (const Case& c : cases) {
        // The code must be the same in both languages. The message only has to be there; its
        // wording is checked once, in English, after the loop.
        for (bool vietnamese : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (vietnamese ? " vi" : " en"));
            set_vietnamese(vietnamese);
            Error e = test::catch_error([&] { describe_image(tmp.u16(c.name)); });
            EXPECT_EQ(e.code, static_cast<int32_t>(c.code));
            EXPECT_FALSE(e.message.empty());
        }
    }
    // The last pass of the loop leaves Vietnamese on, so English must be set again before a
    // message is compared with English text.
    set_vietnamese(false);
    EXPECT_EQ(test::catch_error([&] { describe_image(tmp.u16("blank.iso")); }).message,
              u"No ISO 9660 / UDF file system was found in this image.");
}

}  // namespace
}  // namespace qvx
