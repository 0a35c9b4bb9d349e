// Short names, their "~N" forms within a folder, and long-name entries.
#include "engine/devices/fat32_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvx {
namespace {

std::string display(const ShortName& name) {
    std::string base(name.begin(), name.begin() + 8), ext(name.begin() + 8, name.end());
    while (!base.empty() && base.back() == ' ') base.pop_back();
    while (!ext.empty() && ext.back() == ' ') ext.pop_back();
    return ext.empty() ? base : base + "." + ext;
}

struct NameRow {
    const char16_t* name;
    const char* short_name;  // the first in an empty folder
    bool exact;              // no long-name entries
};

const NameRow kNames[] = {
    {u"README.TXT", "README.TXT", true},
    {u"A", "A", true},
    {u"NO_EXT", "NO_EXT", true},
    {u"$%'-_@~.`!(", "$%'-_@~.`!(", true},
    {u"readme.txt", "README.TXT", false},
    {u"Makefile", "MAKEFILE", false},
    {u"Long File Name.txt", "LONGFI~1.TXT", false},
    {u"file.html", "FILE~1.HTM", false},
    {u"ABCDEFGHI", "ABCDEF~1", false},
    {u".bashrc", "BASHRC~1", false},
    {u"a.b.c", "AB~1.C", false},
    {u"two words", "TWOWOR~1", false},
    {u"a+b=c;d,e[f]g.txt", "A_B_C_~1.TXT", false},
    {u"Tài liệu.docx", "T_ILI_~1.DOC", false},
    {u"Đi học.txt", "_IH_C~1.TXT", false},
    {u"日本語.txt", "___~1.TXT", false},
    {u"\U0001F600.txt", "_~1.TXT", false},
    {u"x.\u00E9", "X~1._", false},
    {u"...x", "X~1", false},
};

TEST(Fat32ShortNames, FromTheName) {
    for (const NameRow& row : kNames) {
        const ShortBasis basis = short_basis(row.name);
        FolderShortNames folder;
        EXPECT_EQ(display(folder.claim(basis)), row.short_name) << row.short_name;
        EXPECT_EQ(basis.exact, row.exact) << row.short_name;
    }
}

// Names that meet after the cut count on: ~1 to ~9, then the base gives
// way to more digits.
TEST(Fat32ShortNames, CollisionsNumberOn) {
    FolderShortNames folder;
    std::vector<std::string> got;
    for (int i = 1; i <= 120; ++i) {
        const std::string number = std::to_string(i);
        const std::u16string name = u"Long file name " + std::u16string(number.begin(), number.end()) + u".txt";
        got.push_back(display(folder.claim(short_basis(name))));
    }
    EXPECT_EQ(got[0], "LONGFI~1.TXT");
    EXPECT_EQ(got[8], "LONGFI~9.TXT");
    EXPECT_EQ(got[9], "LONGF~10.TXT");
    EXPECT_EQ(got[98], "LONGF~99.TXT");
    EXPECT_EQ(got[99], "LONG~100.TXT");
    EXPECT_EQ(got[119], "LONG~120.TXT");
}

// A name that is its own short name is claimed first, and keeps it; the
// made-up forms go around it.
TEST(Fat32ShortNames, ExactNamesKeepTheirs) {
    FolderShortNames folder;
    EXPECT_EQ(display(folder.claim(short_basis(u"LONGFI~1.TXT"))), "LONGFI~1.TXT");
    EXPECT_EQ(display(folder.claim(short_basis(u"README.TXT"))), "README.TXT");
    EXPECT_EQ(display(folder.claim(short_basis(u"Long file name.txt"))), "LONGFI~2.TXT");
    // Only case differs: no tail while the plain form is free.
    EXPECT_EQ(display(folder.claim(short_basis(u"readme.txt"))), "README~1.TXT");
    EXPECT_EQ(display(folder.claim(short_basis(u"makefile"))), "MAKEFILE");
}

// The long name in 13-unit parts, last part first, each marked with its
// number and the short name's checksum; a name that ends inside its last
// part ends with 0 and then 0xFFFF.
std::vector<uint16_t> units_of(const std::vector<uint8_t>& entries) {
    static const size_t offsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    std::vector<uint16_t> units;
    for (size_t e = entries.size() / 32; e-- > 0;) {
        for (size_t offset : offsets) units.push_back(entries[e * 32 + offset] | entries[e * 32 + offset + 1] << 8);
    }
    return units;
}

TEST(Fat32LongNames, PartsOfThirteenUnits) {
    const std::u16string thirteen = u"abcdefghijklm";
    EXPECT_EQ(long_entry_count(thirteen), 1u);
    std::vector<uint8_t> one(32);
    put_long_entries(one.data(), thirteen, 0x5A);
    EXPECT_EQ(one[0], 0x41);
    EXPECT_EQ(one[11], 0x0F);
    EXPECT_EQ(one[12], 0);
    EXPECT_EQ(one[13], 0x5A);
    EXPECT_EQ(one[26] | one[27], 0);
    EXPECT_EQ(units_of(one), std::vector<uint16_t>(thirteen.begin(), thirteen.end())) << "no end mark when full";

    const std::u16string name = u"Tài liệu học tập.docx";  // 21 units
    ASSERT_EQ(long_entry_count(name), 2u);
    std::vector<uint8_t> two(64);
    put_long_entries(two.data(), name, 0x11);
    EXPECT_EQ(two[0], 0x42) << "the last part comes first, marked";
    EXPECT_EQ(two[32], 0x01);
    std::vector<uint16_t> expected(name.begin(), name.end());
    expected.push_back(0);
    expected.resize(26, 0xFFFF);
    EXPECT_EQ(units_of(two), expected);
}

// Worked by hand: each step turns the sum right by one bit and adds the
// next byte. The readers in the tree tests check the rest.
TEST(Fat32LongNames, ChecksumOfTheShortName) { EXPECT_EQ(short_name_checksum(short_name_bytes("A")), 0x80); }

}  // namespace
}  // namespace qvx
