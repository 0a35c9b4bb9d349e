// The writer's identifiers for ISO 9660, Joliet and UDF, the node table it
// builds from a project, and the numbered retries that keep identifiers
// unique in each folder.
#include "engine/core/writer_names.h"

#include "engine/core/error.h"
#include "engine/core/image_project.h"
#include "engine/core/image_writer.h"
#include "engine/core/text.h"
#include "tests/support/catch_error.h"
#include "tests/support/iso_test_writer.h"
#include "tests/support/print_u16.h"
#include "tests/support/project_tree.h"
#include "tests/support/temp_dir.h"


#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <set>

namespace qvx {
namespace {

constexpr int32_t kRoot = 1;
// One character of two UTF-16 units, D83D and DE00, so a cut by units can fall in the middle of
// it.
const std::u16string kEmoji = u"\U0001F600";

std::u16string rep(size_t count, char16_t unit) { return std::u16string(count, unit); }
std::string rep8(size_t count, char c) { return std::string(count, c); }

// True if a high surrogate is not followed by a low one, or a low one has no high one before it.
// Such text is not valid UTF-16.
bool has_lone_surrogate(std::u16string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t u = text[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return true;
            // Steps over the low half of a whole pair, which the next round would otherwise take
            // for a lone one.
            ++i;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return true;
        }
    }
    return false;
}

TEST(DChars, UpperCasesAndReplacesWithinTheMaximum) {
    struct Case {
        std::u16string text;
        int64_t max;
        std::string expected;
    };
    // Each unit is judged by itself, so the emoji gives two underscores, and "ß", which has no
    // single capital letter, gives one. The maximum counts units, and a negative one works like
    // zero.
    const Case cases[] = {
        {u"abc-XYZ_09", 32, "ABC_XYZ_09"},
        {u"toolong", 3, "TOO"},
        {u"x", 0, ""},
        {u"x", -5, ""},
        {u"straße", 10, "STRA_E"},
        {u"ıx", 5, "IX"},  // the dotless i upper-cases to ASCII I
        {kEmoji, 5, "__"},  // one unit each
        {u"a b.c", 32, "A_B_C"},
    };
    for (const Case& c : cases) EXPECT_EQ(d_chars(c.text, c.max), c.expected) << c.text;
}

TEST(IsoName, LevelTwoIdentifiers) {
    struct Case {
        std::u16string name;
        bool folder;
        int64_t retry;
        std::string expected;
    };
    // A file gets at most 30 characters including its dot, and a folder 31; ";1" comes on top. The
    // extension keeps up to 8 and the stem has the rest: 30 - 4 for ".TXT" leaves 26. A retry's
    // "~1" takes its place from the stem, giving 24 + 2. A folder's dots turn into underscores, a
    // file has its dot even without an extension, and a dot at the front does not start one.
    const Case cases[] = {
        {u"Report.doc", false, 0, "REPORT.DOC;1"},
        {u"Report.doc", false, 1, "REPORT~1.DOC;1"},
        {u"archive.tar.gz", false, 0, "ARCHIVE_TAR.GZ;1"},
        {u"my.dir", true, 0, "MY_DIR"},
        {u".profile", false, 0, "_PROFILE.;1"},
        {u"äöü", false, 0, "___.;1"},
        {u"README", false, 0, "README.;1"},
        {u"a.", false, 0, "A.;1"},
        {u".", false, 0, "_.;1"},
        {u"", false, 0, "_.;1"},
        {u"", true, 0, "_"},
        {u"", true, 2, "~2"},
        {u"file.extension12", false, 0, "FILE.EXTENSIO;1"},
        {kEmoji + u".txt", false, 0, "__.TXT;1"},
        {rep(40, u'x') + u".txt", false, 0, rep8(26, 'X') + ".TXT;1"},
        {rep(40, u'x') + u".txt", false, 1, rep8(24, 'X') + "~1.TXT;1"},
        {rep(40, u'x') + u".txt", false, 10, rep8(23, 'X') + "~10.TXT;1"},
        {rep(40, u'y'), true, 0, rep8(31, 'Y')},
        {rep(40, u'y'), true, 1, rep8(29, 'Y') + "~1"},
        {rep(40, u'y'), true, 123, rep8(27, 'Y') + "~123"},
    };
    for (const Case& c : cases) EXPECT_EQ(iso_name(c.name, c.folder, c.retry), c.expected) << c.name;
}

TEST(JolietName, CleanedCutAndNumbered) {
    struct Case {
        std::u16string name;
        bool folder;
        int64_t retry;
        std::u16string expected;
    };
    // The limit is 64 units with everything included: 60 + 4 fits as it is, and "~1" cuts the stem
    // to 58. A short extension survives the cut, but one of 19 letters is cut like the rest of the
    // name, from 70 units to 64. In the literals a hexadecimal escape takes in every hex digit
    // that follows, so the character after it must not be one: "\x01h" is two units, "\x01b" would
    // be one.
    const Case cases[] = {
        {u"Report.doc", false, 1, u"Report~1.doc"},
        {u"my.dir", true, 1, u"my.dir~1"},
        {u".profile", false, 1, u".profile~1"},
        {u"A", false, 1, u"A~1"},
        {u"", false, 0, u"_"},  // a damaged image's name; no record may be nameless
        {u"", true, 1, u"_~1"},
        {u"a*b?c:d;e/f\\g\x01h", false, 0, u"a_b_c_d_e_f_g_h"},
        {u"Ünïcödé файл", false, 0, u"Ünïcödé файл"},
        {rep(65, u'n') + u".html", false, 0, rep(59, u'n') + u".html"},
        {rep(50, u'n') + u"." + rep(19, u'e'), false, 0, rep(50, u'n') + u"." + rep(13, u'e')},
        {rep(65, u'n') + u".html", true, 0, rep(64, u'n')},
        {rep(60, u'n') + u".txt", false, 0, rep(60, u'n') + u".txt"},
        {rep(60, u'n') + u".txt", false, 1, rep(58, u'n') + u"~1.txt"},
        {rep(60, u'n') + u".txt", false, 10, rep(57, u'n') + u"~10.txt"},
        {rep(62, u'n'), true, 1, rep(62, u'n') + u"~1"},
        {rep(62, u'n'), true, 10, rep(61, u'n') + u"~10"},
        // A cut never leaves half of a surrogate pair.
        {rep(63, u'a') + kEmoji + u"b", true, 0, rep(63, u'a')},
        {rep(62, u'a') + kEmoji + u"bb", true, 0, rep(62, u'a') + kEmoji},
        {rep(61, u'a') + kEmoji + u"bb", true, 1, rep(61, u'a') + u"~1"},
        // Half of a pair, a name's odd byte on disk, is no UTF-16.
        {u"caf\xDCE9.txt", false, 0, u"caf_.txt"},
        {u"a\xD83D", false, 0, u"a_"},
        {u"\xDE00\xD83Dz", true, 1, u"__z~1"},
        {rep(63, u'a') + u"\xDC80", false, 0, rep(63, u'a') + u"_"},
    };
    for (const Case& c : cases) {
        std::u16string got = joliet_name(c.name, c.folder, c.retry);
        EXPECT_EQ(got, c.expected) << c.name;
        EXPECT_LE(got.size(), 64u);
        // Checked apart from the expected text, so a new case with a mistaken expectation still
        // cannot let half a pair through.
        EXPECT_FALSE(has_lone_surrogate(got)) << c.name;
    }
}

TEST(UdfName, LimitsByWidthAndNothingClimbsOutOfAFolder) {
    struct Case {
        std::u16string name;
        int64_t retry;
        std::u16string expected;
    };
    // A name has at most 255 bytes with its compression byte, so 254 units if they are all below
    // 0x100 and 127 otherwise. The whole name decides: one "Ж" behind 129 letters cuts it to 127
    // although the cut removes the "Ж". Lone surrogates are replaced before the width is judged.
    // Unlike in Joliet, ".profile" is split at its first dot, and characters such as "*" and "?"
    // stay.
    const Case cases[] = {
        {u"report.DOC", 1, u"report~1.DOC"},
        {u"my.dir", 1, u"my~1.dir"},  // folders split at the dot as well
        {u".profile", 1, u"~1.profile"},
        {u"..\\..\\x", 0, u".._.._x"},
        {u"", 0, u"_"},
        {u"a/b:c\x1f", 0, u"a_b_c_"},
        {u"a*?;\"<>|", 0, u"a*?;\"<>|"},
        {rep(300, u'u'), 0, rep(254, u'u')},
        {rep(300, u'u'), 1, rep(252, u'u') + u"~1"},
        {rep(300, u'u') + u".txt", 0, rep(250, u'u') + u".txt"},
        {rep(129, u'a') + u"Ж", 0, rep(127, u'a')},
        {rep(129, u'a') + u"é", 0, rep(129, u'a') + u"é"},  // é fits in 8 bits
        {rep(126, u'Ж') + kEmoji + u"z", 0, rep(126, u'Ж')},
        {u"a." + rep(20, u'e'), 1, u"a." + rep(20, u'e') + u"~1"},
        {u"caf\xDCE9.txt", 0, u"caf_.txt"},
        {u"\xDE00" + kEmoji + u"\xD83D", 0, u"_" + kEmoji + u"_"},
        // Once the lone unit is gone, the name fits in 8 bits and 254 units.
        {rep(200, u'a') + u"\xDCFF", 0, rep(200, u'a') + u"_"},
    };
    for (const Case& c : cases) {
        std::u16string got = udf_name(c.name, c.retry);
        EXPECT_EQ(got, c.expected) << c.name;
        EXPECT_FALSE(has_lone_surrogate(got)) << c.name;
        // A separator or colon in a name could lead out of the folder when the image is read back,
        // so none may be left.
        EXPECT_EQ(got.find_first_of(u"\\/:"), std::u16string::npos) << c.name;
    }
}

// A project, and the writer's table of it.
class BuildNodesTest : public ::testing::Test {
protected:
    int32_t file(int32_t folder, const std::u16string& name, int64_t size = 1) {
        return test::add_item(p, folder, name, false, size);
    }
    int32_t folder(int32_t parent, const std::u16string& name) { return test::add_item(p, parent, name, true); }
    ImageWriter build() { return test::start_writer(p, true); }
    // Finds the row of a project item, as rows are in tree order and not in id order. The
    // reference points into w.nodes, so the writer has to stay alive as long as it is used.
    static const WriterNode& by_project_id(const ImageWriter& w, int32_t id) {
        for (const WriterNode& n : w.nodes)
            if (n.project_id == id) return n;
        throw std::runtime_error("no such node");
    }

    ImageProject p;
};

TEST_F(BuildNodesTest, NamesEqualButForCaseGetNumberedInListingOrder) {
    // Inserted in the other order: the listing's ordinal tie-break decides.
    int32_t lower = file(kRoot, u"report.DOC");
    int32_t upper = file(kRoot, u"Report.doc");
    ImageWriter w = build();
    // The capital "R" (0x52) sorts before "r" (0x72), so "Report.doc" keeps its plain name though
    // it was added second. The other one is numbered but keeps its own spelling.
    const WriterNode& first = by_project_id(w, upper);
    const WriterNode& second = by_project_id(w, lower);
    EXPECT_EQ(first.iso_ident, "REPORT.DOC;1");
    EXPECT_EQ(first.joliet_ident, u"Report.doc");
    EXPECT_EQ(first.udf_ident, u"Report.doc");
    EXPECT_EQ(second.iso_ident, "REPORT~1.DOC;1");
    EXPECT_EQ(second.joliet_ident, u"report~1.DOC");
    EXPECT_EQ(second.udf_ident, u"report~1.DOC");
}

TEST_F(BuildNodesTest, AFolderAndAFileOfOneNameCollideOnlyOutsideIso) {
    // Added before the folder on purpose: folders are listed first, so it is the file that gets
    // the number. In ISO 9660 a file has a dot and a version, so "A" and "A.;1" do not collide.
    int32_t f = file(kRoot, u"A");
    int32_t d = folder(kRoot, u"A");
    ImageWriter w = build();
    EXPECT_EQ(by_project_id(w, d).iso_ident, "A");
    EXPECT_EQ(by_project_id(w, f).iso_ident, "A.;1");
    EXPECT_EQ(by_project_id(w, d).joliet_ident, u"A");
    EXPECT_EQ(by_project_id(w, f).joliet_ident, u"A~1");
    EXPECT_EQ(by_project_id(w, d).udf_ident, u"A");
    EXPECT_EQ(by_project_id(w, f).udf_ident, u"A~1");
}

TEST_F(BuildNodesTest, TheTableIsDepthFirstInListingOrderWithBothSortedOrders) {
    int32_t b = folder(kRoot, u"b");
    file(b, u"z.txt", 5);
    int32_t inner = folder(b, u"inner");
    file(inner, u"x", 7);
    folder(kRoot, u"A");
    file(kRoot, u"c.TXT", 3);
    file(kRoot, u"10.txt", 2);
    int32_t nine = file(kRoot, u"9.txt", 4);
    // p.nodes is indexed by project id, so the fields can be changed straight after the item is
    // added.
    p.nodes[nine].hidden = true;
    p.nodes[nine].mtime = 130000000000000000LL;
    ImageWriter w = build();

    std::vector<std::u16string> names;
    for (const WriterNode& n : w.nodes) names.push_back(n.project_id == kRoot ? u"/" : p.node(n.project_id).name);
    // Folders come first, each followed at once by its own content. Case is ignored, and numbers
    // count by value, which puts "9.txt" before "10.txt".
    EXPECT_EQ(names, (std::vector<std::u16string>{u"/", u"A", u"b", u"inner", u"x", u"z.txt", u"9.txt", u"10.txt",
                                                  u"c.TXT"}));
    EXPECT_EQ(w.nodes[0].children, (std::vector<int32_t>{1, 2, 6, 7, 8}));
    // The numbers are rows of the table. Written identifiers are sorted by their characters and
    // not by value, so row 7, "10.TXT", comes before row 6, "9.TXT", and folders mix with files.
    EXPECT_EQ(w.nodes[0].iso_children, (std::vector<int32_t>{7, 6, 1, 2, 8}));
    EXPECT_EQ(w.nodes[0].joliet_children, (std::vector<int32_t>{7, 6, 1, 2, 8}));
    EXPECT_EQ(w.nodes[2].children, (std::vector<int32_t>{3, 5}));
    EXPECT_EQ(w.nodes[2].iso_children, (std::vector<int32_t>{3, 5}));
    EXPECT_EQ(w.nodes[3].children, (std::vector<int32_t>{4}));
    for (size_t i = 1; i < w.nodes.size(); ++i) {
        const WriterNode& n = w.nodes[i];
        const ProjectNode& item = p.node(n.project_id);
        EXPECT_EQ(n.is_folder, item.is_folder);
        EXPECT_EQ(n.size, item.size);
        EXPECT_EQ(n.hidden, item.hidden);
        EXPECT_EQ(n.mtime, item.mtime);
        // A row's parent is an index into the table, while an item's parent is a project id, so
        // one has to be translated before they can be compared.
        EXPECT_EQ(w.nodes[n.parent].project_id, item.parent);
    }
    EXPECT_TRUE(w.nodes[6].hidden);
    EXPECT_EQ(w.nodes[6].mtime, 130000000000000000LL);
    // The root is row 0, without a parent and without an identifier, which is why the loop above
    // starts at 1.
    EXPECT_EQ(w.nodes[0].parent, -1);
    EXPECT_TRUE(w.nodes[0].iso_ident.empty());
}

TEST_F(BuildNodesTest, NestingStopsBelowTwoHundredLevels) {
    // 200 folders inside one another are the most that is taken; the 201st makes building the
    // table fail.
    test::add_chain(p, kRoot, 200);
    EXPECT_NO_THROW(build());
    ImageProject deeper;
    test::add_chain(deeper, kRoot, 201);
    Error e = test::catch_error([&] { test::start_writer(deeper, true); });
    EXPECT_EQ(e.code, -1);
    EXPECT_EQ(e.message, u"Folder nesting is too deep.");
}

TEST_F(BuildNodesTest, FourThousandCyrillicNamesOfOneLengthShareOneIsoStem) {
    const std::u16string letters = u"абвгдежзийклмноп";
    for (int i = 0; i < 4096; ++i) {
        std::u16string name = u"ф";
        // Writes i in base 16 with letters for digits. Three digits give 16 * 16 * 16 = 4096
        // different names.
        for (int k = 0, v = i; k < 3; ++k, v /= 16) name += letters[v % 16];
        file(kRoot, name + u".txt");
    }
    ImageWriter w = build();
    ASSERT_EQ(w.nodes.size(), 4097u);
    for (int i = 0; i < 4096; ++i) {
        const WriterNode& n = w.nodes[1 + i];
        // Each of the four Cyrillic letters becomes an underscore, so the names all share the stem
        // "____" and are numbered up to "____~4095" in the order of the table. So many collisions
        // in one folder would be slow if each name tried its numbers from the start.
        std::string expected = i == 0 ? "____.TXT;1" : "____~" + std::to_string(i) + ".TXT;1";
        ASSERT_EQ(n.iso_ident, expected) << i;
        // Joliet and UDF can hold these letters, so the names differ there and none is numbered.
        EXPECT_EQ(n.joliet_ident, p.node(n.project_id).name);
        EXPECT_EQ(n.udf_ident, p.node(n.project_id).name);
    }
}

TEST_F(BuildNodesTest, TenAndMoreRetriesCutOneMoreCharacter) {
    for (int i = 0; i < 12; ++i) {
        // Two digits each, "00" to "11", so the listing order is the order of i.
        std::u16string number = i < 10 ? u"0" + std::u16string(1, u'0' + i) : u"1" + std::u16string(1, u'0' + i - 10);
        // The number stands behind 300 letters and is lost in each system's cut, so all twelve
        // names collide.
        file(kRoot, rep(300, u'q') + number + u".txt");
    }
    ImageWriter w = build();
    ASSERT_EQ(w.nodes.size(), 13u);
    for (int i = 0; i < 12; ++i) {
        const WriterNode& n = w.nodes[1 + i];
        std::string s = "~" + std::to_string(i);
        std::u16string ws(s.begin(), s.end());
        if (i == 0) {
            EXPECT_EQ(n.iso_ident, rep8(26, 'Q') + ".TXT;1");
            EXPECT_EQ(n.joliet_ident, rep(60, u'q') + u".txt");
            EXPECT_EQ(n.udf_ident, rep(250, u'q') + u".txt");
        } else {
            // From retry 10 the suffix has three characters, and the stem gives up one more: 26 -
            // 2 = 24 letters before "~9", but 26 - 3 = 23 before "~10".
            EXPECT_EQ(n.iso_ident, rep8(26 - s.size(), 'Q') + s + ".TXT;1") << i;
            EXPECT_EQ(n.joliet_ident, rep(60 - s.size(), u'q') + ws + u".txt") << i;
            EXPECT_EQ(n.udf_ident, rep(250 - s.size(), u'q') + ws + u".txt") << i;
        }
    }
}

TEST_F(BuildNodesTest, AnEmojiAtTheCutIsKeptWholeOrLeftOut) {
    // The limit of 64 falls inside the emoji, which starts at unit 63 counted from zero. The
    // letters that tell the folders apart come after it, so the Joliet names collide.
    for (int i = 0; i < 12; ++i) folder(kRoot, rep(63, u'a') + kEmoji + u"x" + std::u16string(1, u'a' + i));
    ImageWriter w = build();
    for (size_t i = 1; i < w.nodes.size(); ++i) {
        const WriterNode& n = w.nodes[i];
        EXPECT_FALSE(has_lone_surrogate(n.joliet_ident)) << n.joliet_ident;
        EXPECT_FALSE(has_lone_surrogate(n.udf_ident)) << n.udf_ident;
    }
    EXPECT_EQ(w.nodes[1].joliet_ident, rep(63, u'a'));
    // "~1" leaves room for 62 units and "~11" for 61, so from the first retry on the cut falls
    // before the emoji.
    EXPECT_EQ(w.nodes[2].joliet_ident, rep(62, u'a') + u"~1");
    EXPECT_EQ(w.nodes[12].joliet_ident, rep(61, u'a') + u"~11");
}

// What the plain loop gives: for each child in listing order, try retry
// 0, 1, 2, ... until the identifier is new in its folder.
struct Idents {
    std::string iso;
    std::u16string joliet;
    std::u16string udf;
};

// Slow but simple, as a yardstick for the writer's own table. The sets belong to one call, so
// identifiers need to be unique only within a folder; results are filed by project id.
void reference_idents(const ImageProject& p, int32_t folder, std::map<int32_t, Idents>& out) {
    std::set<std::string> iso;
    std::set<std::u16string> joliet, udf;
    // The order matters, as the first of several equal names keeps its plain form.
    for (int32_t id : p.sorted_children(folder)) {
        const ProjectNode& n = p.node(id);
        // Stays valid during the recursion below, since adding to a std::map does not move its
        // elements.
        Idents& ids = out[id];
        for (int64_t r = 0;; ++r) {
            // Compared as it is, because ISO identifiers are in capitals already.
            ids.iso = iso_name(n.name, n.is_folder, r);
            if (iso.insert(ids.iso).second) break;
        }
        for (int64_t r = 0;; ++r) {
            ids.joliet = joliet_name(n.name, n.is_folder, r);
            // Only the key is lower-cased, so names that differ just in case collide while the
            // stored one keeps its spelling.
            if (joliet.insert(to_lower(ids.joliet)).second) break;
        }
        for (int64_t r = 0;; ++r) {
            ids.udf = udf_name(n.name, r);
            if (udf.insert(to_lower(ids.udf)).second) break;
        }
        if (n.is_folder) reference_idents(p, id, out);
    }
}

// Names made to collide: long shared stems at the lengths where cuts
// happen, case variants, units that every system maps alike, surrogates.
std::u16string random_name(std::mt19937& random) {
    static const std::u16string pieces[] = {u"a", u"A", u"b", u".", u"~", u"1", u"9", u" ", u"é", u"Ж", u"ж",
                                            kEmoji, u"*", u":", u"\\", u"\x01", u"ı", u"\u212A", u"k", u"ǅ"};
    // Lengths close to the limits: 26 and 29 for ISO, 58 to 63 for Joliet, 125 and 126 for wide
    // UDF names, 250 and 253 for narrow ones. The zeros give short names made of pieces only.
    static const size_t stems[] = {0, 0, 5, 26, 29, 58, 61, 62, 63, 125, 126, 250, 253};
    static const std::u16string extensions[] = {u"", u"", u".txt", u".TXT", u".a", u"." + rep(15, u'e'),
                                                u"." + rep(17, u'e')};
    std::u16string name(stems[random() % std::size(stems)], random() % 2 ? u'x' : u'X');
    // Adds up to three pieces; the random count is drawn once, before the loop.
    for (size_t i = random() % 4; i > 0; --i) name += pieces[random() % std::size(pieces)];
    name += extensions[random() % std::size(extensions)];
    if (name.empty()) name = u"n";
    return name;
}

TEST_F(BuildNodesTest, RememberedRetriesGiveWhatThePlainLoopGives) {
    // A fixed seed, so a failure comes back on the next run.
    std::mt19937 random(20250304);
    std::vector<int32_t> folders{kRoot};
    // Each parent is picked from the folders made so far, so they nest to varying depths.
    for (int i = 0; i < 6; ++i) folders.push_back(folder(folders[random() % folders.size()], random_name(random)));
    for (int i = 0; i < 2400; ++i) {
        int32_t parent = folders[random() % folders.size()];
        if (random() % 10 == 0) folders.push_back(folder(parent, random_name(random)));
        else file(parent, random_name(random));
    }
    ImageWriter w = build();
    std::map<int32_t, Idents> expected;
    reference_idents(p, kRoot, expected);
    // The root has a row but no identifiers, which accounts for the difference of one.
    ASSERT_EQ(expected.size(), w.nodes.size() - 1);

    std::map<int32_t, std::set<std::string>> iso;
    std::map<int32_t, std::set<std::u16string>> joliet, udf;
    for (size_t i = 1; i < w.nodes.size(); ++i) {
        const WriterNode& n = w.nodes[i];
        // If an item were missing here, this would add an empty entry, and the comparison below
        // would fail.
        const Idents& e = expected[n.project_id];
        ASSERT_EQ(n.iso_ident, e.iso) << p.node(n.project_id).name;
        ASSERT_EQ(n.joliet_ident, e.joliet) << p.node(n.project_id).name;
        ASSERT_EQ(n.udf_ident, e.udf) << p.node(n.project_id).name;
        // Unique per folder and file system, within the limits, and only
        // characters each system takes.
        EXPECT_TRUE(iso[n.parent].insert(n.iso_ident).second);
        EXPECT_TRUE(joliet[n.parent].insert(to_lower(n.joliet_ident)).second);
        EXPECT_TRUE(udf[n.parent].insert(to_lower(n.udf_ident)).second);
        // A view, so taking off the version does not touch the identifier itself.
        std::string_view name = n.iso_ident;
        if (!n.is_folder) {
            ASSERT_TRUE(name.ends_with(";1"));
            name.remove_suffix(2);
        }
        EXPECT_LE(name.size(), n.is_folder ? 31u : 30u);
        EXPECT_EQ(name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_~."), std::string::npos) << name;
        EXPECT_EQ(std::count(name.begin(), name.end(), '.'), n.is_folder ? 0 : 1) << name;
        EXPECT_LE(n.joliet_ident.size(), 64u);
        EXPECT_FALSE(has_lone_surrogate(n.joliet_ident));
        EXPECT_EQ(n.joliet_ident.find_first_of(u"*/:;?\\\x01"), std::u16string::npos);
        // Looks at the finished identifier: a single unit from 0x100 up makes it wide and lowers
        // the limit to 127.
        bool wide = std::any_of(n.udf_ident.begin(), n.udf_ident.end(), [](char16_t u) { return u >= 0x100; });
        EXPECT_LE(n.udf_ident.size(), wide ? 127u : 254u);
        EXPECT_FALSE(has_lone_surrogate(n.udf_ident));
        EXPECT_EQ(n.udf_ident.find_first_of(u"/\\:\x01"), std::u16string::npos);
    }
}

class TooManyFoldersTest : public test::TempDirTest {};

TEST_F(TooManyFoldersTest, MoreThanAPathTableCanNumberIsRefusedBeforeWriting) {
    ImageProject p;
    // Adds 65,534 folders. Path tables number folders in 16 bits, so with the root the largest
    // number, 65535, is just reached.
    for (int i = 1; i < 65535; ++i) {
        std::string name = "f" + std::to_string(i);
        test::add_item(p, kRoot, std::u16string(name.begin(), name.end()), true);
    }
    ImageWriter w = test::start_writer(p, true);  // 65,535 with the root
    EXPECT_EQ(w.path_table_order(DirTree::Iso).size(), 65535u);

    test::add_item(p, kRoot, u"one more", true);
    const std::filesystem::path image = tmp / "too many.iso";
    Error e = test::catch_error([&] { test::write_test_image(p, image); });
    EXPECT_EQ(e.code, -8);
    EXPECT_NE(e.message.find(u"65535"), std::u16string::npos) << e.message;
    // The count is checked before the image is created, so a refusal leaves no file behind.
    EXPECT_FALSE(std::filesystem::exists(image));
}

}  // namespace
}  // namespace qvx
