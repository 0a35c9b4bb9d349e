/*
 * Checks the text helpers against literal inputs and outputs: file name rules, UTF-8 and UTF-16
 * conversion, case mapping, trimming, bounded copies and the two formatters. The tests share no
 * data, but the formatting ones switch the process-wide C locale and set it back to "C" before
 * they end. Wide strings count UTF-16 units, so a character above U+FFFF takes two, and several
 * cases turn on that.
 */
#include "engine/core/error.h"
#include "engine/core/format.h"
#include "engine/core/text.h"

#include "tests/support/print_u16.h"

#include <gtest/gtest.h>

#include <clocale>

namespace qvx {
namespace {

// Device names are refused in either case and with an extension after them. The match is exact up
// to the first dot, so COM10 and CONSOLE pass, and so does COM with a superscript digit.
TEST(ValidNames, Table) {
    struct Case {
        std::u16string name;
        bool valid;
    } cases[] = {
        {u"con.txt", false}, {u"Aux", false},      {u"LPT1", false},      {u"com9.log", false},
        {u"COM0", false},    {u"lpt0.x", false},   {u"conin$", false},    {u"CONOUT$.txt", false},
        {u"nul", false},     {u"prn.a.b", false},  {u"name.", false},     {u"name ", false},
        {u"a?b", false},     {u"a/b", false},      {u"a\\b", false},      {u"a:b", false},
        {u"a*b", false},     {u"a\"b", false},     {u"a<b", false},       {u"a>b", false},
        {u"a|b", false},     {u"tab\there", false}, {u"", false},         {u".", false},
        {u"..", false},      {u"COM10", true},     {u"CONSOLE", true},    {u"LPTX", true},
        {u".hidden", true},  {u"Tiếng Việt.iso", true}, {u"COM¹", true},  {u"a b", true},
    };
    for (const Case& c : cases) EXPECT_EQ(is_valid_name(c.name), c.valid) << wide_to_utf8(c.name);
    // The longest valid name has 255 units; one more fails.
    EXPECT_TRUE(is_valid_name(std::u16string(255, u'a')));
    EXPECT_FALSE(is_valid_name(std::u16string(256, u'a')));
}

// A malformed sequence yields one U+FFFD per byte, not one per sequence: the three bytes ED A0 80
// give three. An embedded NUL is ordinary text, hence the explicit lengths in the last row.
TEST(Utf8, EdgeInputsBecomeReplacementCharacters) {
    struct Case {
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {"", u""},
        {"abc", u"abc"},
        {"\xC3\xA9", u"é"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"\xC0\xAF", u"\uFFFD\uFFFD"},          // overlong "/"
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        {"\xE2\x82", u"\uFFFD\uFFFD"},          // cut short
        {"a\xFFz", u"a\uFFFDz"},
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const Case& c : cases) EXPECT_EQ(utf8_to_wide(c.bytes), c.text);
    EXPECT_EQ(utf8_to_wide(nullptr, 5), u"");
    EXPECT_EQ(wide_to_utf8(u"é\U0001F600"), "\xC3\xA9\xF0\x9F\x98\x80");
    // A lone surrogate has no UTF-8 form, so it becomes EF BF BD, the encoding of U+FFFD.
    EXPECT_EQ(wide_to_utf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(Utf8, PathFormIsLossless) {
    for (std::string bytes : {std::string("plain"), std::string("caf\xE9"), std::string("\xFF\xFE/x"),
                              std::string("\xED\xA0\x80"), std::string("ok\xC3\xA9\x80")}) {
        std::u16string path = native_to_path(bytes);
        EXPECT_EQ(path_to_native(path), bytes);
    }
    // A byte that is not valid UTF-8 is kept as the unit 0xDC00 plus its value, so E9 becomes DCE9
    // and can be turned back into the same byte.
    EXPECT_EQ(native_to_path("caf\xE9"), std::u16string(u"caf") + char16_t(0xDCE9));
}

TEST(CaseMapping, SimpleAndOneUnitEach) {
    // Sharp s stays as it is, because its full upper case would be two letters.
    EXPECT_EQ(to_upper(u"abc xyz éñ ß ǆ"), u"ABC XYZ ÉÑ ß Ǆ");
    // Simple mappings keep the length: dotted capital I becomes a plain i.
    EXPECT_EQ(to_lower(u"ABC ÉÑ İ"), u"abc éñ i");
    EXPECT_EQ(to_lower(u"ẠĐƯ"), u"ạđư");
    std::u16string surrogates = u"\U0001F600";
    EXPECT_EQ(to_upper(surrogates), surrogates);
    // The results are exactly -1, 0 and 1, and a prefix sorts before the longer string.
    EXPECT_EQ(icompare(u"abc", u"ABC"), 0);
    EXPECT_EQ(icompare(u"abc", u"abd"), -1);
    EXPECT_EQ(icompare(u"b", u"A"), 1);
    EXPECT_EQ(icompare(u"ab", u"abc"), -1);
    EXPECT_TRUE(iequals(u"Tiếng", u"TIẾNG"));
    EXPECT_FALSE(iequals(u"a", u"ab"));
}

TEST(Trim, FixedWhiteSpaceSet) {
    // No-break and ideographic spaces are trimmed too, but U+FEFF is not, and inner spaces stay.
    EXPECT_EQ(trim_spaces(u" \t\r\n x y \u00A0\u3000"), u"x y");
    EXPECT_EQ(trim_spaces(u"\r\n"), u"");
    EXPECT_EQ(trim_spaces(u"\uFEFFx"), u"\uFEFFx");
}

TEST(CopyToBuffer, CutsAndTerminates) {
    char16_t buffer[4] = {u'x', u'x', u'x', u'x'};
    // A size of 1 leaves room for the terminator alone; the x behind it shows that nothing is
    // written past the size.
    copy_to_buffer(buffer, 1, u"abc");
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[1], u'x');
    copy_to_buffer(buffer, 4, u"abcdef");
    EXPECT_EQ(std::u16string(buffer), u"abc");
    copy_to_buffer(buffer, 3, u"a\U0001F600");  // the pair does not fit: never half of it
    EXPECT_EQ(std::u16string(buffer), u"a");
    copy_to_buffer(nullptr, 4, u"abc");
    copy_to_buffer(buffer, -1, u"zzz");
    // A null buffer or a negative size does nothing, so the text of the last good copy remains.
    EXPECT_EQ(std::u16string(buffer), u"a");
}

TEST(FormatSize, StepsOf1024InAnyLocale) {
    struct Case {
        int64_t bytes;
        std::u16string text;
    } cases[] = {
        {0, u"0 B"},          {1023, u"1023 B"},       {1024, u"1.00 KB"},
        {1536, u"1.50 KB"},   {-5, u"-5 B"},           {1048576, u"1.00 MB"},
        {int64_t(1) << 40, u"1.00 TB"}, {int64_t(1) << 50, u"1024.00 TB"}, {4700000000LL, u"4.38 GB"},
    };
    // The result is null when the locale is not installed; the rows then run in the current one.
    const char* vietnamese = std::setlocale(LC_ALL, "vi_VN.UTF-8");
    for (const Case& c : cases) EXPECT_EQ(format_size(c.bytes), c.text) << c.bytes;
    // Restored before the skip below, which returns from the test.
    std::setlocale(LC_ALL, "C");
    if (!vietnamese) GTEST_SKIP() << "no vi_VN.UTF-8 locale here: checked in the C locale only";
}

TEST(FormatText, ConversionsFlagsAndLimits) {
    EXPECT_EQ(format_text(u"%s=%d", u"a", -5), u"a=-5");
    EXPECT_EQ(format_text(u"%08X|%02x|%u", 0xABCu, 10, 7u), u"00000ABC|0a|7");
    // Without ll an argument prints as 32 bits, with it as 64.
    EXPECT_EQ(format_text(u"%X", -1), u"FFFFFFFF");
    EXPECT_EQ(format_text(u"%llX", int64_t(-1)), u"FFFFFFFFFFFFFFFF");
    EXPECT_EQ(format_text(u"%lld B", int64_t(1) << 40), u"1099511627776 B");
    // 1.005 is stored slightly below its decimal value and rounds down; 2.25 is an exact tie and
    // goes to the even digit.
    EXPECT_EQ(format_text(u"%.2f|%5.1f|%-4d|", 1.005, 2.25, 3), u"1.00|  2.2|3   |");
    EXPECT_EQ(format_text(u"%c:%%", u'E'), u"E:%");
    EXPECT_EQ(format_text(u"%-6s|%6s|%.2s", u"ab", u"cd", u"xyz"), u"ab    |    cd|xy");
    EXPECT_EQ(format_text(u"(0x%08X)", 2u), u"(0x00000002)");
    // A conversion with no argument left is copied as it stands.
    EXPECT_EQ(format_text(u"%d %d", 1), u"1 %d");
    EXPECT_EQ(format_text(u"%s", std::u16string(5000, u'z')).size(), 2047u);
    const char* vietnamese = std::setlocale(LC_NUMERIC, "vi_VN.UTF-8");
    EXPECT_EQ(format_text(u"%.3f", 3.14159), u"3.142");
    std::setlocale(LC_NUMERIC, "C");
    (void)vietnamese;
}

}  // namespace
}  // namespace qvx
