/*
 * Feeds hand-made bytes to the UDF parsers, from single text and time fields up to whole file
 * entries. The field, partition map and date tests call free functions; the others use a fixture
 * whose reader has its members set directly, without opening a volume. There a block becomes a
 * sector by adding the partition start of 10, or through the metadata map, and a sector becomes an
 * offset of 2048 bytes each. Results are lists of extents, in which offset -1 marks a run that was
 * not recorded and reads as zeros.
 */
#include "engine/core/datetime.h"
#include "engine/core/udf_descriptors.h"
#include "engine/core/udf_reader.h"

#include "tests/support/plain_source.h"
#include "tests/support/print_u16.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qvx {

// Found by argument lookup, so in the namespace of Extent.
bool operator==(const Extent& a, const Extent& b) { return a.offset == b.offset && a.length == b.length; }
// GoogleTest finds this the same way and prints the pair when a comparison fails; otherwise it
// would dump raw bytes.
void PrintTo(const Extent& e, std::ostream* out) { *out << "(" << e.offset << ", " << e.length << ")"; }

namespace {

std::vector<uint8_t> bytes(std::initializer_list<int> list) { return std::vector<uint8_t>(list.begin(), list.end()); }

// The first byte says how the rest is stored: 8 and 254 mean one byte per character, 16 and 255
// mean units of two bytes with the high byte first, so 1E BF is U+1EBF. An unknown id such as 7
// gives empty text.
TEST(UdfText, CompressedUnicode) {
    struct Case {
        std::vector<uint8_t> in;
        std::u16string out;
    } cases[] = {
        {{}, u""},
        {bytes({8}), u""},
        {bytes({8, 'a', 'b', 0xE9}), u"ab\u00E9"},
        {bytes({254, 'x'}), u"x"},
        {bytes({16, 0x1E}), u""},  // 16-bit needs at least one whole unit after the id
        {bytes({16, 0x1E, 0xBF}), u"\u1EBF"},
        {bytes({16, 0x1E, 0xBF, 0x00}), u"\u1EBF"},
        {bytes({255, 0x00, 'A', 0x01}), u"A"},  // a lone trailing byte is dropped
        {bytes({7, 'a', 'b'}), u""},
    };
    for (const Case& c : cases) EXPECT_EQ(udf_cs0_to_wide(c.in.data(), c.in.size()), c.out);
}

TEST(UdfText, DStrings) {
    // A dstring fills a field of fixed size whose last byte counts the bytes in use, compression
    // id included: 8 L A B counts as 4. A field of 32 can therefore use 31 at most. Zeros and
    // spaces at the end of the used part are stripped, also when mixed.
    auto field = [](std::vector<uint8_t> used, size_t size, int length_byte) {
        used.resize(size, 0);
        used[size - 1] = static_cast<uint8_t>(length_byte);
        return used;
    };
    struct Case {
        std::vector<uint8_t> in;
        std::u16string out;
    } cases[] = {
        {field(bytes({8, 'L', 'A', 'B'}), 32, 4), u"LAB"},
        {field(bytes({8, 'L', 'A', 'B', ' ', ' '}), 32, 6), u"LAB"},
        {field(bytes({16, 0, 'A', 0, 0, 0, ' '}), 32, 7), u"A"},
        {field(bytes({8, 'L', 'A', 'B'}), 32, 0), u""},
        {field(bytes({8, 'L', 'A', 'B'}), 32, 32), u""},  // longer than the field can hold
        {field(bytes({8, 'L', 'A', 'B'}), 32, 31), u"LAB"},
    };
    for (const Case& c : cases) EXPECT_EQ(udf_dstring_to_wide(c.in.data(), c.in.size()), c.out);
}

TEST(UdfText, Timestamps) {
    auto stamp = [](int zone, int year, int month, int day, int hour, int minute, int second) {
        std::vector<uint8_t> s(12, 0);
        // The top four bits are the type, 1 for local time, and the low twelve are the offset from
        // UTC in minutes as a signed number. For example -300 is kept as ED4, so the word is 1ED4.
        uint16_t type_zone = static_cast<uint16_t>(1 << 12 | (zone & 0x0FFF));
        s[0] = static_cast<uint8_t>(type_zone);
        s[1] = static_cast<uint8_t>(type_zone >> 8);
        s[2] = static_cast<uint8_t>(year);
        s[3] = static_cast<uint8_t>(year >> 8);
        s[4] = static_cast<uint8_t>(month);
        s[5] = static_cast<uint8_t>(day);
        s[6] = static_cast<uint8_t>(hour);
        s[7] = static_cast<uint8_t>(minute);
        s[8] = static_cast<uint8_t>(second);
        s[9] = 99;  // hundredths are not kept
        return s;
    };
    // Counted in units of 100 ns since 1601, which makes a minute 60 times 10,000,000.
    const int64_t y2000 = 125911584000000000;  // 2000-01-01 00:00:00 UTC
    const int64_t minute = 600000000;
    // The offset is subtracted to reach UTC, and -2047 is taken as an offset of zero. Second 60 is
    // pulled back to 59, while an impossible date or a year before 1601 gives 0.
    struct Case {
        std::vector<uint8_t> in;
        int64_t out;
    } cases[] = {
        {stamp(0, 2000, 1, 1, 0, 0, 0), y2000},
        {stamp(60, 2000, 1, 1, 1, 0, 0), y2000},              // 01:00 at UTC+1
        {stamp(-300, 1999, 12, 31, 19, 0, 0), y2000},         // 19:00 at UTC-5
        {stamp(-2047, 2000, 1, 1, 0, 1, 0), y2000 + minute},  // no time zone
        {stamp(0, 2000, 1, 1, 0, 0, 60), y2000 + 59 * 10000000},
        {stamp(0, 2000, 13, 1, 0, 0, 0), 0},
        {stamp(0, 2001, 2, 29, 0, 0, 0), 0},
        {stamp(0, 1600, 1, 1, 0, 0, 0), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(udf_timestamp_to_filetime(c.in.data()), c.out);
}

TEST(UdfPartitionMaps, TypesAndBounds) {
    std::vector<uint8_t> lvd(2048, 0);
    // The count of maps is at byte 268 and the maps start at 440, packed one after another; byte 1
    // of a map is its length and so leads to the next.
    lvd[268] = 3;  // announced maps
    uint8_t* m = lvd.data() + 440;
    m[0] = 1, m[1] = 6, m[4] = 7;
    m += 6;
    m[0] = 2, m[1] = 64;
    // A type 2 map is told apart by the name at byte 5. Its partition number is at 38 and, for
    // metadata, the file's block at 40, low byte first: 34 12 reads as 0x1234.
    std::memcpy(m + 5, "*UDF Metadata Partition", 23);
    m[38] = 7, m[40] = 0x34, m[41] = 0x12;
    m += 64;
    m[0] = 2, m[1] = 64;
    std::memcpy(m + 5, "*UDF Sparable Partition", 23);
    m[38] = 9;
    m += 64;
    m[0] = 1, m[1] = 6;  // beyond the announced count
    auto maps = udf_partition_maps(lvd.data());
    ASSERT_EQ(maps.size(), 3u);
    EXPECT_EQ(maps[0].type, 1u);
    EXPECT_EQ(maps[0].partition_number, 7);
    EXPECT_TRUE(maps[1].is_metadata);
    EXPECT_EQ(maps[1].metadata_file_location, 0x1234u);
    EXPECT_FALSE(maps[2].is_metadata);
    EXPECT_EQ(maps[2].partition_number, 9);

    // A map that would run past the sector is kept without its fields; a
    // zero length ends the walk.
    std::vector<uint8_t> edge(2048, 0);
    edge[268] = 200;
    for (size_t at = 440; at + 64 <= 2048; at += 64) edge[at] = 2, edge[at + 1] = 64, edge[at + 38] = 5;
    // From 440 there is room for 25 whole maps of 64 bytes, up to 2040. The 26th has its type and
    // length inside the sector but its partition number outside, so that stays 0. The walk stops
    // there although 200 maps are announced.
    size_t last = 440 + (2048 - 440) / 64 * 64;
    edge[last] = 2, edge[last + 1] = 64;
    maps = udf_partition_maps(edge.data());
    ASSERT_EQ(maps.size(), (2048 - 440) / 64 + 1);
    EXPECT_EQ(maps.back().partition_number, 0);
    EXPECT_EQ(maps.front().partition_number, 5);
}

// A reader over a blank image of 100 sectors whose partition starts at
// sector 10; the tests hand it descriptor bytes directly.
class UdfDescriptorTest : public test::TempDirTest {
protected:
    void SetUp() override {
        std::vector<uint8_t> image(100 * 2048, 0);
        // Sector 60 is an Allocation Extent Descriptor with one short descriptor.
        put(image, 60 * 2048, 258);
        // Byte 20 is the length of the list in bytes, and the list starts at 24. With the
        // partition at sector 10, descriptors reach this sector as block 50, and its one run at
        // block 30 is sector 40.
        put32(image, 60 * 2048 + 20, 8);
        put32(image, 60 * 2048 + 24, 4096);
        put32(image, 60 * 2048 + 28, 30);
        // Sector 61 is one that continues to itself.
        put(image, 61 * 2048, 258);
        put32(image, 61 * 2048 + 20, 8);
        put32(image, 61 * 2048 + 24, 3u << 30 | 2048);
        // Block 51 is sector 61, this sector itself.
        put32(image, 61 * 2048 + 28, 51);
        test::write_file(tmp / "blank.img", image);
        source = test::plain_source(tmp / "blank.img");
        reader.source = source.get();
        reader.partition_start = 10;
        // Set once per test, so all rows of a table draw on the same budget.
        reader.work_left = 1 << 20;
    }
    // UDF stores numbers with the low byte first.
    static void put(std::vector<uint8_t>& b, size_t at, uint16_t v) {
        b[at] = static_cast<uint8_t>(v);
        b[at + 1] = static_cast<uint8_t>(v >> 8);
    }
    static void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
        put(b, at, static_cast<uint16_t>(v));
        put(b, at + 2, static_cast<uint16_t>(v >> 16));
    }
    // Short descriptors from (length word, block) pairs.
    static std::vector<uint8_t> shorts(std::initializer_list<std::pair<uint32_t, uint32_t>> list) {
        std::vector<uint8_t> b;
        for (auto [length, block] : list) {
            size_t at = b.size();
            b.resize(at + 8);
            put32(b, at, length);
            put32(b, at + 4, block);
        }
        return b;
    }

    // Declared before the reader and so destroyed after it, since the reader is given only a bare
    // pointer.
    std::unique_ptr<ImageSource> source;
    UdfReader reader;
};

TEST_F(UdfDescriptorTest, ShortDescriptors) {
    const int64_t S = 2048;
    // The top two bits of a length word are the kind: 0 recorded, 1 and 2 unrecorded, 3 a
    // continuation. Runs join only when the first ends exactly where the next begins: 4096 bytes
    // from block 3 end at block 5, but 100 bytes do not fill their block. The image has 100
    // sectors, so block 90 is the first one outside, and a run from block 85 keeps 5 sectors of
    // its 10.
    struct Case {
        const char* what;
        std::vector<uint8_t> descriptors;
        bool ok;
        std::vector<Extent> extents;
    } cases[] = {
        {"one recorded", shorts({{5000, 3}}), true, {{13 * S, 5000}}},
        {"consecutive runs join", shorts({{4096, 3}, {100, 5}}), true, {{13 * S, 4196}}},
        {"a gap keeps them apart", shorts({{4096, 3}, {100, 7}}), true, {{13 * S, 4096}, {17 * S, 100}}},
        {"a part-block run is never extended", shorts({{100, 3}, {100, 4}}), true, {{13 * S, 100}, {14 * S, 100}}},
        {"unrecorded runs are zeros", shorts({{1u << 30 | 4096, 0}, {2u << 30 | 10, 0}}), true, {{-1, 4096}, {-1, 10}}},
        {"a zero length ends the list", shorts({{4096, 3}, {0, 0}, {4096, 20}}), true, {{13 * S, 4096}}},
        {"a first block outside the image fails", shorts({{2048, 90}}), false, {}},
        {"a run is cut at the image end", shorts({{10 * 2048, 85}}), true, {{95 * S, 5 * S}}},
        {"continuation ends the list",
         shorts({{2048, 1}, {3u << 30 | 2048, 50}, {2048, 2}}),
         true,
         {{11 * S, 2048}, {40 * S, 4096}}},
        {"continuation to a sector that is not one fails", shorts({{3u << 30 | 2048, 49}}), false, {}},
        {"a continuation that continues to itself fails", shorts({{3u << 30 | 2048, 51}}), false, {}},
        {"a continuation outside the image fails", shorts({{3u << 30 | 2048, 95}}), false, {}},
    };
    for (const Case& c : cases) {
        std::vector<Extent> extents;
        // The third argument is the descriptor kind, 0 for short ones, and the last is the depth
        // of continuations so far.
        bool ok = reader.read_allocation_descriptors(c.descriptors.data(), c.descriptors.size(), 0, 0, extents, 0);
        EXPECT_EQ(ok, c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(extents, c.extents) << c.what;
        }
    }
}

TEST_F(UdfDescriptorTest, LongExtendedAndReservedKinds) {
    // A long descriptor has its block at byte 4 and its partition reference at 8; an extended one
    // has them at 12 and 16.
    std::vector<uint8_t> long_ad(16, 0), extended(20, 0);
    put32(long_ad, 0, 4096);
    put32(long_ad, 4, 2);
    put(long_ad, 8, 1);
    put32(extended, 0, 2048);
    put32(extended, 12, 5);
    put(extended, 16, 1);
    reader.metadata_ref = 1;
    // Each run is a first block, a count and a sector of the image: blocks 0 to 3 lie at 50,
    // blocks 4 to 7 at 70. The partition start is not added again.
    reader.metadata_map = {{0, 4, 50}, {4, 4, 70}};

    std::vector<Extent> extents;
    // The call passes reference 0 but the descriptor names 1, and the descriptor's own wins: block
    // 2 becomes sector 52, not 12.
    ASSERT_TRUE(reader.read_allocation_descriptors(long_ad.data(), long_ad.size(), 1, 0, extents, 0));
    EXPECT_EQ(extents, (std::vector<Extent>{{52 * 2048, 4096}}));
    ASSERT_TRUE(reader.read_allocation_descriptors(extended.data(), extended.size(), 2, 0, extents, 0));
    // Extents are added behind those already in the list, so only the last one is new; the later
    // calls clear it first.
    EXPECT_EQ(extents.back(), (Extent{71 * 2048, 2048}));

    // A run that crosses metadata runs splits; an unmapped block ends it.
    put32(long_ad, 0, 8 * 2048);
    extents.clear();
    // Eight blocks are asked for from block 2: blocks 2 and 3 come from the first run and 4 to 7
    // from the second. Blocks 8 and 9 have no mapping and are dropped, yet the call still
    // succeeds.
    ASSERT_TRUE(reader.read_allocation_descriptors(long_ad.data(), long_ad.size(), 1, 0, extents, 0));
    EXPECT_EQ(extents, (std::vector<Extent>{{52 * 2048, 4096}, {70 * 2048, 4 * 2048}}));
    // Any other partition reference maps like the physical partition.
    put(long_ad, 8, 3);
    put32(long_ad, 0, 2048);
    extents.clear();
    ASSERT_TRUE(reader.read_allocation_descriptors(long_ad.data(), long_ad.size(), 1, 0, extents, 0));
    EXPECT_EQ(extents, (std::vector<Extent>{{12 * 2048, 2048}}));

    // Kind 3 means data stored inside the entry, which is no list of descriptors; read_file_entry
    // deals with it before it gets this far.
    for (int kind : {3, 4, 7})
        EXPECT_FALSE(reader.read_allocation_descriptors(extended.data(), 20, kind, 0, extents, 0));
    // Depth beyond 32 fails at once.
    EXPECT_FALSE(reader.read_allocation_descriptors(extended.data(), 20, 2, 0, extents, 33));
}

TEST_F(UdfDescriptorTest, FileEntries) {
    std::vector<uint8_t> entry(2048, 0);
    // The two lengths sit side by side at ea_at, so the attributes start 8 bytes after it: at 176
    // for tag 261 and at 216 for tag 266, the extended entry. Everything is cleared first, so no
    // field is left over from an earlier fill.
    auto fill = [&](uint16_t tag, size_t ea_at, uint32_t ea, uint32_t ads, int kind) {
        std::fill(entry.begin(), entry.end(), 0);
        put(entry, 0, tag);
        entry[27] = 5;
        entry[34] = static_cast<uint8_t>(kind);
        put32(entry, 56, 3000);
        put32(entry, ea_at, ea);
        put32(entry, ea_at + 4, ads);
    };
    std::vector<Extent> extents;
    int64_t length = 0;
    uint8_t type = 0;

    fill(261, 168, 16, 8, 0);
    // 16 bytes of attributes come first, so the descriptor starts at 192.
    put32(entry, 176 + 16, 3000);
    put32(entry, 176 + 20, 4);
    int64_t mtime = -1;
    ASSERT_TRUE(reader.read_file_entry(entry.data(), 0, 20, extents, length, type, &mtime));
    EXPECT_EQ(length, 3000);
    EXPECT_EQ(type, 5);
    // The blank time field overwrites the -1 with 0, which shows that the value was stored.
    EXPECT_EQ(mtime, 0);
    EXPECT_EQ(extents, (std::vector<Extent>{{14 * 2048, 3000}}));

    // Embedded data sits where the descriptors would be.
    fill(266, 208, 4, 1800, 3);
    // The sector number, 20, matters here because the data lies in the entry's own sector. The
    // extent takes its length from the descriptor area, 1800, not from the information length of
    // 3000.
    ASSERT_TRUE(reader.read_file_entry(entry.data(), 0, 20, extents, length, type, nullptr));
    EXPECT_EQ(extents, (std::vector<Extent>{{20 * 2048 + 216 + 4, 1800}}));
    put32(entry, 212, 1500);
    ASSERT_TRUE(reader.read_file_entry(entry.data(), 0, 20, extents, length, type, nullptr));
    // There is still one extent: unlike read_allocation_descriptors, this call replaces what the
    // list held.
    EXPECT_EQ(extents, (std::vector<Extent>{{20 * 2048 + 216 + 4, 1500}}));

    // The second row ends at 176 + 16 + 1857 = 2049, one byte too far. In the third the lengths
    // add up to only 0x10 in 32 bits, so the sum must be made in a wider type to be refused.
    struct Bad {
        const char* what;
        uint16_t tag;
        uint32_t ea, ads;
        int kind;
        bool top_bit;
    } bad[] = {
        {"another tag", 262, 0, 0, 0, false},
        {"descriptors past the sector", 261, 16, 2048 - 176 - 15, 0, false},
        {"lengths that wrap in 32 bits", 261, 0xFFFFFFF0u, 0x20, 0, false},
        {"a reserved kind", 261, 0, 8, 4, false},
        {"a length with the top bit", 261, 0, 0, 0, true},
    };
    for (const Bad& b : bad) {
        fill(b.tag, 168, b.ea, b.ads, b.kind);
        // Byte 63 is the highest byte of the length, so the value would be negative as a signed
        // 64-bit number.
        if (b.top_bit) entry[63] = 0x80;
        EXPECT_FALSE(reader.read_file_entry(entry.data(), 0, 20, extents, length, type, nullptr)) << b.what;
    }
}

TEST(DateTime, ToFiletime) {
    // Zero is both the epoch and the answer for an invalid date or time, such as 29 February 2023
    // or hour 24.
    EXPECT_EQ(datetime_to_filetime(1601, 1, 1, 0, 0, 0, 0), 0);  // the epoch itself
    EXPECT_EQ(datetime_to_filetime(1970, 1, 1, 0, 0, 0, 0), 116444736000000000);
    EXPECT_EQ(datetime_to_filetime(2024, 2, 29, 12, 0, 0, 0), 133536816000000000);
    EXPECT_EQ(datetime_to_filetime(2023, 2, 29, 12, 0, 0, 0), 0);
    EXPECT_EQ(datetime_to_filetime(2024, 1, 1, 24, 0, 0, 0), 0);
}

}  // namespace
}  // namespace qvx
