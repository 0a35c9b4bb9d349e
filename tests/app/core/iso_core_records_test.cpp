// The drive and disk copies and their displays in both languages, the USB
// options record, the mounted-images text and the two-pass list read.
#include "app/core/iso_core.h"
#include "app/ui/language.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace Quorvantilexis::Core {
namespace {

// Fills a record's text field to the brim, with no NUL at all.
template <std::size_t N>
void FillWithoutNul(char16_t (&field)[N], char16_t unit) {
    std::fill(std::begin(field), std::end(field), unit);
}

// Copies the text's units only and writes no terminator, so the field must already be zeroed, as
// it is in a record made with {}, and the text must fit in the array.
template <std::size_t N>
void Put(char16_t (&field)[N], std::u16string_view text) {
    std::copy(text.begin(), text.end(), field);
}

// The language is set through a static call, so a change outlives the test that makes it. Going
// back to Vietnamese in TearDown happens even when an assertion ends the test early.
class LanguageRestore : public ::testing::Test {
protected:
    void TearDown() override { L::SetVietnamese(true); }
};

TEST(OpticalRecord, CopiesEveryFieldAndReadsNoTextPastItsArray) {
    Native::OpticalDrive record{};
    Put(record.device, u"/dev/sr1");
    record.canWrite = 1;
    record.hasMedia = 2;  // any nonzero value is true
    record.blank = 0;
    record.rewritable = 1;
    // Larger than 32 bits can hold: a copy through a 32-bit integer would come out as 405405696,
    // so the check on Capacity also covers the width of the field.
    record.capacity = 4700372992;
    record.free = 123;
    Put(record.mediaType, u"DVD+RW (blank)");
    // The name array holds 128 units and now has no terminator. Reading must stop at the end of
    // the array, and all 128 units are still expected in the result.
    FillWithoutNul(record.name, u'n');
    const IsoCore::OpticalInfo info = IsoCore::ToInfo(record);
    EXPECT_EQ(info.Device, QStringLiteral("/dev/sr1"));
    EXPECT_TRUE(info.CanWrite);
    EXPECT_TRUE(info.HasMedia);
    EXPECT_FALSE(info.Blank);
    EXPECT_TRUE(info.Rewritable);
    EXPECT_EQ(info.Capacity, 4700372992);
    EXPECT_EQ(info.Free, 123);
    EXPECT_EQ(info.MediaType, QStringLiteral("DVD+RW (blank)"));
    EXPECT_EQ(info.Name, QString(128, u'n'));
}

TEST(DiskRecord, CopiesEveryFieldAndReadsNoTextPastItsArray) {
    Native::Disk record{};
    record.number = 42;
    record.removable = 1;
    record.busType = 7;
    record.isProtected = 1;
    // Also past 32 bits: 16008609792 cut to its low 32 bits would be 3123707904.
    record.size = 16008609792;
    record.partitionStyle = 1;
    // Mounts and device are filled to the brim while model, which lies between them here, ends
    // normally. Reading on past an array would give a text longer than the 260 and 32 units
    // expected below.
    FillWithoutNul(record.mounts, u'm');
    Put(record.model, u"Kingston DataTraveler");
    FillWithoutNul(record.device, u'd');
    const IsoCore::DiskInfo info = IsoCore::ToInfo(record);
    EXPECT_EQ(info.Number, 42);
    EXPECT_TRUE(info.Removable);
    EXPECT_EQ(info.BusType, 7);
    EXPECT_TRUE(info.Protected);
    EXPECT_EQ(info.Size, 16008609792);
    EXPECT_EQ(info.PartitionStyle, 1);
    EXPECT_EQ(info.Mounts, QString(260, u'm'));
    EXPECT_EQ(info.Model, QStringLiteral("Kingston DataTraveler"));
    EXPECT_EQ(info.Device, QString(32, u'd'));
}

// One disk described by the two inputs of IsInternal, with the expected answer. The removable flag
// and the bus are varied apart, because either of them alone can make a disk count as not
// internal.
struct InternalCase {
    bool removable;
    int32_t bus;
    bool internal;
};

// Buses 7, 12 and 13 count as external even when the removable flag is false, and the flag alone
// is enough on bus 11. A fixed disk on bus 11, 15 or 0 is internal; bus 0 shows that an unlisted
// bus falls on the internal side.
TEST(DiskInfo, InternalMeansFixedAndOffTheRemovableBuses) {
    const InternalCase cases[] = {
        {false, 7, false}, {false, 12, false}, {false, 13, false}, {true, 11, false},
        {false, 11, true}, {false, 15, true},  {false, 0, true},
    };
    for (const InternalCase& c : cases) {
        IsoCore::DiskInfo disk;
        disk.Removable = c.removable;
        disk.BusType = c.bus;
        // The flag and the bus are printed on failure, since the loop reports the same source line
        // for all rows.
        EXPECT_EQ(disk.IsInternal(), c.internal) << c.removable << " " << c.bus;
    }
}

// Only what changes the text varies between rows: the language, the two inputs that decide the
// internal mark, and the mounts. Device, model and size are fixed in the loop.
struct DiskDisplayCase {
    bool vietnamese;
    bool removable;
    int32_t bus;
    const char* mounts;
    const char* text;
};

// The internal mark is the one part that is translated, so the removable disk reads alike in both
// languages. Empty mounts remove the whole last part, its brackets and leading spaces included.
TEST_F(LanguageRestore, DiskDisplayInBothLanguages) {
    const DiskDisplayCase cases[] = {
        {false, true, 7, "", "[/dev/sdb] SanDisk Cruzer  —  14.9 GB"},
        {true, true, 7, "", "[/dev/sdb] SanDisk Cruzer  —  14.9 GB"},
        {false, false, 11, "", "[/dev/sdb] SanDisk Cruzer [Internal]  —  14.9 GB"},
        {true, false, 11, "", "[/dev/sdb] SanDisk Cruzer [Ổ gắn trong]  —  14.9 GB"},
        {false, true, 7, "/media/a; /media/b", "[/dev/sdb] SanDisk Cruzer  —  14.9 GB  (/media/a; /media/b)"},
    };
    for (const DiskDisplayCase& c : cases) {
        L::SetVietnamese(c.vietnamese);
        IsoCore::DiskInfo disk;
        disk.Device = QStringLiteral("/dev/sdb");
        disk.Model = QStringLiteral("SanDisk Cruzer");
        disk.Removable = c.removable;
        disk.BusType = c.bus;
        // The display divides by 1024 three times: 16008609792 / 1073741824 is 14.909, shown as
        // 14.9. Dividing by a thousand million would show 16.0 instead.
        disk.Size = 16008609792;
        disk.Mounts = QString::fromUtf8(c.mounts);
        EXPECT_EQ(disk.Display(), QString::fromUtf8(c.text));
    }
}

TEST_F(LanguageRestore, OpticalDisplayInBothLanguages) {
    IsoCore::OpticalInfo drive;
    drive.Device = QStringLiteral("/dev/sr0");
    drive.Name = QStringLiteral("HL-DT-ST DVDRAM GH24NSD1");
    // Checked before any language is set, because a drive with a name shows that name
    // untranslated.
    EXPECT_EQ(drive.Display(), QStringLiteral("/dev/sr0  HL-DT-ST DVDRAM GH24NSD1"));
    // An empty name makes Display fall back to a general text, and that text follows the language
    // at the time of the call: the same object answers differently after each switch.
    drive.Name.clear();
    L::SetVietnamese(false);
    EXPECT_EQ(drive.Display(), QStringLiteral("/dev/sr0  Optical drive"));
    L::SetVietnamese(true);
    EXPECT_EQ(drive.Display(), QStringLiteral("/dev/sr0  Ổ đĩa quang"));
}

// A label as the caller passes it and the text that must stand in the record. No label and a null
// string are separate rows that both end as an empty field.
struct LabelCase {
    std::optional<QString> label;
    QString sent;
};

// The label has room for 35 UTF-16 units. A label of 40 is cut to 35, one of exactly 35 is kept
// whole, and a cut that would fall inside a surrogate pair moves back by one unit.
TEST(UsbOptions, LabelIsCutToItsRoomWithoutSplittingAPair) {
    const QString forty(40, u'L');
    const QString thirtyFive(35, u'L');
    // With 34 letters before it the pair takes units 35 and 36, so a plain cut at 35 would leave
    // half a character. With 33 letters it takes units 34 and 35 and fits, and only the x behind
    // it is lost.
    const QString pair = QString::fromUtf16(u"\U0001F4BE");  // two units
    const LabelCase cases[] = {
        {std::nullopt, QString()},
        {QString(), QString()},
        {QStringLiteral("WIN11"), QStringLiteral("WIN11")},
        {thirtyFive, thirtyFive},
        {forty, thirtyFive},
        // The pair would straddle the cut: it goes whole.
        {QString(34, u'L') + pair, QString(34, u'L')},
        // The pair ends exactly at the cut: it stays.
        {QString(33, u'L') + pair + QStringLiteral("x"), QString(33, u'L') + pair},
    };
    for (const LabelCase& c : cases) {
        // The scheme and the file system are passed as two different numbers so that swapping them
        // would show. The bool becomes 1 in the record, and the call after the loop covers 0.
        const Native::UsbOptions options = IsoCore::UsbOptions(1, 2, true, c.label);
        EXPECT_EQ(options.partitionScheme, 1);
        EXPECT_EQ(options.fileSystem, 2);
        EXPECT_EQ(options.biosBootCode, 1);
        EXPECT_EQ(options.reserved, 0);
        EXPECT_EQ(Native::Field(options.label), c.sent) << c.label.value_or(QStringLiteral("<none>")).toStdString();
        // Counted in UTF-16 units, the same measure as the array, so the check of the remaining
        // zeros starts right behind the label even when it ends in a pair.
        const std::size_t used = static_cast<std::size_t>(c.sent.size());
        EXPECT_TRUE(std::all_of(options.label + used, std::end(options.label), [](char16_t u) { return u == 0; }))
            << "the rest of the array stays 0";
    }
    EXPECT_EQ(IsoCore::UsbOptions(0, 0, false, std::nullopt).biosBootCode, 0);
}

// One answer of the engine: the buffer, its room and the full length of the text. A length that
// does not fit in the room together with the NUL is how the parser learns that the text was cut.
struct MountCase {
    const char* name;
    std::u16string buffer;  // what the engine wrote, NUL included
    int32_t capacity;
    int32_t length;  // the engine's answer: the full length
    std::vector<std::pair<const char*, const char*>> images;
};

// A line gives an image when it ends in CR LF. A last line without that ending counts only if the
// returned length shows that nothing was cut; otherwise it may be the front part of a longer path
// and is dropped.
TEST(MountedImages, ParsedByTheReturnedLength) {
    // The first line takes 37 units with its CR LF and the second 39, 76 in all. The cuts below
    // are measured against this: 36 falls between CR and LF, 37 just behind them, 39 two units
    // into the second line, and 64 after the second line's "/home". The second path has a bar of
    // its own, so a line must be split at its first bar.
    const std::u16string two = u"/run/quorvantilexis/a|/home/u/a.iso\r\n/run/quorvantilexis/b|/home/u/b|c.iso\r\n";
    const int32_t twoLength = static_cast<int32_t>(two.size());
    const MountCase cases[] = {
        {"empty", std::u16string(u"\0", 1), 8192, 0, {}},
        {"two lines, the second path holding a bar",
         two + u'\0',
         8192,
         twoLength,
         {{"/run/quorvantilexis/a", "/home/u/a.iso"}, {"/run/quorvantilexis/b", "/home/u/b|c.iso"}}},
        {"a last line without CR LF, nothing cut",
         u"/run/quorvantilexis/a|/a.iso",
         8192,
         28,
         {{"/run/quorvantilexis/a", "/a.iso"}}},
        // A buffer of 65 units holds 64 and a NUL: the second line is cut
        // inside its image path and must not be read as the shorter path
        // "/home", which would name another file.
        {"cut inside the second image path",
         two.substr(0, 64) + u'\0',
         65,
         twoLength,
         {{"/run/quorvantilexis/a", "/home/u/a.iso"}}},
        {"cut inside the second mount point",
         two.substr(0, 39) + u'\0',
         40,
         twoLength,
         {{"/run/quorvantilexis/a", "/home/u/a.iso"}}},
        {"cut between CR and LF", two.substr(0, 36) + u'\0', 37, twoLength, {}},
        {"cut right after a CR LF",
         two.substr(0, 37) + u'\0',
         38,
         twoLength,
         {{"/run/quorvantilexis/a", "/home/u/a.iso"}}},
        {"forged and malformed lines",
         u"ab\r\n|/x.iso\r\nrelative|/x.iso\r\n/no-bar\r\n/m|/a\nb.iso\r\n/m|/tab\t.iso\r\n\r\n/ok|/ok.iso\r\n",
         8192,
         81,
         {{"/ok", "/ok.iso"}}},
        // A mount whose image the engine no longer knows can still be
        // unmounted from the window.
        {"an unknown image path", u"/run/quorvantilexis/a|\r\n", 8192, 24, {{"/run/quorvantilexis/a", ""}}},
        {"a NUL inside the text ends it like a cut",
         std::u16string(u"/a|/a.iso\r\n/b|/b.iso\0/c|/c.iso\r\n", 31),
         8192,
         31,
         {{"/a", "/a.iso"}}},
    };
    for (const MountCase& c : cases) {
        // The vector is exactly as large as the stated capacity, so a read behind it leaves the
        // allocation instead of landing in spare room.
        std::vector<char16_t> buffer(static_cast<std::size_t>(c.capacity), u'\0');
        // Copies the smaller of the text and the buffer; units behind a shorter text stay 0.
        std::copy_n(c.buffer.begin(), std::min<std::size_t>(c.buffer.size(), buffer.size()), buffer.begin());
        const auto images = IsoCore::ParseMountedImages(buffer.data(), c.capacity, c.length);
        // A wrong count ends the test here, because the loop below uses one index for both lists.
        ASSERT_EQ(images.size(), c.images.size()) << c.name;
        for (std::size_t i = 0; i < images.size(); ++i) {
            EXPECT_EQ(images[i].MountPoint, QString::fromUtf8(c.images[i].first)) << c.name;
            EXPECT_EQ(images[i].ImagePath, QString::fromUtf8(c.images[i].second)) << c.name;
        }
    }
}

// Random buffers, capacities and answered lengths: nothing is read past the
// buffer (the vector is exactly its capacity, so the sanitizer would see
// it), and every image returned stands in the written text as a whole line.
TEST(MountedImages, RandomTextsGiveOnlyWholeLinesOfTheirOwn) {
    // Mostly the units the parser gives a meaning to, so that short random texts often form
    // near-valid lines. The last entry is half of a surrogate pair, which must pass through
    // unchanged.
    const char16_t alphabet[] = {u'/', u'a', u'b', u'|', u'\r', u'\n', u'\0', u'\t', 0xD800};
    // A fixed seed: a failing round comes back on the next run.
    std::mt19937 random(20);
    for (int round = 0; round < 5000; ++round) {
        // Room is 1 to 48 units and the answered length 0 to 63, so both whole and cut texts
        // occur.
        const int32_t capacity = 1 + static_cast<int32_t>(random() % 48);
        const int32_t length = static_cast<int32_t>(random() % 64);
        std::vector<char16_t> buffer(static_cast<std::size_t>(capacity));
        // Leaves one unit for the NUL: a length of 30 with a capacity of 10 writes 9 units, while
        // the parser is still told 30.
        const int32_t written = std::min(length, capacity - 1);
        for (int32_t i = 0; i < written; ++i) buffer[i] = alphabet[random() % std::size(alphabet)];
        buffer[written] = u'\0';
        // A random NUL ends the text early, so the expected text is taken only up to the first
        // one.
        const QString text = QString::fromUtf16(buffer.data(), written).section(QChar(u'\0'), 0, 0);
        // True only if neither the capacity nor an inner NUL shortened the text. Only then may a
        // last line without CR LF be returned.
        const bool whole = text.size() == length;
        for (const IsoCore::MountedImage& image : IsoCore::ParseMountedImages(buffer.data(), capacity, length)) {
            // Puts the line together again from both halves; a half that was trimmed or altered
            // would no longer be found in the text.
            const QString line = image.MountPoint + u'|' + image.ImagePath;
            const bool lineStart = text.startsWith(line) || text.contains(QStringLiteral("\r\n") + line);
            const bool ended = text.contains(line + QStringLiteral("\r\n")) || (whole && text.endsWith(line));
            EXPECT_TRUE(lineStart && ended) << text.toStdString() << " gave " << line.toStdString();
        }
    }
}

// A list entry that answers from a script: one count per call, and as many
// records filled as both the count and the room allow.
struct ScriptedList {
    std::vector<int32_t> counts;
    // Also serves as the call counter: its size picks the next scripted count, which is why the
    // count is read before the new capacity is added.
    std::vector<int32_t> capacities;
    int32_t operator()(Native::Node* nodes, int32_t capacity) {
        // A call beyond the script throws std::out_of_range, so a reader that asks too often fails
        // the test.
        const int32_t count = counts.at(capacities.size());
        capacities.push_back(capacity);
        if (count < 0) return count;
        // The counting call may pass no array, hence the null check. Ids start at 100, so a record
        // that was left at zero is told apart from one that was filled.
        for (int32_t i = 0; nodes && i < std::min(count, capacity); ++i) nodes[i].id = 100 + i;
        return count;
    }
};

struct TwoPassCase {
    const char* name;
    std::vector<int32_t> counts;
    std::size_t calls;
    std::size_t kept;
};

// The number kept is the smaller of the two counts: 5 then 3 keeps 3, because the last two records
// were not filled, and 2 then 5 keeps 2, because there was room for no more.
TEST(ReadRecords, CountsFirstThenKeepsOnlyWhatTheSecondCallFilled) {
    const TwoPassCase cases[] = {
        {"empty: one call", {0}, 1, 0},
        {"steady", {5, 5}, 2, 5},
        {"shrank between the calls", {5, 3}, 2, 3},
        {"grew between the calls", {2, 5}, 2, 2},
        {"emptied between the calls", {4, 0}, 2, 0},
        {"more than the old fixed arrays held", {300, 300}, 2, 300},
    };
    for (const TwoPassCase& c : cases) {
        ScriptedList list{c.counts, {}};
        // Passed by reference so that the calls are recorded in this list; a copy would leave its
        // capacities empty here.
        const auto records = IsoCore::ReadRecords<Native::Node>(std::ref(list));
        EXPECT_EQ(list.capacities.size(), c.calls) << c.name;
        EXPECT_EQ(list.capacities.front(), 0) << c.name;
        if (c.calls == 2) {
            // The second call must offer exactly the room that the first one asked for.
            EXPECT_EQ(list.capacities[1], c.counts[0]) << c.name;
        }
        ASSERT_EQ(records.size(), c.kept) << c.name;
        for (std::size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i].id, 100 + static_cast<int32_t>(i));
    }
}

// The first script holds a single count, so going on after -6 would raise std::out_of_range rather
// than CoreException and fail. The second script fails after a good count, when room has already
// been asked for.
TEST(ReadRecords, AFailureOnEitherCallThrows) {
    for (const std::vector<int32_t>& counts : {std::vector<int32_t>{-6}, std::vector<int32_t>{3, -4}}) {
        ScriptedList list{counts, {}};
        EXPECT_THROW(IsoCore::ReadRecords<Native::Node>(std::ref(list)), CoreException);
    }
}

}  // namespace
}  // namespace Quorvantilexis::Core
