// Cue sheets: track modes, parsing, decoding and finding the data file.
#include "engine/core/cue_sheet.h"
#include "engine/core/error.h"
#include "engine/core/image_source.h"

#include "tests/support/cue_writer.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

namespace qvx {
namespace {

namespace fs = std::filesystem;

// Zero means "not a data mode". Case is ignored, but otherwise the whole string must match: a
// trailing blank fails, and so does MODE1/2336, although both of its halves occur in valid modes.
TEST(CueTrackMode, DataModesGiveTheirRawSize) {
    const std::pair<std::u16string, uint32_t> cases[] = {
        {u"MODE1/2048", 2048}, {u"MODE1/2352", 2352}, {u"MODE2/2352", 2352}, {u"MODE2/2336", 2336},
        {u"MODE2/2048", 2048}, {u"mode1/2352", 2352}, {u"Mode2/2336", 2336}, {u"AUDIO", 0},
        {u"CDG", 0},           {u"MODE1/2336", 0},    {u"CDI/2352", 0},      {u"", 0},
        {u"MODE1/2352 ", 0},
    };
    for (const auto& [mode, size] : cases) EXPECT_EQ(cue_track_mode(mode), size) << ::testing::PrintToString(mode);
}

struct ParseCase {
    const char* name;
    std::u16string text;
    std::u16string file_name;
    // Zero when the track's mode is not a known data mode; the file name may still be set then.
    uint32_t raw_sector_size;
    // INDEX 01 in sectors from the start of the track's file, at 75 sectors a second. It may be
    // negative.
    int64_t start_sector;
};

TEST(CueParse, FindsTheFirstDataTrack) {
    // A position is (minutes * 60 + seconds) * 75 + frames, so 01:04:05 is 4500 + 300 + 5 = 4805,
    // and INDEX 00 does not take part. Numbers fill from the left: "02" is two minutes, 9000
    // sectors. The file name is fixed when the TRACK line is met, so a later FILE line does not
    // change it, and a data track ahead of any FILE ends the search with an empty name. An unknown
    // mode only holds its file as a fallback until a known data track appears.
    const ParseCase cases[] = {
        {"quoted name with spaces", u"FILE \"My Game (EU).bin\" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n",
         u"My Game (EU).bin", 2352, 0},
        {"bare name", u"FILE game.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n", u"game.bin", 2352, 0},
        {"bare name with spaces", u"FILE my game.bin BINARY\nTRACK 01 MODE1/2048\n", u"my game.bin", 2048, 0},
        {"bare name, wide gap before the type", u"FILE game.bin    BINARY\nTRACK 01 MODE1/2048\n", u"game.bin", 2048, 0},
        {"bare name without a type", u"FILE game.bin\nTRACK 01 MODE1/2048\n", u"game.bin", 2048, 0},
        {"quote never closed", u"FILE \"game.bin BINARY\nTRACK 01 MODE1/2048\n", u"game.bin BINARY", 2048, 0},
        {"lower-case keywords, name case kept", u"file \"Game.BIN\" binary\n track 01 mode1/2352\n index 01 00:02:00",
         u"Game.BIN", 2352, 150},
        {"audio first, data later in the same file",
         u"FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 00 00:00:00\nINDEX 01 00:00:32\nTRACK 02 MODE1/2352\nINDEX 00 "
         u"01:02:03\nINDEX 01 01:04:05\n",
         u"a.bin", 2352, 4500 + 4 * 75 + 5},
        {"audio in a file of its own",
         u"FILE \"music.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE \"data.bin\" BINARY\nTRACK 02 "
         u"MODE2/2336\nINDEX 01 00:00:00\n",
         u"data.bin", 2336, 0},
        {"an unknown mode leaves the choice open",
         u"FILE \"a.bin\" BINARY\nTRACK 01 CDG\nINDEX 01 00:00:00\nFILE \"b.bin\" BINARY\nTRACK 02 MODE1/2352\nINDEX "
         u"01 00:00:07\n",
         u"b.bin", 2352, 7},
        {"an unknown mode alone names its file", u"FILE \"a.bin\" BINARY\nTRACK 01 CDI/2352\nINDEX 01 00:00:00\n",
         u"a.bin", 0, 0},
        {"only the first data track counts",
         u"FILE \"a.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:10\nTRACK 02 MODE2/2336\nINDEX 01 09:00:00\n",
         u"a.bin", 2352, 10},
        {"track before any file", u"TRACK 01 MODE1/2352\nFILE \"a.bin\" BINARY\nTRACK 02 MODE1/2048\nINDEX 01 00:00:01\n",
         u"", 2352, 0},
        {"no data track", u"FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", u"", 0, 0},
        {"missing numbers count as 0", u"FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 02\n", u"a.bin", 2352, 9000},
        {"two numbers", u"FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:02\n", u"a.bin", 2352, 150},
        {"a blank stops the numbers", u"FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 01 :02:03\n", u"a.bin", 2352,
         4500},
        {"a number too large is held at 32 bits",
         u"FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 99999999999:00:00\n", u"a.bin", 2352,
         int64_t{2147483647} * 4500},
        {"a negative position", u"FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 -1:00:00\n", u"a.bin", 2352, -4500},
        {"tabs and carriage returns around lines",
         u"\t FILE \"a.bin\" BINARY \r\r\n\tTRACK 01 MODE1/2352\t\r\n\t\tINDEX 01 00:00:05 \r\n", u"a.bin", 2352, 5},
        {"a file line ahead of the index", u"FILE a.bin BINARY\nTRACK 01 MODE1/2352\nFILE b.bin BINARY\nINDEX 01 00:00:01\n",
         u"a.bin", 2352, 1},
        {"empty", u"", u"", 0, 0},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        CueDataTrack track = parse_cue_sheet(c.text);
        EXPECT_EQ(track.file_name, c.file_name);
        EXPECT_EQ(track.raw_sector_size, c.raw_sector_size);
        EXPECT_EQ(track.start_sector, c.start_sector);
    }
}

class CueFileTest : public test::TempDirTest {
protected:
    // The language picks the fallback code page as well as the messages, so a leftover setting
    // would change how the next test's sheets are decoded.
    void TearDown() override { set_vietnamese(false); }

    // Takes raw bytes, not text, so a case can hold sequences that are not valid UTF-8. Each call
    // replaces x.cue.
    std::u16string load(const std::string& bytes) {
        test::write_file(tmp / "x.cue", bytes);
        return load_cue_text(tmp.u16("x.cue"));
    }
};

TEST_F(CueFileTest, DecodesUtf8AndFallsBackToTheWindowsCodePage) {
    struct Case {
        const char* name;
        std::string bytes;
        bool vietnamese;
        std::u16string text;
    };
    // A byte-order mark settles on UTF-8, and a bad byte then becomes U+FFFD. Without one, text
    // that is not valid UTF-8 is read whole in the language's code page: 1258 for Vietnamese,
    // otherwise 1252. ED A0 80 would encode the surrogate D800, which UTF-8 forbids, so it turns
    // into three characters. The literals are split because a hex escape would otherwise swallow a
    // following letter such as "b" or "C".
    const Case cases[] = {
        {"utf-8 with a byte-order mark", "\xEF\xBB\xBF" "Caf\xC3\xA9", false, u"Café"},
        {"utf-8 without one", "Caf\xC3\xA9 \xE2\x82\xAC", false, u"Café €"},
        {"byte-order mark before bad utf-8", "\xEF\xBB\xBF" "Caf\xE9", false, u"Caf\uFFFD"},
        {"windows-1252", "Caf\xE9 \x80 \x9F", false, u"Café € Ÿ"},
        {"a byte windows-1252 leaves undefined", "a\x81" "b", false, u"a\u0081b"},
        {"windows-1258 for vietnamese", "\xD0i\xDE" "a \xC3\xE2", true, u"Đĩa Ăâ"},
        {"the same bytes in english", "\xD0i\xDE" "a", false, u"ÐiÞa"},
        {"an encoded surrogate is not utf-8", "\xED\xA0\x80", false, u"\u00ED\u00A0\u20AC"},
        {"empty", "", false, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_vietnamese(c.vietnamese);
        EXPECT_EQ(load(c.bytes), c.text);
    }
}

TEST_F(CueFileTest, FourMebibytesAreTheLimit) {
    // The limit is inclusive: 4194304 bytes still load, and one more is refused.
    EXPECT_EQ(load(std::string(4 * 1024 * 1024, 'x')).size(), 4u * 1024 * 1024);
    try {
        load(std::string(4 * 1024 * 1024 + 1, 'x'));
        // Reached only if the load did not throw.
        ADD_FAILURE() << "loaded";
    } catch (const Error& e) {
        EXPECT_EQ(e.code, -5);
        EXPECT_EQ(e.message, u"Cue sheet is too large.");
    }
}

struct FindCase {
    const char* name;
    std::function<void(const fs::path&)> make;  // writes the cue sheet as "disc.cue" and its files
    std::string found;                          // expected data file, relative to the folder
    // Set for a sheet whose bytes need windows-1258; the loop applies it before the sheet is
    // opened.
    bool vietnamese = false;
};

TEST_F(CueFileTest, FindsTheDataFile) {
    // Four bytes are enough, as these cases look only at which file is found, not at what it
    // holds.
    auto data = [](const fs::path& p) { test::write_file(p, std::string("data")); };
    // Together the cases fix the order of the search: the exact name, then the same name in
    // another case, then the .bin that shares the sheet's stem, itself matched in any case. A
    // candidate that is not a regular file is passed over and the search goes on.
    const FindCase cases[] = {
        {"beside the cue sheet",
         [&](const fs::path& d) {
             data(d / "game.bin");
             test::write_single_track_cue(d / "disc.cue", "game.bin");
         },
         "game.bin"},
        {"backslashes are folder separators",
         [&](const fs::path& d) {
             fs::create_directories(d / "sub" / "deep");
             // Written with backslashes in the sheet, which are ordinary file-name characters on
             // this system unless they are converted.
             data(d / "sub" / "deep" / "game.bin");
             test::write_single_track_cue(d / "disc.cue", "sub\\deep\\game.bin");
         },
         "sub/deep/game.bin"},
        {"a name that differs only in case",
         [&](const fs::path& d) {
             data(d / "game.bin");
             test::write_single_track_cue(d / "disc.cue", "GAME.BIN");
         },
         "game.bin"},
        {"the exact name wins over one in another case",
         [&](const fs::path& d) {
             // Two separate files, which needs a file system that tells case apart.
             data(d / "game.bin");
             data(d / "GAME.BIN");
             test::write_single_track_cue(d / "disc.cue", "GAME.BIN");
         },
         "GAME.BIN"},
        {"the .bin beside the cue sheet stands in for a missing file",
         [&](const fs::path& d) {
             data(d / "disc.bin");
             test::write_single_track_cue(d / "disc.cue", "renamed.bin");
         },
         "disc.bin"},
        {"the stand-in in another case",
         [&](const fs::path& d) {
             data(d / "DISC.BIN");
             test::write_single_track_cue(d / "disc.cue", "renamed.bin");
         },
         "DISC.BIN"},
        {"a fifo is not a data file",
         [&](const fs::path& d) {
             // Opening a fifo for reading would wait for a writer, so it has to be ruled out by
             // its type. ASSERT_EQ leaves only this lambda, which it can do because the lambda
             // returns void.
             ASSERT_EQ(mkfifo((d / "game.bin").c_str(), 0600), 0);
             data(d / "disc.bin");
             test::write_single_track_cue(d / "disc.cue", "game.bin");
         },
         "disc.bin"},
        {"a folder is not a data file",
         [&](const fs::path& d) {
             fs::create_directory(d / "game.bin");
             data(d / "disc.bin");
             test::write_single_track_cue(d / "disc.cue", "game.bin");
         },
         "disc.bin"},
        {"a name relative to a parent folder",
         [&](const fs::path& d) {
             fs::create_directories(d / "cue");
             data(d / "game.bin");
             // The sheet sits one folder down, so the name is resolved from the sheet's folder and
             // not from the case's.
             test::write_single_track_cue(d / "cue" / "disc.cue", "..\\game.bin");
         },
         "game.bin"},
        {"an accented name in utf-8 with a byte-order mark",
         [&](const fs::path& d) {
             data(d / "Café Ü.bin");
             // The last argument asks for the byte-order mark; the next case leaves it out.
             test::write_cue_sheet(d / "disc.cue", {{"Café Ü.bin", true, "BINARY", {{"MODE1/2352"}}}}, {true});
         },
         "Café Ü.bin"},
        {"the same name in utf-8 without one",
         [&](const fs::path& d) {
             data(d / "Café Ü.bin");
             test::write_cue_sheet(d / "disc.cue", {{"Café Ü.bin", true, "BINARY", {{"MODE1/2352"}}}});
         },
         "Café Ü.bin"},
        {"the same name in windows-1252",
         [&](const fs::path& d) {
             data(d / "Café Ü.bin");
             // The name on disk stays UTF-8 while the sheet holds it in windows-1252, so the file
             // is found only if the sheet is decoded correctly.
             test::write_cue_sheet(d / "disc.cue",
                                   {{test::utf8_to_cp1252("Café Ü.bin"), true, "BINARY", {{"MODE1/2352"}}}});
         },
         "Café Ü.bin"},
        {"a vietnamese name in windows-1258",
         [&](const fs::path& d) {
             data(d / "Đĩa.bin");
             // In windows-1258, D0 is Đ and DE is a combining tilde that joins the i before it. In
             // windows-1252 the same bytes would give a name that is not on disk.
             test::write_cue_sheet(d / "disc.cue", {{"\xD0i\xDE" "a.bin", true, "BINARY", {{"MODE1/2352"}}}});
         },
         "Đĩa.bin", true},
    };
    for (const FindCase& c : cases) {
        SCOPED_TRACE(c.name);
        set_vietnamese(c.vietnamese);
        const fs::path dir = tmp / c.name;
        fs::create_directories(dir);
        c.make(dir);
        // One case puts its sheet in "cue" and none at the top, so the location is found by
        // looking.
        const fs::path cue = fs::exists(dir / "disc.cue") ? dir / "disc.cue" : dir / "cue" / "disc.cue";
        try {
            CueImage image = open_cue_sheet(test::u16(cue));
            EXPECT_EQ(image.data_path, test::u16(dir / c.found));
            // The data track of each of these sheets starts at the beginning of its file.
            EXPECT_EQ(image.start_hint, 0);
        } catch (const Error& e) {
            // Caught here so that one case that finds nothing does not end the loop.
            ADD_FAILURE() << ::testing::PrintToString(e.message);
        }
    }
}

// The sheet is in a different folder from the data, so joining its folder to the name would miss
// the file.
TEST_F(CueFileTest, AnAbsoluteNameIsTakenAsItIs) {
    fs::create_directories(tmp / "elsewhere");
    test::write_file(tmp / "elsewhere" / "game.bin", std::string("data"));
    fs::create_directories(tmp / "cue");
    test::write_single_track_cue(tmp / "cue" / "disc.cue", (tmp / "elsewhere" / "game.bin").string());
    EXPECT_EQ(open_cue_sheet(tmp.u16("cue/disc.cue")).data_path, tmp.u16("elsewhere/game.bin"));
}

TEST_F(CueFileTest, TheStartHintIsTheIndexTimesTheRawSize) {
    test::write_file(tmp / "a.bin", std::string("data"));
    struct Case {
        std::string mode;
        std::string index;
        int64_t hint;
    };
    // The hint is in bytes: 00:02:00 is 150 sectors, and 150 * 2352 = 352800; two sectors of 2336
    // give 4672. A negative index keeps its sign. The data file has only four bytes, so the hint
    // is not checked against its size here.
    const Case cases[] = {{"MODE1/2352", "00:02:00", 352800}, {"MODE2/2336", "00:00:02", 4672},
                          {"MODE1/2048", "01:00:00", 4500 * 2048}, {"MODE1/2352", "-1:00:00", -4500 * 2352}};
    for (const Case& c : cases) {
        test::write_cue_sheet(tmp / "a.cue", {{"a.bin", true, "BINARY", {{c.mode, c.index}}}});
        EXPECT_EQ(open_cue_sheet(tmp.u16("a.cue")).start_hint, c.hint) << c.mode << " " << c.index;
    }
}

TEST_F(CueFileTest, TheMissingFileIsNamedAsResolved) {
    test::write_single_track_cue(tmp / "a.cue", "sub\\gone.bin");
    for (bool vietnamese : {false, true}) {
        set_vietnamese(vietnamese);
        try {
            open_cue_sheet(tmp.u16("a.cue"));
            ADD_FAILURE() << "found";
        } catch (const Error& e) {
            EXPECT_EQ(e.code, -6);
            // The path reported is the one looked for, joined to the sheet's folder with its
            // backslash turned into a slash, and not the text of the sheet.
            EXPECT_EQ(e.message, std::u16string(vietnamese ? u"Không tìm thấy tệp dữ liệu mà tệp CUE tham chiếu: "
                                                           : u"Data file referenced by the cue sheet was not found: ") +
                                     tmp.u16("sub/gone.bin"));
        }
    }
}

}  // namespace
}  // namespace qvx
