// The UDF 1.02 structures as bytes: the encoders (tags, CS0 strings,
// timestamps) and the descriptors of a written image, read back from the
// sectors the layout gave them.
#include "engine/core/udf_structures.h"

#include "engine/core/disk_file.h"
#include "engine/core/image_project.h"
#include "engine/core/sector_writer.h"
#include "engine/core/udf_fields.h"
#include "tests/support/fake_clock.h"
#include "tests/support/iso_test_writer.h"
#include "tests/support/project_tree.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace qvx {
namespace {

using Bytes = std::vector<uint8_t>;
// The project id of the root folder, under which the tests add their items.
constexpr int32_t kRoot = 1;
// Counted in steps of 100 ns, so the last seven digits, 8900000, are the .89 s.
constexpr int64_t kBuildTime = 133855383678900000LL;  // 2025-03-04 05:06:07.890 UTC

// Puts the number together from single bytes, so the result does not depend on the host's byte
// order: E9 07 gives 0x07E9, which is 2025.
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// The upper half is widened before the shift, as a shift in int could run into the sign bit.
uint32_t le32(const uint8_t* p) { return le16(p) | static_cast<uint32_t>(le16(p + 2)) << 16; }
uint64_t le64(const uint8_t* p) { return le32(p) | static_cast<uint64_t>(le32(p + 4)) << 32; }

TEST(UdfFields, CrcIsTheItuPolynomialFromZero) {
    const char* check = "123456789";
    // 0x31C3 is the well-known check value of this polynomial with a start value of 0; starting
    // from 0xFFFF would give 0x29B1.
    EXPECT_EQ(udf_crc(reinterpret_cast<const uint8_t*>(check), 9), 0x31C3);
    EXPECT_EQ(udf_crc(nullptr, 0), 0);
}

TEST(UdfFields, TagChecksumAndCrcCoverTheFinalBytes) {
    uint8_t d[512] = {};
    // Fills the body with varied bytes up to the end, past the 200 that the tag is told of, so a
    // CRC over the wrong range gives another value.
    for (size_t i = 16; i < sizeof d; ++i) d[i] = static_cast<uint8_t>(i * 7);
    udf_tag(d, 261, 0x01020304, 200);
    EXPECT_EQ(le16(d), 261);
    EXPECT_EQ(le16(d + 2), 2);
    EXPECT_EQ(d[5], 0);
    EXPECT_EQ(le16(d + 6), 1);
    // The 200 bytes include the 16 of the tag, which leaves 184 for the CRC. The body has to be
    // final before udf_tag is called.
    EXPECT_EQ(le16(d + 8), udf_crc(d + 16, 184));
    EXPECT_EQ(le16(d + 10), 184);
    EXPECT_EQ(le32(d + 12), 0x01020304u);
    uint8_t sum = 0;
    // The checksum is the sum of the tag's 16 bytes modulo 256, leaving out byte 4, where it is
    // stored itself.
    for (int i = 0; i < 16; ++i) sum = static_cast<uint8_t>(i == 4 ? sum : sum + d[i]);
    EXPECT_EQ(d[4], sum);
}

TEST(UdfFields, Cs0TakesEightBitsUnlessAUnitNeedsSixteen) {
    struct Case {
        std::u16string text;
        Bytes encoded;
    };
    // The first byte says how many bits each unit takes. 0xFF still fits in 8; a single 0x100
    // turns the whole text to 16, high byte first. A surrogate pair is written as its two units,
    // and an empty text gives no bytes, not even the first one.
    const Case cases[] = {
        {u"", {}},
        {u"abc", {8, 'a', 'b', 'c'}},
        {u"\u00ff", {8, 0xFF}},
        {u"a\u0100", {16, 0, 'a', 0x01, 0x00}},
        {u"\U0001F600", {16, 0xD8, 0x3D, 0xDE, 0x00}},
    };
    for (const Case& c : cases) {
        uint8_t out[64] = {};
        size_t n = udf_cs0_dstring(out, c.text);
        EXPECT_EQ(Bytes(out, out + n), c.encoded);
        EXPECT_EQ(needs_ucs2(c.text), !c.encoded.empty() && c.encoded[0] == 16);
    }
}

TEST(UdfFields, FixedDstringsAreCutToTheirFieldWithTheLengthLast) {
    struct Case {
        const char* what;
        std::u16string text;
        size_t kept;    // units
        uint8_t form;   // compression id, 0 for an empty text
    };
    const std::u16string ascii(40, u'A');
    // Of the 32 bytes the last holds the length and the first the compression id, which leaves
    // room for 30 narrow or 15 wide units. The whole text decides which limit applies, but the id
    // follows what is left after the cut: a wide unit at the end shortens the text to 15 and is
    // then cut off, so the form is 8. A pair across the limit is dropped, leaving 14.
    const Case cases[] = {
        {"empty", u"", 0, 0},
        {"short", u"CDROM", 5, 8},
        {"eight-bit, cut to 30", ascii, 30, 8},
        {"one wide unit, cut to 15", ascii + u"\u0100", 15, 8},
        {"a wide unit inside the cut", std::u16string(3, u'\u4e00') + ascii, 15, 16},
        {"a pair at the cut is left whole", std::u16string(14, u'x') + u"\U0001F600" + ascii, 14, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t field[32];
        // Any byte the function fails to write keeps this value and is caught by the check for
        // zeros.
        std::memset(field, 0xEE, sizeof field);
        udf_fixed_dstring(field, sizeof field, c.text);
        // The length counts the compression id: 1 + 30 and 1 + 15 * 2 both give 31, while an empty
        // text is 0.
        const size_t length = c.kept == 0 ? 0 : 1 + c.kept * (c.form == 16 ? 2 : 1);
        EXPECT_EQ(field[31], length);
        EXPECT_EQ(field[0], c.form);
        for (size_t i = length; i < 31; ++i) ASSERT_EQ(field[i], 0) << i;
    }
}

TEST(UdfFields, TimestampsAreUtcWithTheirFractions) {
    uint8_t t[12];
    // Replaces the .89 s by 1234567 steps of 100 ns, which is .1234567 s. It is stored as 12
    // hundredths, 34 hundreds of microseconds and 56 microseconds; the last 7 is dropped. The
    // first two bytes, 0x1000, stand for UTC with an offset of zero.
    udf_timestamp(t, kBuildTime + 1234567 - 8900000, 0);
    EXPECT_EQ(Bytes(t, t + 12), (Bytes{0x00, 0x10, 0xE9, 0x07, 3, 4, 5, 6, 7, 12, 34, 56}));
    // No time of its own: the build's.
    udf_timestamp(t, 0, kBuildTime);
    EXPECT_EQ(Bytes(t, t + 12), (Bytes{0x00, 0x10, 0xE9, 0x07, 3, 4, 5, 6, 7, 89, 0, 0}));
    // A negative time counts as none, just like zero, so the build's 89 hundredths appear.
    udf_timestamp(t, -5, kBuildTime);
    EXPECT_EQ(t[9], 89);
    // Past the year 9999 the date stays at its end.
    udf_timestamp(t, 0x7FFFFFFFFFFFFFFFLL, kBuildTime);
    EXPECT_EQ(Bytes(t, t + 12), (Bytes{0x00, 0x10, 0x0F, 0x27, 12, 31, 23, 59, 59, 99, 99, 99}));
}

TEST(UdfFields, IdentifierLengthsCountTheirCs0Form) {
    // The length is 38 fixed bytes plus the encoded name, rounded up to a multiple of 4: "abc"
    // gives 38 + 4 = 42, so 44. 254 narrow and 127 wide units both encode to 255 bytes, the most
    // that the one-byte length field can hold.
    EXPECT_EQ(udf_fid_length(u""), 40);
    EXPECT_EQ(udf_fid_length(u"abc"), 44);
    EXPECT_EQ(udf_fid_length(u"ab\u0100"), 48);
    EXPECT_EQ(udf_fid_length(std::u16string(254, u'a')), 296);
    EXPECT_EQ(udf_fid_length(std::u16string(127, u'\u4e00')), 296);
}

// A written image's UDF sectors, found where the layout put them.
class UdfImageBytes : public test::TempDirTest {
protected:
    // Writes the project and reads the whole file back. Another call replaces w and image, so
    // pointers from sector() and references from node() have to be fetched again afterwards.
    void build(int32_t flags = 4) {
        w = test::build_test_image(p, tmp / "image.iso", flags);
        image = test::read_file(tmp / "image.iso");
    }
    const uint8_t* sector(int64_t lba) const { return image.data() + lba * 2048; }
    // The partition starts at sector 257, and what lies in it is addressed by blocks counted from
    // there.
    const uint8_t* block(int64_t b) const { return sector(257 + b); }
    const WriterNode& node(int32_t id) const {
        for (const WriterNode& n : w.nodes) {
            if (n.project_id == id) return n;
        }
        throw std::logic_error("no such node");
    }
    // Takes the length from the field's last byte and skips the compression id in the first. Each
    // byte becomes one unit, so it suits 8-bit strings only.
    std::u16string dstring(const uint8_t* field, size_t size) const {
        std::u16string text;
        const size_t length = field[size - 1];
        for (size_t i = 1; i < length; ++i) text.push_back(field[i]);
        return text;
    }

    // Fixes the time that the writer records, so that the tests can compare timestamps byte for
    // byte.
    test::FakeClock clock{1000, kBuildTime};
    ImageProject p;
    ImageWriter w;
    Bytes image;
};

TEST_F(UdfImageBytes, DescriptorsCarryTheirLengthsAndLocations) {
    test::add_item(p, kRoot, u"folder", true);
    build();
    struct Case {
        const char* what;
        int64_t lba;
        uint16_t tag;
        uint32_t location;
        uint16_t crc_length;
    };
    // Locations are absolute up to sector 256 and at the closing anchor, but count from 257 inside
    // the partition, so the root entry in sector 259 has location 2. The CRC length is the
    // descriptor's length less the 16-byte tag: 512 - 16 = 496, and for the root entry 176 + 8 -
    // 16 = 168.
    const Case cases[] = {
        {"anchor", 256, 2, 256, 496},
        {"primary volume", 32, 1, 32, 496},
        {"implementation use", 33, 4, 33, 496},
        {"partition", 34, 5, 34, 496},
        {"logical volume", 35, 6, 35, 430},
        {"unallocated space", 36, 7, 36, 8},
        {"terminator", 37, 8, 37, 496},
        {"reserve primary volume", 48, 1, 48, 496},
        {"reserve terminator", 53, 8, 53, 496},
        {"integrity", 64, 9, 64, 118},
        {"integrity terminator", 65, 8, 65, 496},
        {"file set", 257, 256, 0, 496},
        {"file set terminator", 258, 8, 1, 496},
        {"root entry", 259, 261, 2, 168},
        {"closing anchor", w.end_anchor_lba, 2, static_cast<uint32_t>(w.end_anchor_lba), 496},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint8_t* d = sector(c.lba);
        EXPECT_EQ(le16(d), c.tag);
        EXPECT_EQ(le32(d + 12), c.location);
        EXPECT_EQ(le16(d + 10), c.crc_length);
        EXPECT_EQ(le16(d + 8), udf_crc(d + 16, c.crc_length));
    }
    // Both sequences are the same but for their tag locations.
    for (int i = 0; i < 6; ++i) {
        // The comparison starts behind the tag, since another location also changes the tag's
        // checksum.
        EXPECT_EQ(Bytes(sector(32 + i) + 16, sector(33 + i)), Bytes(sector(48 + i) + 16, sector(49 + i))) << i;
    }
    // Each volume descriptor sequence has 16 sectors, 16 * 2048 = 32768 bytes; the main one starts
    // at 32 and the reserve at 48.
    EXPECT_EQ(le32(sector(256) + 16), 32768u);
    EXPECT_EQ(le32(sector(256) + 20), 32u);
    EXPECT_EQ(le32(sector(256) + 24), 32768u);
    EXPECT_EQ(le32(sector(256) + 28), 48u);
    EXPECT_EQ(le32(sector(34) + 188), 257u);
    EXPECT_EQ(le32(sector(34) + 192), w.udf_partition_length);
    EXPECT_EQ(w.udf_partition_length, w.end_anchor_lba - 257);
}

TEST_F(UdfImageBytes, IntegrityCountsTheTreeAndTheNextUniqueId) {
    int32_t a = test::add_item(p, kRoot, u"a", true);
    test::add_item(p, a, u"x.txt", false, 5);
    test::add_item(p, kRoot, u"y.txt", false, 0);
    build();
    const uint8_t* lvid = sector(64);
    EXPECT_EQ(le32(lvid + 28), 1u);
    // Items are numbered from 16, as lower ids are reserved and the root has 0. Three items take
    // 16 to 18, which leaves 19 as the next.
    EXPECT_EQ(le64(lvid + 40), 19u);
    EXPECT_EQ(le32(lvid + 72), 1u);
    EXPECT_EQ(le32(lvid + 76), 46u);
    EXPECT_EQ(le32(lvid + 84), w.udf_partition_length);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(lvid + 89), 15), "*Quorvantilexis");
    // Two files, then two folders, as the root is counted along with "a".
    EXPECT_EQ(le32(lvid + 120), 2u);
    EXPECT_EQ(le32(lvid + 124), 2u);
    EXPECT_EQ(le16(lvid + 128), 0x0102);
    EXPECT_EQ(le16(lvid + 132), 0x0102);
}

TEST_F(UdfImageBytes, AnEmptyLabelIsCdromEverywhere) {
    p.label.clear();
    build();
    EXPECT_EQ(dstring(sector(32) + 24, 32), u"CDROM");
    // The volume set identifier starts with the build time in 16 hexadecimal digits: kBuildTime is
    // 0x01DB8CC323745720.
    EXPECT_EQ(dstring(sector(32) + 72, 128), u"01DB8CC323745720CDROM");
    EXPECT_EQ(dstring(sector(33) + 116, 128), u"CDROM");
    EXPECT_EQ(dstring(sector(35) + 84, 128), u"CDROM");
    EXPECT_EQ(dstring(block(0) + 112, 128), u"CDROM");
    EXPECT_EQ(dstring(block(0) + 304, 32), u"CDROM");
    p.label = u"My Disc";
    build();
    EXPECT_EQ(dstring(sector(32) + 24, 32), u"My Disc");
}

TEST_F(UdfImageBytes, FolderEntriesCountTheirSubfoldersAsLinks) {
    int32_t top = test::add_item(p, kRoot, u"top", true);
    for (const char16_t* name : {u"d1", u"d2", u"d3"}) test::add_item(p, top, name, true);
    test::add_item(p, top, u"f1", false, 1);
    test::add_item(p, top, u"f2", false, 2);
    build();
    const WriterNode& n = node(top);
    const uint8_t* fe = block(n.udf_fe_block);
    EXPECT_EQ(fe[27], 4);
    // One link from the folder's parent and one from each of the three subfolders, whose parent
    // entries point back; the two files add none.
    EXPECT_EQ(le16(fe + 48), 4);
    EXPECT_EQ(le16(fe + 10), 168);
    EXPECT_EQ(le64(fe + 56), static_cast<uint64_t>(n.udf_dir_size));
    EXPECT_EQ(le64(fe + 64), 1u);
    EXPECT_EQ(le32(fe + 172), 8u);
    EXPECT_EQ(le32(fe + 176), static_cast<uint32_t>(n.udf_dir_size));
    EXPECT_EQ(le32(fe + 180), static_cast<uint32_t>(n.udf_dir_block));
    EXPECT_EQ(le16(fe + 20), 4);
    EXPECT_EQ(le32(fe + 36), 0xFFFFFFFFu);
    // Read and execute for everyone: 5 in each of the three groups of five bits, 5 + (5 << 5) + (5
    // << 10) = 0x14A5.
    EXPECT_EQ(le32(fe + 44), 0x14A5u);
    EXPECT_EQ(le64(fe + 160), static_cast<uint64_t>(n.unique_id));
    EXPECT_EQ(le16(block(w.nodes[0].udf_fe_block) + 48), 2) << "the root holds one folder";
}

TEST_F(UdfImageBytes, FileEntriesDescribeEachPieceOfTheData) {
    // An extent's length has 30 bits, so the most in whole blocks is 2^30 - 2048 = 1073739776
    // bytes. "one.bin" just fits in a single extent, and "two.bin" has one byte more and needs a
    // second.
    int32_t two = test::add_item(p, kRoot, u"two.bin", false, 1073739777LL);
    int32_t one = test::add_item(p, kRoot, u"one.bin", false, 1073739776LL);
    int32_t none = test::add_item(p, kRoot, u"none.bin", false, 0);
    w = prepare_writer(p, 4);
    w.layout();
    // The entries alone, written where the layout put them.
    DiskFile out = DiskFile::create(tmp.u16("entries.bin"));
    // Starts at the sector of the first entry written. entry() finds the others by their distance
    // from it, so the loop has to keep to the order of the blocks. This way the 2 GB of content
    // need not exist.
    SectorWriter sw{&out, nullptr, 257 + node(none).udf_fe_block};
    for (int32_t id : {none, one, two}) write_udf_file_entry(w, sw, node(id));
    out.close();
    const Bytes bytes = test::read_file(tmp / "entries.bin");
    auto entry = [&](int32_t id) { return bytes.data() + (node(id).udf_fe_block - node(none).udf_fe_block) * 2048; };

    const uint8_t* fe = entry(two);
    const uint32_t first = static_cast<uint32_t>(node(two).data_lba - 257);
    EXPECT_EQ(fe[27], 5);
    EXPECT_EQ(le16(fe + 48), 1);
    EXPECT_EQ(le64(fe + 56), 1073739777u);
    EXPECT_EQ(le64(fe + 64), 524288u);
    EXPECT_EQ(le32(fe + 172), 16u);
    EXPECT_EQ(le16(fe + 10), 176u);
    EXPECT_EQ(le32(fe + 176), 1073739776u);
    EXPECT_EQ(le32(fe + 180), first);
    EXPECT_EQ(le32(fe + 184), 1u);
    // The first extent covers 524287 blocks, so the second, of 1 byte, starts right behind them.
    EXPECT_EQ(le32(fe + 188), first + 524287);
    EXPECT_EQ(le32(entry(one) + 172), 8u);
    EXPECT_EQ(le32(entry(none) + 172), 0u);
    EXPECT_EQ(le16(entry(none) + 10), 160u);
}

TEST_F(UdfImageBytes, IdentifiersRunBackToBackAcrossBlocks) {
    for (int i = 0; i < 60; ++i) {
        test::add_item(p, kRoot, u"a file with a name of some length " + test::u16(std::to_string(i)), false, 1);
    }
    test::add_item(p, kRoot, u"\u4e2d\u6587", true);
    build();
    const WriterNode& root = w.nodes[0];
    const Bytes data(block(root.udf_dir_block), block(root.udf_dir_block) + root.udf_dir_size);
    size_t at = 0;
    size_t crossing = 0;
    std::vector<std::u16string> names;
    while (at < data.size()) {
        const uint8_t* f = data.data() + at;
        ASSERT_EQ(le16(f), 257) << "at byte " << at;
        // The tag gives the block where the entry starts, even if the entry ends in the next one.
        EXPECT_EQ(le32(f + 12), root.udf_dir_block + at / 2048) << "at byte " << at;
        // Byte 19 is the length of the encoded name and bytes 36 and 37 that of the implementation
        // use; with the 38 fixed bytes they are rounded up to 4. The sum is at least 40, so the
        // loop moves on each time.
        const size_t length = (38 + f[19] + le16(f + 36) + 3) / 4 * 4;
        EXPECT_EQ(le16(f + 10), length - 16);
        EXPECT_EQ(le16(f + 8), udf_crc(f + 16, length - 16));
        // Counted if the first and the last byte lie in different blocks. The names here make
        // entries of 76 bytes, which do not divide a block evenly.
        if (at / 2048 != (at + length - 1) / 2048) ++crossing;
        std::u16string name;
        if (f[19] > 0 && f[38] == 8) {
            for (size_t i = 1; i < f[19]; ++i) name.push_back(f[38 + i]);
        } else if (f[19] > 0) {
            for (size_t i = 1; i + 1 < f[19]; i += 2) name.push_back(static_cast<char16_t>(f[38 + i] << 8 | f[39 + i]));
        }
        names.push_back(name);
        // The parent entry comes first and points to the root itself, id 0.
        if (at == 0) {
            // Directory (2) and parent (8) together; the entry has no name, so its name length is
            // 0.
            EXPECT_EQ(f[18], 0x0A);
            EXPECT_EQ(le32(f + 24), static_cast<uint32_t>(root.udf_fe_block));
            EXPECT_EQ(le32(f + 32), 0u);
        }
        at += length;
    }
    EXPECT_EQ(at, data.size());
    EXPECT_GE(crossing, 1u) << "some entry should run across a block boundary";
    // The parent entry, the one folder and the 60 files.
    ASSERT_EQ(names.size(), 62u);
    EXPECT_EQ(names[1], u"\u4e2d\u6587") << "folders first, as the project lists them";
    EXPECT_EQ(names[2], u"a file with a name of some length 0");
    EXPECT_EQ(block(root.udf_dir_block)[root.udf_dir_size], 0) << "zeros after the last entry";
}

TEST_F(UdfImageBytes, TheFileSetPointsToTheRootAndTheVolumeToTheFileSet) {
    test::add_item(p, kRoot, u"a.txt", false, 1);
    build();
    const uint8_t* fsd = block(0);
    EXPECT_EQ(le32(fsd + 400), 2048u);
    // Block 2 of the partition is sector 259, where the root's entry is written.
    EXPECT_EQ(le32(fsd + 404), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(fsd + 417), 19), "*OSTA UDF Compliant");
    EXPECT_EQ(fsd[416 + 24], 0x02);
    EXPECT_EQ(fsd[416 + 25], 0x01);
    const uint8_t* lvd = sector(35);
    EXPECT_EQ(le32(lvd + 212), 2048u);
    EXPECT_EQ(le32(lvd + 248), 2048u);
    EXPECT_EQ(le32(lvd + 252), 0u);
    EXPECT_EQ(le32(lvd + 264), 6u);
    EXPECT_EQ(le32(lvd + 268), 1u);
    // The integrity sequence takes two sectors, the descriptor at 64 and its terminator at 65.
    EXPECT_EQ(le32(lvd + 432), 4096u);
    EXPECT_EQ(le32(lvd + 436), 64u);
    // A type 1 map of 6 bytes, for volume 1 and partition 0.
    EXPECT_EQ(Bytes(lvd + 440, lvd + 446), (Bytes{1, 6, 1, 0, 0, 0}));
    const uint8_t* pvd = sector(32);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pvd + 201), 23), "OSTA Compressed Unicode");
    EXPECT_EQ(Bytes(pvd + 376, pvd + 388), (Bytes{0x00, 0x10, 0xE9, 0x07, 3, 4, 5, 6, 7, 89, 0, 0}));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sector(34) + 25), 6), "+NSR02");
}

}  // namespace
}  // namespace qvx
