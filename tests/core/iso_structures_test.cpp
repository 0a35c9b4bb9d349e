// The ISO 9660 and Joliet structures as bytes: dates, text fields,
// directory records and extents, path tables and volume descriptors.
#include "engine/core/iso_structures.h"

#include "engine/core/disk_file.h"
#include "engine/core/error.h"
#include "engine/core/image_project.h"
#include "engine/core/iso_fields.h"
#include "engine/core/progress.h"
#include "engine/core/sector_writer.h"
#include "tests/support/catch_error.h"
#include "tests/support/fake_clock.h"
#include "tests/support/iso_test_writer.h"
#include "tests/support/project_tree.h"
#include "tests/support/temp_dir.h"


#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace qvx {
namespace {

using Bytes = std::vector<uint8_t>;
// Project ids and writer indices are different numbers: the root is node 1 in the project but
// index 0 in ImageWriter::nodes.
constexpr int32_t kRoot = 1;
constexpr int64_t kBuildTime = 133855383678900000LL;  // 2025-03-04 05:06:07.890 UTC
constexpr int64_t kOlderTime = 94354848000000000LL;   // 1900-01-01 00:00:00 UTC

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }
// High byte first, as Joliet stores its names. A character outside the basic plane arrives here as
// two surrogate units and comes out as four bytes.
Bytes ucs2(std::u16string_view text) {
    Bytes out;
    for (char16_t u : text) {
        out.push_back(static_cast<uint8_t>(u >> 8));
        out.push_back(static_cast<uint8_t>(u));
    }
    return out;
}
// Taking Bytes in an initializer list lets bare byte lists such as {38, 0} stand next to helper
// results in the expected layouts below.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes fill(size_t count, uint8_t value) { return Bytes(count, value); }
// There is no range check, so offset + count must not pass the end of bytes. Tests assert the size
// first or use offsets known to lie inside.
Bytes slice(const Bytes& bytes, size_t offset, size_t count) {
    return Bytes(bytes.begin() + static_cast<ptrdiff_t>(offset), bytes.begin() + static_cast<ptrdiff_t>(offset + count));
}

TEST(IsoDates, BothFormsWithTheirYearsHeldInRange) {
    struct Case {
        int64_t filetime;
        const char* long_form;
        Bytes short_form;
    };
    // The short form keeps its year as one byte counted from 1900, held to 0..255, while month,
    // day and time stay as they were: 1899-12-31 gives {0, 12, 31, ...} and 2156-01-01 gives {255,
    // 1, 1, ...}. The long form has four year digits, so it moves any time past 9999 to the last
    // hundredth of that year.
    const Case cases[] = {
        {kBuildTime, "2025030405060789", {125, 3, 4, 5, 6, 7, 0}},
        {94354847990000000LL, "1899123123595900", {0, 12, 31, 23, 59, 59, 0}},
        {kOlderTime, "1900010100000000", {0, 1, 1, 0, 0, 0, 0}},
        {175140575990000000LL, "2155123123595900", {255, 12, 31, 23, 59, 59, 0}},
        {175140576000000000LL, "2156010100000000", {255, 1, 1, 0, 0, 0, 0}},
        {2650467743999990000LL, "9999123123595999", {255, 12, 31, 23, 59, 59, 0}},
        // The last FILETIME lies in year 30828; the long form stops at 9999.
        {std::numeric_limits<int64_t>::max(), "9999123123595999", {255, 9, 14, 2, 48, 5, 0}},
        {1, "1601010100000000", {0, 1, 1, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // Sixteen digits down to hundredths of a second, then a binary time zone byte. The digits
        // have no terminator of their own in the format, so the string below is built with an
        // explicit length.
        uint8_t long_form[17] = {};
        iso_volume_date(long_form, c.filetime);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(long_form), 16), c.long_form) << c.filetime;
        EXPECT_EQ(long_form[16], 0);
        Bytes short_form(7);
        // The last argument is the fallback for an unknown time. The case with filetime 1 shows
        // that the smallest positive value already counts as known.
        iso_record_date(short_form.data(), c.filetime, kBuildTime);
        EXPECT_EQ(short_form, c.short_form) << c.filetime;
    }
}

TEST(IsoDates, AnUnknownTimeIsTheBuildsTime) {
    // Zero and negative times both count as unknown in a directory record and take the fallback
    // date.
    for (int64_t unknown : {int64_t{0}, int64_t{-5}}) {
        Bytes short_form(7);
        iso_record_date(short_form.data(), unknown, kBuildTime);
        EXPECT_EQ(short_form, (Bytes{125, 3, 4, 5, 6, 7, 0}));
    }
    uint8_t long_form[17];
    // The long form takes no fallback, so a negative time becomes the start of the FILETIME range,
    // 1601-01-01.
    iso_volume_date(long_form, -1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(long_form), 16), "1601010100000000");
}

TEST(IsoText, FieldsArePaddedAndOddBytesLeftAlone) {
    // 0xEE is a marker: wherever it survives, the function left that byte alone.
    Bytes field(5, 0xEE);
    put_a_chars(field.data(), field.size(), "AB");
    EXPECT_EQ(field, bytes_of("AB   "));
    put_a_chars(field.data(), field.size(), "ABCDEFG");
    EXPECT_EQ(field, bytes_of("ABCDE"));
    field.assign(5, 0xEE);
    // Five bytes hold two whole UCS-2 units. The fifth byte cannot hold half a unit, so it keeps
    // its marker.
    put_ucs2be(field.data(), field.size(), u"Ab");
    EXPECT_EQ(field, (Bytes{0, 'A', 0, 'b', 0xEE}));
    // Empty text still overwrites the earlier letters, with big-endian spaces (0x00 0x20).
    put_ucs2be(field.data(), field.size(), u"");
    EXPECT_EQ(field, (Bytes{0, ' ', 0, ' ', 0xEE}));
    // U+0416 shows the byte order, since its two bytes differ and neither is zero. Only the first
    // two units fit, so "yz" is dropped.
    put_ucs2be(field.data(), field.size(), u"\u0416xyz");
    EXPECT_EQ(field, (Bytes{0x04, 0x16, 0, 'x', 0xEE}));
}

TEST(DirRecord, FieldsInBothByteOrdersAndThePadByte) {
    DirExtent e;
    // Time used for a record whose own time is unknown; the second record below passes 0 and gets
    // this date.
    e.now = kBuildTime;
    write_dir_record(e, 0x12345678, 0x9ABC, 0x03, kBuildTime, "AB.;1");
    write_dir_record(e, 7, 0, 0x00, 0, "ABC.;1");
    // A record has 33 fixed bytes before its name. "AB.;1" makes 33 + 5 = 38, already even, so no
    // pad follows. LBA and size are stored little-endian and then big-endian; after the date come
    // flags, two zero interleave bytes, volume number 1 in both orders and the name length.
    const Bytes expected_odd = cat({{38, 0}, {0x78, 0x56, 0x34, 0x12, 0x12, 0x34, 0x56, 0x78},
                                    {0xBC, 0x9A, 0, 0, 0, 0, 0x9A, 0xBC}, {125, 3, 4, 5, 6, 7, 0},
                                    {0x03, 0, 0, 1, 0, 0, 1, 5}, bytes_of("AB.;1")});
    // "ABC.;1" makes 33 + 6 = 39, so one zero byte rounds the record up to 40. The record length
    // counts that pad but the name length stays 6.
    const Bytes expected_even = cat({{40, 0}, {7, 0, 0, 0, 0, 0, 0, 7}, fill(8, 0), {125, 3, 4, 5, 6, 7, 0},
                                     {0, 0, 0, 1, 0, 0, 1, 6}, bytes_of("ABC.;1"), {0}});
    EXPECT_EQ(e.bytes, cat({expected_odd, expected_even}));
    EXPECT_EQ(e.position, 78);
}

TEST(DirRecord, ARecordThatWouldCrossASectorStartsTheNextOne) {
    DirExtent e;
    // Only 30 bytes are left in this sector and the record needs 33 + 1 = 34. A record may not
    // span two sectors, so it has to move to offset 2048.
    e.position = 2048 - 30;
    // The name is a single zero byte, the identifier of '.', so its length is given explicitly; as
    // a plain C string it would be empty.
    write_dir_record(e, 1, 2, 0, kBuildTime, std::string_view("\0", 1));
    EXPECT_EQ(e.position, 2048 + 34);
    // The buffer started out empty although position did not, so the skipped part is filled with
    // zeros up to the record.
    ASSERT_EQ(e.bytes.size(), 2048u + 34u);
    EXPECT_EQ(slice(e.bytes, 2048 - 30, 30), fill(30, 0));
    EXPECT_EQ(e.bytes[2048], 34);

    // In sizing mode position moves by the same rules but no bytes are stored. A record that ends
    // exactly on the sector boundary stays in its sector.
    DirExtent sizing;
    sizing.sizing = true;
    sizing.position = 2048 - 34;  // fits exactly
    write_dir_record(sizing, 1, 2, 0, kBuildTime, std::string_view("\0", 1));
    EXPECT_EQ(sizing.position, 2048);
    EXPECT_TRUE(sizing.bytes.empty());
}

class IsoStructuresTest : public test::TempDirTest {
protected:
    // Returns the project id, not a writer index. Items carry a size but no content, which lets a
    // test lay out files of several gigabytes.
    int32_t file(int32_t folder, const std::u16string& name, int64_t size = 1) {
        return test::add_item(p, folder, name, false, size, kOlderTime);
    }
    int32_t folder(int32_t parent, const std::u16string& name) {
        return test::add_item(p, parent, name, true, 0, kOlderTime);
    }
    // The writer laid out as an image would be.
    ImageWriter laid_out(bool joliet = true) {
        ImageWriter w = test::start_writer(p, joliet);
        // Assigns the sizes, LBAs and path table figures that the tests read, so a test prepares p
        // before calling laid_out.
        test::lay_out(w);
        return w;
    }
    // A writer's sector written through a SectorWriter, read back.
    Bytes descriptor(const ImageWriter& w, DirTree tree) {
        // Each call reuses the same file name, so a second descriptor replaces the first; the
        // byte-for-byte test compares the whole file.
        DiskFile out = DiskFile::create(tmp.u16("vd"));
        Progress progress{};
        SectorWriter sectors{&out, &progress, 0};
        write_volume_descriptor(w, sectors, tree);
        // A descriptor takes exactly one sector, and the progress count moves with it.
        EXPECT_EQ(sectors.lba, 1);
        EXPECT_EQ(progress.done, 2048);
        out.close();
        return test::read_file(tmp / "vd");
    }

    // The fixture's only source of kBuildTime, which the descriptor test expects in the volume
    // dates.
    test::FakeClock clock{1000, kBuildTime};
    ImageProject p;
};

TEST_F(IsoStructuresTest, AFolderExtentGrowsBySectorsAndSizingAgrees) {
    // Two digits in each name keep the sorted order the same as the creation order, so the last
    // file added, f47, is the one that spills over.
    for (int i = 0; i < 48; ++i) file(kRoot, u"f" + std::u16string{char16_t(u'0' + i / 10), char16_t(u'0' + i % 10)} + u".txt");
    // '.' and '..' take 68 bytes and each "F00.TXT;1" record 42, so 47 of
    // them end at 2042 and the 48th starts the second sector.
    ImageWriter w = laid_out();
    EXPECT_EQ(w.nodes[0].iso_size, 4096);
    Bytes extent = w.write_folder_extent(0, DirTree::Iso, false);
    ASSERT_EQ(extent.size(), 4096u);
    EXPECT_EQ(w.extent_size, 4096);
    EXPECT_EQ(slice(extent, 2042, 6), fill(6, 0));
    EXPECT_EQ(extent[2048], 42);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&extent[2048 + 33]), 9), "F47.TXT;1");
    // The sizing pass returns no bytes but must report the same extent_size, because folder sizes
    // have to be known before LBAs can be given out.
    EXPECT_TRUE(w.write_folder_extent(0, DirTree::Iso, true).empty());
    EXPECT_EQ(w.extent_size, 4096);

    ImageProject fewer;
    // These names also make 42-byte records, and 68 + 47 * 42 = 2042 fits in one sector. The
    // second letter changes after 26 files to keep the names distinct.
    for (int i = 0; i < 47; ++i) test::add_item(fewer, kRoot, u"f" + std::u16string(1, char16_t(u'A' + i % 26)) + std::u16string(1, char16_t(u'a' + i / 26)) + u".txt", false, 1);
    ImageWriter small = test::start_writer(fewer, false);
    // No layout has run on this writer: sizing depends on names and file sizes, not on LBAs.
    small.write_folder_extent(0, DirTree::Iso, true);
    EXPECT_EQ(small.extent_size, 2048);
}

TEST_F(IsoStructuresTest, SelfParentAndChildRecordsOfAFolder) {
    int32_t docs = folder(kRoot, u"Docs");
    int32_t hidden = folder(docs, u"secret");
    p.nodes[hidden].hidden = true;
    file(docs, u"a.txt", 3000);
    file(docs, u"empty", 0);
    ImageWriter w = laid_out();
    const WriterNode& d = w.nodes[1];
    // Guards the assumption that writer index 1 is "Docs" before the rest of the test relies on
    // it.
    ASSERT_EQ(p.node(d.project_id).name, u"Docs");
    Bytes extent = w.write_folder_extent(1, DirTree::Iso, false);
    // Decodes the record at an offset: LBA at 2, size at 10, flags at 25, name length at 32 and
    // name at 33. It copies the little-endian halves, which matches a little-endian host, and also
    // returns the record length so the caller can step on.
    auto record = [&](size_t at) {
        struct R {
            uint32_t lba, size;
            uint8_t flags;
            std::string id;
        } r;
        std::memcpy(&r.lba, &extent[at + 2], 4);
        std::memcpy(&r.size, &extent[at + 10], 4);
        r.flags = extent[at + 25];
        r.id.assign(reinterpret_cast<const char*>(&extent[at + 33]), extent[at + 32]);
        return std::make_pair(r, static_cast<size_t>(extent[at]));
    };
    size_t at = 0;
    auto [self, l1] = record(at);
    EXPECT_EQ(self.lba, d.iso_lba);
    EXPECT_EQ(self.size, d.iso_size);
    EXPECT_EQ(self.id, std::string(1, '\0'));
    auto [parent, l2] = record(at += l1);
    EXPECT_EQ(parent.lba, w.nodes[0].iso_lba);
    EXPECT_EQ(parent.id, std::string(1, '\1'));
    // In ISO order: "A.TXT;1", "EMPTY.;1", "SECRET".
    auto [a, l3] = record(at += l2);
    EXPECT_EQ(a.id, "A.TXT;1");
    EXPECT_EQ(a.size, 3000u);
    EXPECT_EQ(a.flags, 0);
    auto [empty, l4] = record(at += l3);
    EXPECT_EQ(empty.id, "EMPTY.;1");
    // A file without data owns no sectors, so its LBA is 0 instead of the position where the next
    // file starts.
    EXPECT_EQ(empty.lba, 0u);
    EXPECT_EQ(empty.size, 0u);
    auto [secret, l5] = record(at += l4);
    EXPECT_EQ(secret.id, "SECRET");
    // Directory (2) plus hidden (1). A hidden folder is still listed, and its name gets neither a
    // dot nor a version.
    EXPECT_EQ(secret.flags, 3);
    // A zero length byte after the last record tells a reader that the sector holds no more.
    EXPECT_EQ(extent[at + l5], 0);
    // The root's parent record points at the root itself.
    Bytes root = w.write_folder_extent(0, DirTree::Iso, false);
    // '.' is 34 bytes long, so '..' starts at 34. The 16 bytes compared are LBA and size in both
    // byte orders.
    EXPECT_EQ(slice(root, 34 + 2, 16), slice(root, 2, 16));
}

TEST_F(IsoStructuresTest, FilesOfFourGigabytesAndMoreTakeSeveralRecords) {
    // 2097151 * 2048, the largest whole number of sectors whose byte count fits the 32-bit size
    // field. Pieces must be whole sectors so that the next one starts on a sector boundary.
    const int64_t piece = 4294965248LL;
    // The three sizes sit around the limit: exactly one piece, one byte more, and two pieces plus
    // 4096 bytes, giving one, two and three records.
    int32_t whole = file(kRoot, u"whole.bin", piece);
    int32_t split = file(kRoot, u"split.bin", piece + 1);
    int32_t big = file(kRoot, u"three.bin", 2 * piece + 4096);
    p.nodes[big].hidden = true;
    ImageWriter w = laid_out();
    for (DirTree tree : {DirTree::Iso, DirTree::Joliet}) {
        Bytes extent = w.write_folder_extent(0, tree, false);
        // (LBA, length, flags) of every record after '.' and '..'.
        std::vector<std::tuple<uint32_t, uint32_t, uint8_t>> records;
        // Starts past the two 34-byte records for '.' and '..' and stops at the zero padding after
        // the last record.
        for (size_t at = 68; at < extent.size() && extent[at] != 0; at += extent[at]) {
            uint32_t lba, length;
            std::memcpy(&lba, &extent[at + 2], 4);
            std::memcpy(&length, &extent[at + 10], 4);
            records.emplace_back(lba, length, extent[at + 25]);
        }
        auto lba_of = [&](int32_t id) {
            for (const WriterNode& n : w.nodes)
                if (n.project_id == id) return static_cast<uint32_t>(n.data_lba);
            return 0u;
        };
        const uint32_t s = lba_of(split), t = lba_of(big), h = lba_of(whole);
        // Both trees list "split", "three", "whole".
        EXPECT_EQ(records, (std::vector<std::tuple<uint32_t, uint32_t, uint8_t>>{
                               {s, piece, 0x80},
                               {s + 2097151, 1, 0},
                               {t, piece, 0x81},
                               {t + 2097151, piece, 0x81},
                               {t + 2 * 2097151, 4096, 0x01},
                               {h, piece, 0},
                           }));
    }
}

TEST_F(IsoStructuresTest, PathTablesFollowEachTreesOwnOrder) {
    // Lower-case "b" and upper-case "C" are chosen because upper-cased ISO names and raw Joliet
    // code units sort them in opposite ways.
    int32_t b = folder(kRoot, u"b");
    int32_t c = folder(kRoot, u"C");
    folder(b, u"10");
    folder(b, u"9");
    folder(c, u"x");
    file(kRoot, u"f.txt");
    ImageWriter w = laid_out();
    auto names = [&](const std::vector<int32_t>& order) {
        std::vector<std::u16string> out;
        for (int32_t i : order) out.push_back(i == 0 ? u"/" : p.node(w.nodes[i].project_id).name);
        return out;
    };
    // ISO: "B" < "C", "10" < "9". Joliet: "C" (0x43) < "b" (0x62).
    EXPECT_EQ(names(w.iso_folders), (std::vector<std::u16string>{u"/", u"b", u"C", u"10", u"9", u"x"}));
    // Folders go level by level, and within a level by their parent's place before their own name.
    // "x" therefore comes ahead of "10" and "9" here, because its parent "C" precedes "b".
    EXPECT_EQ(names(w.joliet_folders), (std::vector<std::u16string>{u"/", u"C", u"b", u"x", u"10", u"9"}));

    auto lba = [&](int32_t index) {
        uint32_t v = static_cast<uint32_t>(w.nodes[index].iso_lba);
        return Bytes{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    };
    const std::vector<int32_t>& f = w.iso_folders;
    Bytes l = write_path_table(w, f, DirTree::Iso, PathTableOrder::L);
    // Each record is name length, a zero byte, LBA, parent number and name, padded to an even
    // length. Parent numbers are 1-based positions in this table: the root names itself as 1, "10"
    // has parent 2 for "B" and "X" has parent 3 for "C". The root's name is one zero byte.
    EXPECT_EQ(l, cat({{1, 0}, lba(f[0]), {1, 0}, {0, 0},                        // root, padded
                      {1, 0}, lba(f[1]), {1, 0}, bytes_of("B"), {0},            // B
                      {1, 0}, lba(f[2]), {1, 0}, bytes_of("C"), {0},            // C
                      {2, 0}, lba(f[3]), {2, 0}, bytes_of("10"),                // B/10
                      {1, 0}, lba(f[4]), {2, 0}, bytes_of("9"), {0},            // B/9
                      {1, 0}, lba(f[5]), {3, 0}, bytes_of("X"), {0}}));         // C/X
    EXPECT_EQ(static_cast<int64_t>(l.size()), w.iso_path_table_size);
    // The M table holds the same records with its numbers big-endian.
    Bytes m = write_path_table(w, f, DirTree::Iso, PathTableOrder::M);
    ASSERT_EQ(m.size(), l.size());
    // Steps by the 8 fixed bytes, the name and its pad: a one-letter name gives 8 + 1 + 1 = 10,
    // and "10" gives 8 + 2 + 0 = 10.
    for (size_t at = 0; at < l.size(); at += 8 + l[at] + l[at] % 2) {
        EXPECT_EQ(m[at], l[at]);
        EXPECT_EQ((Bytes{m[at + 2], m[at + 3], m[at + 4], m[at + 5]}), (Bytes{l[at + 5], l[at + 4], l[at + 3], l[at + 2]}));
        EXPECT_EQ((Bytes{m[at + 6], m[at + 7]}), (Bytes{l[at + 7], l[at + 6]}));
        EXPECT_EQ(slice(m, at + 8, l[at]), slice(l, at + 8, l[at]));
    }
    Bytes j = write_path_table(w, w.joliet_folders, DirTree::Joliet, PathTableOrder::L);
    // Record 2 is "C": two bytes of UCS-2, no pad.
    EXPECT_EQ(slice(j, 10, 10), cat({{2, 0}, {uint8_t(w.nodes[w.joliet_folders[1]].joliet_lba), 0, 0, 0}, {1, 0}, ucs2(u"C")}));
}

TEST_F(IsoStructuresTest, PrimaryAndJolietDescriptorsByteForByte) {
    p.label = u"My Disc 2025";
    // Shows up in the root record's date as {0, 1, 1, 0, 0, 0, 0}, which tells it apart from the
    // build time in the volume dates.
    p.nodes[kRoot].mtime = kOlderTime;
    ImageWriter w = laid_out();
    // Fixed numbers replace the laid-out ones so the expected bytes can be written by hand; 1234
    // is 0x04D2. Distinct LBAs from 20 to 25 reveal any swapped field.
    w.total_sectors = 1234;
    w.iso_path_table_size = 10;
    w.iso_path_l_lba = 20;
    w.iso_path_m_lba = 21;
    w.nodes[0].iso_lba = 22;
    w.nodes[0].iso_size = 2048;
    w.joliet_path_table_size = 10;
    w.joliet_path_l_lba = 23;
    w.joliet_path_m_lba = 24;
    w.nodes[0].joliet_lba = 25;
    w.nodes[0].joliet_size = 2048;

    auto root_record = [](uint8_t lba) {
        return cat({{34, 0}, {lba, 0, 0, 0, 0, 0, 0, lba}, {0, 8, 0, 0, 0, 0, 8, 0}, {0, 1, 1, 0, 0, 0, 0},
                    {2, 0, 0, 1, 0, 0, 1, 1, 0}});
    };
    // Creation and modification carry the build time. Expiration and effective dates are sixteen
    // '0' digits, the standard's way of saying not specified.
    const Bytes dates = cat({bytes_of("2025030405060789"), {0}, bytes_of("2025030405060789"), {0},
                             bytes_of("0000000000000000"), {0}, bytes_of("0000000000000000"), {0}});
    const Bytes numbers = cat({{0xD2, 0x04, 0, 0, 0, 0, 0x04, 0xD2}});
    // Volume set size 1, volume number 1, block size 2048 (0x0800) and path table size 10, each
    // little-endian and then big-endian.
    const Bytes sizes = cat({{1, 0, 0, 1}, {1, 0, 0, 1}, {0, 8, 8, 0}, {10, 0, 0, 0, 0, 0, 0, 10}});
    // The fields before the final fill add up to 882 bytes, so the sector comes to 2048. The L
    // table's LBA is little-endian and the M table's big-endian, each followed by four zero bytes
    // for the optional copy that is not used.
    const Bytes pvd = cat({{1}, bytes_of("CD001"), {1, 0}, fill(32, ' '), bytes_of("MY_DISC_2025"), fill(20, ' '),
                           fill(8, 0), numbers, fill(32, 0), sizes, {20, 0, 0, 0}, fill(4, 0), {0, 0, 0, 21},
                           fill(4, 0), root_record(22), fill(3 * 128, ' '), bytes_of("QUORVANTILEXIS"),
                           fill(114, ' '), fill(3 * 37, ' '), dates, {1}, fill(2048 - 882, 0)});
    EXPECT_EQ(descriptor(w, DirTree::Iso), pvd);

    auto spaces = [](size_t units) { return ucs2(std::u16string(units, u' ')); };
    // These fields are 37 bytes, an odd size: 18 UCS-2 spaces fill 36 and the last byte stays
    // zero.
    const Bytes file_id = cat({spaces(18), {0}});
    // Same offsets as the primary descriptor, but type 2, UCS-2 text and the escape sequence 25 2F
    // 45 that marks Joliet level 3. The volume size is the same because both trees describe one
    // image.
    const Bytes svd = cat({{2}, bytes_of("CD001"), {1, 0}, spaces(16), ucs2(u"My Disc 2025"), spaces(4), fill(8, 0),
                           numbers, {0x25, 0x2F, 0x45}, fill(29, 0), sizes, {23, 0, 0, 0}, fill(4, 0),
                           {0, 0, 0, 24}, fill(4, 0), root_record(25), spaces(3 * 64), ucs2(u"QUORVANTILEXIS"),
                           spaces(50), file_id, file_id, file_id, dates, {1}, fill(2048 - 882, 0)});
    EXPECT_EQ(descriptor(w, DirTree::Joliet), svd);
}

TEST_F(IsoStructuresTest, VolumeLabelsAreCutOrReplaced) {
    struct Case {
        std::u16string label;
        std::string primary;
        std::u16string joliet;
    };
    const std::u16string emoji = u"\U0001F600";
    // The primary label has 32 characters, upper-cased, with others turned into '_'; the Joliet
    // label has 16 units in the same 32 bytes. The emoji is two units, hence "__" in the primary.
    // In Joliet only its first half would fit after 15 letters, so the pair is dropped whole.
    const Case cases[] = {
        {u"", "CDROM", u"CDROM"},
        {u"Twenty characters!!!", "TWENTY_CHARACTERS___", u"Twenty character"},
        {u"A label that is far longer than 32", "A_LABEL_THAT_IS_FAR_LONGER_THAN_", u"A label that is "},
        {std::u16string(15, u'x') + emoji, std::string(15, 'X') + "__", std::u16string(15, u'x')},
    };
    for (const Case& c : cases) {
        p.label = c.label;
        ImageWriter w = laid_out();
        Bytes pvd = descriptor(w, DirTree::Iso);
        std::string primary(reinterpret_cast<const char*>(&pvd[40]), 32);
        EXPECT_EQ(primary, c.primary + std::string(32 - c.primary.size(), ' ')) << c.primary;
        Bytes svd = descriptor(w, DirTree::Joliet);
        EXPECT_EQ(slice(svd, 40, 32), cat({ucs2(c.joliet), ucs2(std::u16string(16 - c.joliet.size(), u' '))}));
    }
}

TEST_F(IsoStructuresTest, TheSectorWriterPadsAndRefusesToGoBack) {
    DiskFile out = DiskFile::create(tmp.u16("sectors"));
    Progress progress{};
    SectorWriter sectors{&out, &progress, 0};
    // Fills sectors 0 and 1 with zeros, so the next append lands at byte 4096.
    sectors.pad_to(2);
    const uint8_t five[5] = {1, 2, 3, 4, 5};
    sectors.append(five, 5);
    // An empty append takes no sector: lba stays at 3.
    sectors.append(five, 0);
    EXPECT_EQ(sectors.lba, 3);
    EXPECT_EQ(progress.done, 3 * 2048);
    // lba is already 3, so sector 2 is behind the writer. Going back would mean two parts of the
    // layout share a sector, and the call throws.
    Error e = test::catch_error([&] { sectors.pad_to(2); });
    EXPECT_EQ(e.code, -1);
    EXPECT_EQ(e.message, u"ISO writer: layout overlap (internal error).");
    out.close();
    Bytes written = test::read_file(tmp / "sectors");
    // The refused call added nothing to the file.
    ASSERT_EQ(written.size(), 3u * 2048u);
    EXPECT_EQ(slice(written, 4096, 6), (Bytes{1, 2, 3, 4, 5, 0}));
}

}  // namespace
}  // namespace qvx
