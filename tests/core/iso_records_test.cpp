// The ISO 9660 tree reader on images put together byte by byte: names of
// every kind, multi-extent files, dates, Rock Ridge entries, and records
// and folders that are broken, looping or too large.
#include "engine/core/datetime.h"
#include "engine/core/error.h"
#include "engine/core/image_fs.h"
#include "engine/core/iso_text.h"
#include "engine/core/iso_tree_reader.h"
#include "engine/core/text.h"

#include "tests/support/catch_error.h"
#include "tests/support/fake_clock.h"
#include "tests/support/iso_builder.h"
#include "tests/support/iso_fixtures.h"
#include "tests/support/log_capture.h"
#include "tests/support/print_u16.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace qvx {
namespace {

using test::file_record;
using test::folder_record;
using test::IsoBuilder;
using test::IsoRecord;

// The tests compose an image in memory with IsoBuilder, save it, read it with read_fs, and compare
// the names, extents, labels and log texts that come out. Folders are laid down before the volume
// descriptors, because directory() returns the length that the descriptor must carry for its root.
// Most tests use primary_image, which needs just the root's records; those about Joliet, labels or
// the descriptor scan place the descriptors themselves. A few call IsoTreeReader or the text and
// date functions directly. The constant is the sector of the primary root in most images and also
// the parent given to folders below it.
constexpr uint32_t kRoot = 20;

class IsoRecordsTest : public test::TempDirTest {
protected:
    // The primary descriptor at 16, the terminator at 17 and the root at 20.
    static IsoBuilder primary_image(const std::vector<IsoRecord>& records, bool rock_ridge = false,
                                    size_t sectors = 64, uint8_t susp_skip = 0) {
        IsoBuilder b(sectors);
        // The root is its own parent, so its sector is passed twice. The optional bytes are the SP
        // entry, which marks the image as using Rock Ridge.
        uint32_t length = b.directory(kRoot, kRoot, records,
                                      rock_ridge ? test::susp_sp(susp_skip) : std::vector<uint8_t>());
        b.volume_descriptor(16, 1, kRoot, length, "PRIMARY");
        b.terminator(17);
        return b;
    }
    ImageFsInfo read(const IsoBuilder& b) {
        // The same file is overwritten on each call, so one test can read several images in turn.
        b.save(tmp / "b.iso");
        return test::read_fs(tmp / "b.iso");
    }
    std::vector<std::u16string> names(const FsNode& folder) {
        std::vector<std::u16string> out;
        // The children are taken in the order the reader holds them, and the expected lists follow
        // the order of the records.
        for (const FsNode& child : folder.children) out.push_back(child.name);
        return out;
    }
};

struct NameCase {
    const char* identifier;
    bool folder;
    const char16_t* expected;  // null: left out
};

TEST_F(IsoRecordsTest, PrimaryNamesLoseTheirVersionAndUnsafeOnesAreLeftOut) {
    // A file name is cut at its first semicolon, so "A;B;1" gives "A", and a period then left at
    // the end is dropped. Names with a slash, backslash, colon or control character are left out,
    // as are those that come out empty or as dots, because they could not stand as one path
    // component. Folder names skip the cutting but not the check.
    const NameCase cases[] = {
        {"README.TXT;1", false, u"README.TXT"},
        {"FILE.;1", false, u"FILE"},
        {"NOVERSION", false, u"NOVERSION"},
        {"A;B;1", false, u"A"},
        {"DIR;1", true, u"DIR;1"},  // folders carry no version
        {"DOT.", true, u"DOT."},
        {"BAD/NAME;1", false, nullptr},
        {"BAD\\NAME;1", false, nullptr},
        {"C:NAME;1", false, nullptr},
        {"TAB\tNAME;1", false, nullptr},
        {".;1", false, nullptr},
        {"..;1", false, nullptr},
        {"..", true, nullptr},
        {";1", false, nullptr},
    };
    std::vector<IsoRecord> records;
    uint32_t lba = 30;
    for (const NameCase& c : cases) {
        // Each folder gets a sector of its own, counted up from 30, so no two records point at the
        // same folder. Those sectors are blank and read as empty. The files can share sector 40,
        // as their content is not looked at.
        records.push_back(c.folder ? folder_record(c.identifier, lba++) : file_record(c.identifier, 40, 10));
    }
    IsoBuilder b = primary_image(records);
    ImageFsInfo info = read(b);
    std::vector<std::u16string> expected;
    for (const NameCase& c : cases) {
        if (c.expected) expected.push_back(c.expected);
    }
    EXPECT_EQ(names(info.root), expected);
    EXPECT_EQ(info.file_systems, u"ISO9660");
    EXPECT_EQ(info.label, u"PRIMARY");
}

TEST_F(IsoRecordsTest, JolietNamesKeepTheirPeriodAndLoseTheirVersion) {
    // The name is a std::string because one case holds a zero byte in the middle; its length of 5
    // is given explicitly, or the literal would end at the zero.
    struct JolietCase {
        std::string name;
        bool folder;
        const char16_t* expected;
    };
    // Unlike primary names, Joliet names keep a period at the end. Files lose their version while
    // folders keep theirs, and separators still lead to the entry being left out.
    const JolietCase cases[] = {
        {"a.b;1", false, u"a.b"},
        {"x.", false, u"x."},
        {"Mixed Case.txt", false, u"Mixed Case.txt"},
        {"v;1", true, u"v;1"},
        {"a/b", false, nullptr},
        {"a:b", false, nullptr},
        {std::string("nul\0x", 5), false, u"nul"},  // UCS-2 text ends at a 0 unit
    };
    IsoBuilder b(64);
    std::vector<IsoRecord> records;
    uint32_t lba = 30;
    for (const JolietCase& c : cases) {
        IsoRecord r = c.folder ? folder_record("", lba++) : file_record("", 40, 10);
        // The identifier is replaced after the record is made, because Joliet stores names as
        // two-byte units with the high byte first.
        r.identifier = test::ucs2be(c.name);
        records.push_back(r);
    }
    uint32_t joliet_root = b.directory(21, 21, records);
    // The primary tree holds a different name, so the result also shows which of the two trees was
    // read.
    uint32_t primary_root = b.directory(kRoot, kRoot, {file_record("OTHER.TXT;1", 40, 10)});
    b.volume_descriptor(16, 1, kRoot, primary_root, "PRIMARY");
    b.volume_descriptor(17, 2, 21, joliet_root, "Joliet Label");
    b.terminator(18);
    ImageFsInfo info = read(b);
    std::vector<std::u16string> expected;
    for (const JolietCase& c : cases) {
        if (c.expected) expected.push_back(c.expected);
    }
    EXPECT_EQ(names(info.root), expected);
    EXPECT_EQ(info.file_systems, u"ISO9660 + Joliet");
    EXPECT_EQ(info.label, u"Joliet Label");
}

TEST_F(IsoRecordsTest, RockRidgeNamesComeFromNmEntries) {
    auto with = [](const char* identifier, std::vector<std::vector<uint8_t>> entries, uint8_t skip = 0) {
        IsoRecord r = file_record(identifier, 40, 10);
        // The filler bytes stand in front of the entries and must be skipped by count; they form
        // no valid entry themselves.
        r.system_use.assign(skip, 0xEE);
        for (const auto& e : entries) r.system_use.insert(r.system_use.end(), e.begin(), e.end());
        return r;
    };
    // An ST entry ends the list, so an NM entry behind it must not be seen.
    const std::vector<uint8_t> st = {'S', 'T', 4, 1};
    // This one has just a header and four zero bytes. It is there to be stepped over by its
    // length, also between two halves of a name.
    const std::vector<uint8_t> px = {'P', 'X', 8, 1, 0, 0, 0, 0};
    // Flag 1 on an NM entry says that the name continues in the next one, so "first half " and
    // "second half" are joined across the entry between them. Flag 2 means the folder itself and
    // gives no usable name. A Rock Ridge name is not cut at a semicolon, but it goes through the
    // same check for separators.
    std::vector<IsoRecord> records = {
        with("LONG.TXT;1", {test::rr_nm("a long name.txt")}),
        with("VER.TXT;1", {test::rr_nm("keeps;1")}),
        with("TWO.TXT;1", {test::rr_nm("first half ", 1), px, test::rr_nm("second half")}),
        with("UTF8.TXT;1", {test::rr_nm("caf\xc3\xa9")}),
        with("BADUTF.TXT;1", {test::rr_nm("bad\xff")}),
        with("DOT.TXT;1", {test::rr_nm("", 0x02)}),
        with("SLASH.TXT;1", {test::rr_nm("../escape")}),
        with("EMPTY.TXT;1", {test::rr_nm("")}),
        with("AFTERST.TXT;1", {st, test::rr_nm("never read")}),
        with("NONE.TXT;1", {px}),
    };
    ImageFsInfo info = read(primary_image(records, true));
    // Ten records give eight names: the one with flag 2 and the one with a slash are left out. A
    // byte that is not valid UTF-8 becomes U+FFFD, and a record with an empty or missing NM name
    // falls back to its ISO name.
    EXPECT_EQ(names(info.root),
              (std::vector<std::u16string>{u"a long name.txt", u"keeps;1", u"first half second half", u"café",
                                           u"bad\uFFFD", u"EMPTY.TXT", u"AFTERST.TXT", u"NONE.TXT"}));
    EXPECT_EQ(info.file_systems, u"ISO9660 + Rock Ridge");

    // The SP entry's skip length moves every entry further in.
    std::vector<IsoRecord> skipped = {with("SKIP.TXT;1", {test::rr_nm("skipped name")}, 3)};
    // The skip length is declared in the root's SP entry and must match the three filler bytes in
    // the record; otherwise the scan would start in the filler.
    EXPECT_EQ(names(read(primary_image(skipped, true, 64, 3)).root), std::vector<std::u16string>{u"skipped name"});

    // Without the SP entry in the root, NM entries are not Rock Ridge names.
    ImageFsInfo plain = read(primary_image(records, false));
    // The same records now yield the ISO name, so it is the SP entry in the root that switches
    // Rock Ridge on, not the presence of NM entries.
    EXPECT_EQ(plain.root.children.front().name, u"LONG.TXT");
    EXPECT_EQ(plain.file_systems, u"ISO9660");
}

TEST_F(IsoRecordsTest, RockRidgeNameOfOneRecord) {
    IsoRecord r = file_record("A.TXT;1", 40, 10);
    r.system_use = test::rr_nm("from nm");
    std::vector<uint8_t> bytes = test::record_bytes(r);
    // The name is taken from the record's bytes alone, so the reader can be built without a source
    // or a progress object here.
    IsoTreeReader reader(nullptr, nullptr, false);
    EXPECT_EQ(reader.rock_ridge_name(bytes.data(), bytes.size(), r.identifier.size()), u"from nm");
    EXPECT_TRUE(reader.nm_found);
    r.system_use.clear();
    bytes = test::record_bytes(r);
    // An empty result does not tell why there is no name; nm_found does. It was true after the
    // call before, so each call has to set it afresh.
    EXPECT_EQ(reader.rock_ridge_name(bytes.data(), bytes.size(), r.identifier.size()), u"");
    EXPECT_FALSE(reader.nm_found);
    // An entry that claims more bytes than the record holds ends the scan.
    r.system_use = test::rr_nm("cut");
    bytes = test::record_bytes(r);
    // The NM entry takes 5 + 3 = 8 bytes and ends the record. With two bytes withheld it claims
    // more than the six that remain, so nothing of it is used.
    EXPECT_EQ(reader.rock_ridge_name(bytes.data(), bytes.size() - 2, r.identifier.size()), u"");
}

TEST_F(IsoRecordsTest, MultiExtentRecordsJoinIntoOneFile) {
    // Flag 0x80 leaves a file open for the next record. A record continues it only if it is a file
    // of the same name; otherwise it starts a node of its own. A record without the flag still
    // belongs to the open file but closes it, so the fourth record begins a new one although its
    // name is the same.
    std::vector<IsoRecord> records = {
        file_record("BIG.BIN;1", 40, 4096, 0x80),
        file_record("big.bin;1", 44, 4096, 0x80),  // the name is compared ignoring case
        file_record("BIG.BIN;1", 48, 100),
        file_record("BIG.BIN;1", 50, 7),            // the file was closed: a new node
        file_record("OPEN.BIN;1", 52, 2048, 0x80),
        file_record("OTHER.BIN;1", 53, 5),          // another name: a new node
        file_record("OPEN2.BIN;1", 54, 2048, 0x80),
        folder_record("OPEN2.BIN", 30),             // a folder never continues a file
    };
    ImageFsInfo info = read(primary_image(records));
    ASSERT_EQ(info.root.children.size(), 6u);
    const FsNode& big = info.root.children[0];
    // The sum of the three pieces: 4096 + 4096 + 100.
    EXPECT_EQ(big.size, 8292);
    ASSERT_EQ(big.extents.size(), 3u);
    EXPECT_EQ(big.extents[0].offset, 40 * 2048);
    EXPECT_EQ(big.extents[1].offset, 44 * 2048);
    EXPECT_EQ(big.extents[2].offset, 48 * 2048);
    EXPECT_EQ(big.extents[2].length, 100);
    EXPECT_EQ(info.root.children[1].size, 7);
    // The file was still open when another name followed. It is kept with what it had instead of
    // being dropped.
    EXPECT_EQ(info.root.children[2].size, 2048);
    EXPECT_EQ(info.root.children[3].name, u"OTHER.BIN");
    EXPECT_TRUE(info.root.children[5].is_folder);
}

TEST_F(IsoRecordsTest, RecordFieldsAndFlags) {
    IsoRecord hidden = file_record("HIDDEN.TXT;1", 40, 10, 0x01);
    IsoRecord associated = file_record("ASSOC.TXT;1", 40, 10, 0x04);
    IsoRecord attributes = file_record("EAR.TXT;1", 40, 10);
    // The extended attribute record stands in front of the data, so the content begins two sectors
    // after the recorded one, at 42.
    attributes.extended_attribute_length = 2;
    IsoRecord empty = file_record("EMPTY.TXT;1", 0, 0);
    IsoRecord bad_date = file_record("DATE.TXT;1", 40, 10);
    // Month 13 makes the date invalid; the file must stay in the list with a time of 0.
    bad_date.date[1] = 13;
    ImageFsInfo info = read(primary_image({hidden, associated, attributes, empty, bad_date}));
    // The associated file, flag 0x04, is the one left out; the hidden file, flag 0x01, stays and
    // is marked.
    ASSERT_EQ(names(info.root),
              (std::vector<std::u16string>{u"HIDDEN.TXT", u"EAR.TXT", u"EMPTY.TXT", u"DATE.TXT"}));
    EXPECT_TRUE(info.root.children[0].hidden);
    EXPECT_EQ(info.root.children[0].mtime, test::kFixtureFiletime);
    EXPECT_FALSE(info.root.children[1].hidden);
    EXPECT_EQ(info.root.children[1].extents.front().offset, 42 * 2048);
    EXPECT_TRUE(info.root.children[2].extents.empty());
    EXPECT_EQ(info.root.children[3].mtime, 0);
}

TEST_F(IsoRecordsTest, FolderPointingBackAtAnAncestorReadsEmpty) {
    IsoBuilder b = primary_image({folder_record("SUB", 30)});
    // One folder points back at the root and one at itself. Followed blindly, either would nest
    // without end, so the reader has to recognize a folder that it is already inside.
    b.directory(30, kRoot, {folder_record("LOOP", kRoot), folder_record("SELF", 30), file_record("F.TXT;1", 40, 3)});
    ImageFsInfo info = read(b);
    // fs_paths gives the paths sorted, not in record order. Both looping folders are still listed.
    EXPECT_EQ(test::fs_paths(info.root), (std::vector<std::string>{"/SUB", "/SUB/F.TXT", "/SUB/LOOP", "/SUB/SELF"}));
    EXPECT_TRUE(test::fs_find(info.root, "/SUB/LOOP")->children.empty());
}

TEST_F(IsoRecordsTest, FolderNested65LevelsDownIsKeptEmpty) {
    // Levels 1 to 66 take sectors 21 to 86, and sector 110 serves as the content of every file, so
    // nothing overlaps.
    IsoBuilder b(120);
    // Level i (1-based) at sector 20 + i, each holding the next level.
    for (uint32_t level = 1; level <= 66; ++level) {
        std::vector<IsoRecord> inside;
        if (level < 66) inside.push_back(folder_record("L" + std::to_string(level + 1), 21 + level));
        // The file goes in after the subfolder, so that children.front() below is always the next
        // level down.
        inside.push_back(file_record("F" + std::to_string(level) + ".TXT;1", 110, 1));
        // The parent is one sector lower; for level 1 that is sector 20, the root.
        b.directory(20 + level, 19 + level, inside);
    }
    uint32_t root = b.directory(kRoot, kRoot, {folder_record("L1", 21)});
    b.volume_descriptor(16, 1, kRoot, root, "DEEP");
    b.terminator(17);
    ImageFsInfo info = read(b);
    const FsNode* at = &info.root;
    for (int level = 1; level <= 64; ++level) {
        // The first pass looks at the root, which holds only L1. Each later folder holds the next
        // level and a file, so two children.
        ASSERT_EQ(at->children.size(), 1u + (level > 1 ? 1 : 0)) << level;
        at = &at->children.front();
        ASSERT_EQ(at->name, u"L" + utf8_to_wide(std::to_string(level)));
    }
    // Level 64 was read: it lists level 65, which is not read.
    ASSERT_EQ(at->children.size(), 2u);
    EXPECT_EQ(at->children[0].name, u"L65");
    // Level 65 does have records on disk, a file and level 66, so the empty list comes from the
    // depth limit and not from missing data.
    EXPECT_TRUE(at->children[0].children.empty());
}

TEST_F(IsoRecordsTest, BrokenRecordsEndOrSkipAsTheyMust) {
    // This gives the descriptors and an empty root; the root and the primary descriptor are
    // written again further down, once the broken folder exists.
    IsoBuilder b = primary_image({});
    // A directory of two sectors: the first ends early with a zero length
    // byte, the second holds a record whose identifier does not fit, then a
    // good one, then a record too short to be one.
    std::vector<uint8_t> first = test::record_bytes(file_record("ONE.TXT;1", 40, 1));
    std::vector<uint8_t> overlong = test::record_bytes(file_record("LIES.TXT;1", 40, 1));
    // Byte 32 is the length of the identifier, and 200 reaches far past the end of the record. The
    // record's own length in byte 0 stays right, so the reader can step over it to the next one.
    overlong[32] = 200;
    std::vector<uint8_t> second = test::record_bytes(file_record("TWO.TXT;1", 40, 1));
    std::vector<uint8_t> lost = test::record_bytes(file_record("LOST.TXT;1", 40, 1));
    b.directory(30, kRoot, {});
    // Past the "." and ".." records of 34 bytes each, which directory() has just written.
    size_t at = 30 * 2048 + 68;
    b.put(at, first);
    // The zero byte after the first record ends just that sector, so reading must go on at the
    // start of the next one.
    b.put(31 * 2048, overlong);
    b.put(31 * 2048 + overlong.size(), second);
    // A length of 20 is below the 33 bytes that a record needs before its identifier. It cannot be
    // trusted as a step either, so the intact record placed behind it must not appear.
    b.put(31 * 2048 + overlong.size() + second.size(), {20});
    b.put(31 * 2048 + overlong.size() + second.size() + 20, lost);
    // The length of 4096 makes the folder span both sectors; with a single sector the second would
    // not be read.
    uint32_t root = b.directory(kRoot, kRoot, {folder_record("SUB", 30, 4096)});
    b.volume_descriptor(16, 1, kRoot, root, "BROKEN");
    ImageFsInfo info = read(b);
    EXPECT_EQ(test::fs_paths(info.root), (std::vector<std::string>{"/SUB", "/SUB/ONE.TXT", "/SUB/TWO.TXT"}));
}

TEST_F(IsoRecordsTest, LengthsPastTheImageEndAreClipped) {
    // The capture has to exist before the image is read, or the messages would be missed.
    test::LogCapture log;
    // With 48 sectors the last one is 47, which is where PART.BIN starts.
    IsoBuilder b(48);
    std::vector<IsoRecord> records = {
        file_record("PART.BIN;1", 47, 5000),        // one sector of it is inside the image
        file_record("GONE.BIN;1", 0xFFFFFFFF, 3000),  // wholly outside
        folder_record("HUGE", 30, 0xFFFFFFFF),
    };
    uint32_t root = b.directory(kRoot, kRoot, records);
    b.directory(30, kRoot, {file_record("IN.TXT;1", 40, 3)});
    b.volume_descriptor(16, 1, kRoot, root, "CLIPPED");
    b.terminator(17);
    ImageFsInfo info = read(b);
    const FsNode* part = test::fs_find(info.root, "/PART.BIN");
    ASSERT_NE(part, nullptr);
    // The node keeps the recorded size. One sector is present and the other 2952 bytes form a
    // second extent whose negative offset marks them as missing.
    EXPECT_EQ(part->size, 5000);
    ASSERT_EQ(part->extents.size(), 2u);
    EXPECT_EQ(part->extents[0].offset, 47 * 2048);
    EXPECT_EQ(part->extents[0].length, 2048);
    EXPECT_LT(part->extents[1].offset, 0);
    EXPECT_EQ(part->extents[1].length, 5000 - 2048);
    const FsNode* gone = test::fs_find(info.root, "/GONE.BIN");
    ASSERT_NE(gone, nullptr);
    // This start is about 8 TiB into the image, so the offset needs 64-bit arithmetic. None of the
    // file is present, and a single missing extent covers it.
    ASSERT_EQ(gone->extents.size(), 1u);
    EXPECT_LT(gone->extents[0].offset, 0);
    // A folder that claims 4 GiB is still read as far as the image goes, so its records are found.
    EXPECT_NE(test::fs_find(info.root, "/HUGE/IN.TXT"), nullptr);
    // Files and folders are reported differently: missing file data is replaced by zeros, while a
    // folder is simply read up to the end of the image.
    EXPECT_TRUE(log.contains(u"reaches past its end; the missing part reads as zeros"));
    EXPECT_TRUE(log.contains(u"reaches past its end; it is read up to the end"));
}

// Folders that each claim the rest of the image would read it again and
// again; the directory budget stops that at about the image's size.
TEST_F(IsoRecordsTest, OverlappingHugeFoldersStopAtTheBudget) {
    test::LogCapture log;
    constexpr uint32_t kSectors = 2048;  // 4 MiB
    IsoBuilder b(kSectors);
    std::vector<IsoRecord> records;
    // The folders start at sectors 100 to 1099 and each reaches to the end of the image. Read in
    // full they would come to 1448500 sectors, nearly 3 GB out of an image of 4 MiB.
    for (uint32_t i = 0; i < 1000; ++i) records.push_back(folder_record("D" + std::to_string(i), 100 + i, 0xFFFFFFFF));
    uint32_t root = b.directory(kRoot, kRoot, records);
    b.volume_descriptor(16, 1, kRoot, root, "BUDGET");
    b.terminator(17);
    ImageFsInfo info = read(b);
    // The budget limits what is read inside the folders, not the root's list, so each of the
    // thousand still appears.
    EXPECT_EQ(info.root.children.size(), 1000u);
    EXPECT_TRUE(log.contains(u"hold more than can be read"));
}

TEST_F(IsoRecordsTest, JolietOnlyImageReadsAsJoliet) {
    IsoBuilder b(64);
    IsoRecord r = file_record("", 40, 10);
    r.identifier = test::ucs2be("only joliet.txt;1");
    uint32_t root = b.directory(kRoot, kRoot, {r});
    // The only descriptor is the supplementary one, type 2, at the sector where the primary
    // normally stands.
    b.volume_descriptor(16, 2, kRoot, root, "J Only");
    b.terminator(17);
    ImageFsInfo info = read(b);
    EXPECT_EQ(names(info.root), std::vector<std::u16string>{u"only joliet.txt"});
    // The image still counts as ISO 9660 although it has no primary descriptor.
    EXPECT_EQ(info.file_systems, u"ISO9660 + Joliet");
    EXPECT_EQ(info.label, u"J Only");
    EXPECT_TRUE(info.has_iso);
}

TEST_F(IsoRecordsTest, EmptyJolietRootFallsBackToThePrimaryTree) {
    IsoBuilder b(64);
    // A root with no entries besides its own two makes the Joliet tree useless, so the reader must
    // turn to the primary one.
    uint32_t joliet = b.directory(21, 21, {});
    IsoRecord nm = file_record("README.TXT;1", 40, 10);
    nm.system_use = test::rr_nm("readme.txt");
    uint32_t primary = b.directory(kRoot, kRoot, {nm}, test::susp_sp());
    b.volume_descriptor(16, 1, kRoot, primary, "PRIMARY");
    b.volume_descriptor(17, 2, 21, joliet, "Joliet Label");
    b.terminator(18);
    ImageFsInfo info = read(b);
    EXPECT_EQ(names(info.root), std::vector<std::u16string>{u"readme.txt"});
    // Rock Ridge is named here because the primary tree is the one read. The label follows the
    // tree as well, although the Joliet descriptor has one.
    EXPECT_EQ(info.file_systems, u"ISO9660 + Joliet + Rock Ridge");
    EXPECT_EQ(info.label, u"PRIMARY");
}

TEST_F(IsoRecordsTest, LabelRules) {
    struct LabelCase {
        const char* name;
        std::string primary, joliet;
        // Chooses the tree that gets read: an empty Joliet root sends the reader to the primary
        // one.
        bool joliet_root_empty;
        const char16_t* expected;
    };
    // The label comes from the descriptor of the tree that was read, and from the other one if
    // that is empty. Blanks around it are trimmed.
    const LabelCase cases[] = {
        {"joliet read", "PRIMARY", "Joliet Label", false, u"Joliet Label"},
        {"joliet read, its label empty", "PRIMARY", "", false, u"PRIMARY"},
        {"primary read", "PRIMARY", "Joliet Label", true, u"PRIMARY"},
        {"primary read, its label empty", "", "Joliet Label", true, u"Joliet Label"},
        {"spaces trimmed", "  SPACED  ", "", true, u"SPACED"},
    };
    for (const LabelCase& c : cases) {
        IsoBuilder b(64);
        IsoRecord r = file_record("", 40, 10);
        r.identifier = test::ucs2be("j.txt");
        // The Joliet descriptor is written in every case, even when its root is empty, so its
        // label is always there to fall back on.
        uint32_t joliet = b.directory(21, 21, c.joliet_root_empty ? std::vector<IsoRecord>() : std::vector{r});
        uint32_t primary = b.directory(kRoot, kRoot, {file_record("P.TXT;1", 40, 10)});
        b.volume_descriptor(16, 1, kRoot, primary, c.primary);
        b.volume_descriptor(17, 2, 21, joliet, c.joliet);
        b.terminator(18);
        EXPECT_EQ(read(b).label, c.expected) << c.name;
    }
}

TEST_F(IsoRecordsTest, DescriptorScanRules) {
    // Each image: the primary root holds P.TXT, a second primary's root
    // holds SECOND.TXT, the Joliet root j.txt.
    // The folders lie past sector 79, so that any sector up to there may
    // hold a descriptor.
    auto image = [](const std::vector<std::pair<size_t, std::string>>& layout) {
        IsoBuilder b(100);
        uint32_t primary = b.directory(90, 90, {file_record("P.TXT;1", 95, 10)});
        uint32_t second = b.directory(92, 92, {file_record("SECOND.TXT;1", 95, 10)});
        IsoRecord r = file_record("", 95, 10);
        r.identifier = test::ucs2be("j.txt");
        uint32_t joliet = b.directory(91, 91, {r});
        // A layout is a list of sector and kind. The three roots exist in each image, but the
        // reader can reach only those whose descriptor the layout places.
        for (const auto& [lba, kind] : layout) {
            if (kind == "primary") b.volume_descriptor(lba, 1, 90, primary, "P");
            if (kind == "second") b.volume_descriptor(lba, 1, 92, second, "S");
            if (kind == "joliet") b.volume_descriptor(lba, 2, 91, joliet, "J");
            if (kind == "terminator") b.terminator(lba);
            // An identifier that belongs to neither ISO 9660 nor UDF.
            if (kind == "garbage") b.put(lba * 2048, {0, 'X', 'X', 'X', 'X', 'X', 1});
            if (kind == "bea" || kind == "nsr" || kind == "tea") {
                std::string id = kind == "bea" ? "BEA01" : kind == "nsr" ? "NSR02" : "TEA01";
                b.put(lba * 2048, {0, uint8_t(id[0]), uint8_t(id[1]), uint8_t(id[2]), uint8_t(id[3]), uint8_t(id[4]), 1});
            }
        }
        return b;
    };
    struct ScanCase {
        const char* name;
        std::vector<std::pair<size_t, std::string>> layout;
        const char16_t* first_name;
    };
    // The first child's name tells which root was used. A second primary descriptor is ignored,
    // and the scan ends at a terminator, at an unknown identifier or after sector 79, while UDF
    // identifiers are passed over.
    const ScanCase cases[] = {
        {"the first primary only", {{16, "primary"}, {17, "second"}, {18, "terminator"}}, u"P.TXT"},
        {"the terminator ends the scan", {{16, "primary"}, {17, "terminator"}, {18, "joliet"}}, u"P.TXT"},
        {"unknown bytes end the scan", {{16, "primary"}, {17, "bea"}, {18, "garbage"}, {19, "joliet"}}, u"P.TXT"},
        {"UDF headers are passed over",
         {{16, "primary"}, {17, "bea"}, {18, "nsr"}, {19, "tea"}, {23, "joliet"}}, u"j.txt"},
        {"nothing past sector 79", {{16, "primary"}, {17, "bea"}, {80, "joliet"}}, u"P.TXT"},
    };
    for (const ScanCase& c : cases) {
        IsoBuilder b = image(c.layout);
        // Sectors between the descriptors are passed over as UDF headers.
        for (size_t lba = 17; lba < 80; ++lba) {
            // Filling the gaps leaves the layout alone to decide where the scan ends. In the last
            // case every sector from 17 to 79 can be passed over, so only the limit keeps the
            // reader from the descriptor at 80.
            if (std::none_of(c.layout.begin(), c.layout.end(), [&](const auto& p) { return p.first == lba; }))
                b.put(lba * 2048, {0, 'B', 'E', 'A', '0', '1', 1});
        }
        ImageFsInfo info = read(b);
        // front() on an empty list is undefined, so this check has to stop the test first.
        ASSERT_FALSE(info.root.children.empty()) << c.name;
        EXPECT_EQ(info.root.children.front().name, c.first_name) << c.name;
    }
}

TEST_F(IsoRecordsTest, NoFileSystemFailsWithMinus5) {
    IsoBuilder b(64);
    // The UDF identifiers are there, but no file system follows them; they must not be enough for
    // the image to count as readable.
    b.put(16 * 2048, {0, 'B', 'E', 'A', '0', '1', 1});
    b.put(17 * 2048, {0, 'N', 'S', 'R', '0', '2', 1});
    b.save(tmp / "none.iso");
    Error e = test::catch_error([&] { test::read_fs(tmp / "none.iso"); });
    EXPECT_EQ(e.code, -5);
    EXPECT_EQ(e.message, u"The image does not contain a readable ISO 9660 or UDF file system.");
    set_vietnamese(true);
    // The image is read again because the message in the other language has to come from a new
    // error. The switch outlives the call, so it is set back before the check and before later
    // tests.
    e = test::catch_error([&] { test::read_fs(tmp / "none.iso"); });
    set_vietnamese(false);
    EXPECT_EQ(e.message, u"Ảnh đĩa không có hệ thống tệp ISO 9660 hoặc UDF đọc được.");
}

TEST_F(IsoRecordsTest, CancellationEndsTheRead) {
    IsoBuilder b = primary_image({folder_record("SUB", 30)});
    b.directory(30, kRoot, {file_record("A.TXT;1", 40, 1)});
    b.save(tmp / "b.iso");
    std::unique_ptr<ImageSource> source = ImageSource::open(tmp.u16("b.iso"));
    auto cancel = [](void* user, int64_t, int64_t, const char16_t*) -> int32_t {
        // The callback cancels when the counter reaches 2. The counter starts at 1 here, so the
        // very first report returns 1 and ends the read with code -2.
        return ++*static_cast<int*>(user) == 2 ? 1 : 0;
    };

    // At the status line.
    int calls = 1;
    Progress progress{};
    progress.callback = cancel;
    progress.user = &calls;
    EXPECT_EQ(test::catch_error([&] { read_image_fs(*source, progress); }).code, -2);

    // At the report of the second folder read.
    test::FakeClock clock;
    calls = 0;
    progress.last_report_tick = 0;
    progress.callback = [](void* user, int64_t, int64_t, const char16_t*) -> int32_t {
        // The lambda captures nothing, because the callback is a plain function pointer; the clock
        // reaches it through `user`, which holds the address of a pointer to it.
        auto* clock = *static_cast<test::FakeClock**>(user);
        clock->advance(100);
        // Each report moves the clock on by 100. From a start of 1000000 the first report leaves
        // 1000100 and goes on, and the second leaves 1000200, which is past the limit, and
        // cancels.
        return clock->tick() > 1000150 ? 1 : 0;
    };
    test::FakeClock* at = &clock;
    progress.user = &at;
    IsoTreeReader reader(source.get(), &progress, false);
    FsTree tree;
    EXPECT_EQ(test::catch_error([&] { reader.read_root(tree, kRoot, 2048); }).code, -2);
    // The subfolder was added to the tree before its own records were read, so what had been
    // gathered is still there after the cancellation.
    EXPECT_EQ(tree.root.children.size(), 1u);
}

TEST(IsoText, WidenAndUcs2) {
    // Every byte maps to the code point of the same value, so 0xE9 becomes U+00E9. Blanks at both
    // ends are trimmed, the tab included.
    const uint8_t latin[] = {' ', 'A', 0xE9, ' ', '\t'};
    EXPECT_EQ(widen_bytes(latin, sizeof latin), u"A\u00E9");
    // The zero unit ends the text, so the 'b' behind it must not appear.
    const uint8_t wide[] = {0x00, 'a', 0x1E, 0xA0, 0x00, 0x00, 0x00, 'b'};
    EXPECT_EQ(ucs2be_to_wide(wide, sizeof wide), u"a\u1EA0");
    EXPECT_EQ(ucs2be_to_wide(wide, 3), u"a");  // a lone last byte is dropped
    const uint8_t versioned[] = {0x00, 'x', 0x00, ';', 0x00, '1'};
    // The optional last argument is a unit to stop at; without it the version stays in the text.
    EXPECT_EQ(ucs2be_to_wide(versioned, sizeof versioned, u';'), u"x");
    EXPECT_EQ(ucs2be_to_wide(versioned, sizeof versioned), u"x;1");
}

TEST(IsoDates, CalendarConversionAndItsLimits) {
    struct DateCase {
        // The offset is in minutes east of UTC and is subtracted: 120 gives a time two hours
        // earlier, and -60 one an hour later.
        int year, month, day, hour, minute, second, offset;
        int64_t expected;
    };
    const int64_t fixture = test::kFixtureFiletime;
    // Times count in units of 100 nanoseconds, so an hour is 3600 times 10000000.
    const int64_t hour = 36000000000LL;
    // Whatever is not a real date or time gives 0, and so does a year before 1601, where the count
    // begins. The first day of 1601 would give 0 as well, so the valid early case uses the second,
    // which is exactly one day. Second 60 is accepted as a leap second but held at 59, hence 59 -
    // 7 seconds past the fixture; 61 is refused.
    const DateCase cases[] = {
        {2021, 3, 4, 5, 6, 7, 0, fixture},
        {2021, 3, 4, 5, 6, 7, 120, fixture - 2 * hour},
        {2021, 3, 4, 5, 6, 7, -60, fixture + hour},
        {1601, 1, 2, 0, 0, 0, 0, 864000000000LL},
        {2020, 2, 29, 0, 0, 0, 0, 132274080000000000LL},
        {2021, 2, 29, 0, 0, 0, 0, 0},
        {2021, 4, 31, 0, 0, 0, 0, 0},
        {1600, 12, 31, 0, 0, 0, 0, 0},
        {2021, 0, 1, 0, 0, 0, 0, 0},
        {2021, 13, 1, 0, 0, 0, 0, 0},
        {2021, 1, 0, 0, 0, 0, 0, 0},
        {2021, 1, 32, 0, 0, 0, 0, 0},
        {2021, 1, 1, 24, 0, 0, 0, 0},
        {2021, 1, 1, 0, 60, 0, 0, 0},
        {2021, 1, 1, 0, 0, 61, 0, 0},
        {2021, 3, 4, 5, 6, 60, 0, fixture + (59 - 7) * 10000000LL},
    };
    for (const DateCase& c : cases) {
        EXPECT_EQ(datetime_to_filetime(c.year, c.month, c.day, c.hour, c.minute, c.second, c.offset), c.expected)
            << c.year << "-" << c.month << "-" << c.day << " " << c.hour << ":" << c.minute << ":" << c.second;
    }
    // The first byte counts years from 1900, so 121 is 2021, and the last is a signed offset from
    // UTC.
    const uint8_t iso[7] = {121, 3, 4, 5, 6, 7, 8};  // +2 hours in quarter hours
    EXPECT_EQ(iso_date_to_filetime(iso), fixture - 2 * hour);
    const uint8_t west[7] = {121, 3, 4, 5, 6, 7, 0xFC};  // -1 hour
    EXPECT_EQ(iso_date_to_filetime(west), fixture + hour);
    // An unset date has month 0 and day 0, so it fails the range check and gives 0 instead of a
    // day in 1900.
    const uint8_t zero[7] = {};
    EXPECT_EQ(iso_date_to_filetime(zero), 0);
}

}  // namespace
}  // namespace qvx
