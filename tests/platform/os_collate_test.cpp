// Natural order of names: the comparison and the sort keys that stand for it.
#include "engine/platform/os_collate.h"

#include "engine/core/text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace qvx::os {
namespace {

int compare(std::u16string_view a, std::u16string_view b) { return natural_compare(a.data(), a.size(), b.data(), b.size()); }

std::string key(std::u16string_view text) { return natural_sort_key(text.data(), text.size()); }

int sign(int v) { return (v > 0) - (v < 0); }

TEST(NaturalOrder, Pairs) {
    struct Case {
        std::u16string_view a, b;
        int expected;
    };
    const Case cases[] = {
        {u"file2", u"file10", -1},     {u"File2", u"file10", -1}, {u"file10", u"FILE10", 0},
        {u"file1", u"file01", 0},      {u"a", u"\u00e1", -1},      {u"\u00e1", u"b", -1},
        {u"x9y", u"x10", -1},          {u"", u"a", -1},            {u"a", u"a b", -1},
        {u"99999999999999999999", u"100000000000000000000", -1},
        {u"\u0111", u"\u0110", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sign(compare(c.a, c.b)), c.expected) << wide_to_utf8(c.a) << " / " << wide_to_utf8(c.b);
        EXPECT_EQ(sign(compare(c.b, c.a)), -c.expected);
        EXPECT_EQ(sign(key(c.a).compare(key(c.b))), c.expected);
    }
}

// Keys decide every listing, so they must order texts exactly as the
// comparison does, also for text that is not well-formed UTF-16.
TEST(NaturalOrder, KeysAgreeWithTheComparison) {
    std::mt19937 random(5);
    const char16_t units[] = {u'a', u'A', u'z', u'0', u'1', u'9', u' ', u'.', u'-', 0x00E9, 0x00C9, 0x0111,
                              0x4E2D, 0xD83D, 0xDE00, 0xDC00, 0xFFFF, 0x0000, 0x0301};
    auto make = [&] {
        std::u16string s;
        size_t length = random() % 8;
        for (size_t i = 0; i < length; ++i) s += units[random() % std::size(units)];
        return s;
    };
    for (int i = 0; i < 5000; ++i) {
        std::u16string a = make(), b = make();
        ASSERT_EQ(sign(key(a).compare(key(b))), sign(compare(a, b))) << wide_to_utf8(a) << " / " << wide_to_utf8(b);
    }
}

}  // namespace
}  // namespace qvx::os
