// Converting every container to a plain ISO and to BIN with its cue sheet.
#include "engine/core/convert_image.h"

#include "engine/core/error.h"
#include "engine/core/image_source.h"

#include "tests/support/catch_error.h"
#include "tests/support/container_images.h"
#include "tests/support/cue_writer.h"
#include "tests/support/iso_maker.h"
#include "tests/support/log_capture.h"
#include "tests/support/peer_tools.h"
#include "tests/support/print_u16.h"
#include "tests/support/progress_recorder.h"
#include "tests/support/raw_image.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <map>

#include <sys/resource.h>

namespace qvx {
namespace {

using test::SectorKind;
namespace fs = std::filesystem;

// Held as size_t, so products such as 9 * kMiB and the differences taken from them are computed
// unsigned.
constexpr size_t kMiB = 1u << 20;

// Wraps 2048-byte user sectors into the given raw layout, so a converter has to strip the extra
// bytes to get the plain image back. The prefix is a count of zero bytes placed ahead of the first
// sector: 150 * 2352 = 352800 bytes stand for 150 raw sectors of pregap.
std::vector<uint8_t> raw(const std::vector<uint8_t>& plain, SectorKind kind, size_t prefix = 0) {
    test::RawOptions options;
    options.kind = kind;
    options.prefix.assign(prefix, 0);
    return test::wrap_plain_image(plain, options);
}

// Returns the bare name, not the path, so a fixture can write its file and name it for opening in
// one expression.
std::string put(const fs::path& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
    test::write_file(dir / name, bytes);
    return name;
}

// Writes the fixture of a plain image into the folder; returns the name to open.
using MakeImage = std::function<std::string(const fs::path&, const std::vector<uint8_t>&)>;

// The name also becomes a folder name and the stem of an output file in the tests, so it has to be
// unique in the list and free of path separators.
struct Container {
    const char* name;
    MakeImage make;
};

// The list is a function-local static: it is built on the first call and shared by reference
// afterwards. The makers hold no state, so each test can run them again in its own folders.
const std::vector<Container>& containers() {
    using P = const std::vector<uint8_t>&;
    using D = const fs::path&;
    static const std::vector<Container> list = {
        {"plain iso", [](D d, P p) { return put(d, "plain.iso", p); }},
        {"raw mode 1 iso", [](D d, P p) { return put(d, "raw.iso", raw(p, SectorKind::Mode1_2352)); }},
        {"bin of mode 2", [](D d, P p) { return put(d, "m2.bin", raw(p, SectorKind::Mode2Form1_2352)); }},
        {"bin of 2336", [](D d, P p) { return put(d, "a.bin", raw(p, SectorKind::Mode2Form1_2336)); }},
        {"img of 2448", [](D d, P p) { return put(d, "a.img", raw(p, SectorKind::Mode1_2448)); }},
        {"bin with a pregap", [](D d, P p) { return put(d, "gap.bin", raw(p, SectorKind::Mode1_2352, 150 * 2352)); }},
        {"iso behind a header",
         [](D d, P p) {
             // The 4096 filler bytes move the image by two whole 2048-byte sectors. They are not
             // zeros, so output that kept them would differ from the plain image at its first
             // byte.
             std::vector<uint8_t> bytes(4096, 0xEE);
             bytes.insert(bytes.end(), p.begin(), p.end());
             return put(d, "h.iso", bytes);
         }},
        {"bin and cue",
         [](D d, P p) {
             // The sheet refers to the BIN by name, so both go in the same folder. The sheet's
             // name is returned, which makes the engine find the data through it.
             put(d, "game.bin", raw(p, SectorKind::Mode1_2352));
             test::write_single_track_cue(d / "game.cue", "game.bin");
             return std::string("game.cue");
         }},
        {"bin and cue, audio track first",
         [](D d, P p) {
             // The audio part must be as long as the sheet says: INDEX 00:02:00 is 2 * 75 = 150
             // sectors, and 150 * 2352 = 352800 bytes precede the data track. Changing one number
             // without the other would point the second track into the wrong place.
             std::vector<uint8_t> bytes = test::pattern_bytes(150 * 2352, 5);
             std::vector<uint8_t> data = raw(p, SectorKind::Mode1_2352);
             bytes.insert(bytes.end(), data.begin(), data.end());
             put(d, "mixed.bin", bytes);
             test::write_cue_sheet(d / "mixed.cue",
                                   {{"mixed.bin", true, "BINARY", {{"AUDIO", "00:00:00"}, {"MODE1/2352", "00:02:00"}}}});
             return std::string("mixed.cue");
         }},
        {"nrg",
         [](D d, P p) {
             test::make_nrg_image(p, d / "disc.nrg");
             return std::string("disc.nrg");
         }},
        {"nrg of raw sectors",
         [](D d, P p) {
             // Same container as the case above, but its sectors carry 2352 bytes, so the user
             // data has to be cut out of each one.
             test::make_nrg_image(p, d / "disc.nrg", true, SectorKind::Mode1_2352);
             return std::string("disc.nrg");
         }},
        {"mdf and mds",
         [](D d, P p) {
             // The helper is given the data file's path, while the test opens the descriptor,
             // disc.mds.
             test::make_mdf_image(p, d / "disc.mdf", SectorKind::Mode1_2448);
             return std::string("disc.mds");
         }},
        {"ccd and img",
         [](D d, P p) {
             test::make_ccd_image(p, d / "disc.ccd");
             return std::string("disc.ccd");
         }},
    };
    return list;
}

// Names and contents of every file in a folder, to show that nothing was
// created, truncated or written.
std::map<std::string, std::vector<uint8_t>> snapshot(const fs::path& dir) {
    // The map is keyed by name, so two snapshots compare equal whatever order the directory
    // iterator gives. Only the folder itself is listed, not its subfolders.
    std::map<std::string, std::vector<uint8_t>> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        // Links are tested first because is_directory follows them. Recording the target's text
        // instead of the target's contents shows whether a link is still a link and still points
        // to the same place.
        if (entry.is_symlink()) {
            std::string target = fs::read_symlink(entry.path()).string();
            files[name] = std::vector<uint8_t>(target.begin(), target.end());
        } else if (!entry.is_directory()) {
            files[name] = test::read_file(entry.path());
        }
    }
    return files;
}

// The sheet is compared byte for byte, so the indents, the CRLF after each line and the closing
// CRLF all count. The mode is MODE1/2048 whatever the source was, because the BIN holds user data
// only.
std::string cue_text_for(const std::string& bin_name) {
    return "FILE \"" + bin_name + "\" BINARY\r\n  TRACK 01 MODE1/2048\r\n    INDEX 01 00:00:00\r\n";
}

// Shared ground for the conversion tests: a temporary folder, the plain image that a correct
// conversion gives back, and wrappers that either turn an engine error into a test failure or hand
// it over for checking.
class ConvertImage : public test::TempDirTest {
protected:
    void SetUp() override {
        QVX_REQUIRE_TOOL("xorriso");
        QVX_REQUIRE_TOOL("genisoimage");
        QVX_REQUIRE_TOOL("mkudffs");
        // Borrowed from the shared samples, not copied, and const, so a test cannot change what
        // later tests compare against.
        plain = &test::sample_images().iso;
    }
    // The language outlives a single test. Resetting it here also covers a test that left early
    // through an ASSERT while Vietnamese was on.
    void TearDown() override { set_vietnamese(false); }

    // A failure becomes the test's, with the engine's message.
    void convert(const fs::path& source, const fs::path& destination, int32_t format) {
        // ADD_FAILURE does not stop the test, so a loop over cases goes on to the next one after a
        // failed conversion. The message is UTF-16, which is why it goes through PrintToString.
        try {
            convert_raising(source, destination, format);
        } catch (const Error& e) {
            ADD_FAILURE() << "conversion failed: " << e.code << " " << ::testing::PrintToString(e.message);
        }
    }
    void convert_raising(const fs::path& source, const fs::path& destination, int32_t format) {
        Progress p{};
        convert_image(test::u16(source), test::u16(destination), format, p);
    }
    // For conversions that are expected to fail: the caller gets the Error and checks its code and
    // message itself.
    Error error_of(const fs::path& source, const fs::path& destination, int32_t format) {
        return test::catch_error([&] { convert_raising(source, destination, format); });
    }

    const std::vector<uint8_t>* plain = nullptr;
};

// The outputs go to a folder apart from the sources. That lets the snapshot of a source folder be
// compared exactly, and lets the file count in "out" show that one file was made per container.
TEST_F(ConvertImage, EveryContainerToIsoGivesThePlainImage) {
    fs::create_directories(tmp / "out");
    for (const Container& c : containers()) {
        SCOPED_TRACE(c.name);
        const fs::path dir = tmp / c.name;
        fs::create_directories(dir);
        const std::string opened = c.make(dir, *plain);
        // Taken once the fixture is complete and before the conversion, so a difference afterwards
        // comes from the conversion.
        auto before = snapshot(dir);

        convert(dir / opened, tmp / "out" / (std::string(c.name) + ".iso"), kConvertToIso);

        // Compared inside EXPECT_TRUE so that a mismatch does not print two whole images.
        EXPECT_TRUE(test::read_file(tmp / "out" / (std::string(c.name) + ".iso")) == *plain)
            << "the ISO differs from the plain image";
        EXPECT_EQ(snapshot(dir), before) << "the source changed";
    }
    // Only the ISO files were made: no cue sheet beside any of them.
    EXPECT_EQ(snapshot(tmp / "out").size(), containers().size());
}

// Here the output lands beside the source, under a stem no fixture uses, so the conversion has to
// accept a shared folder as long as the files themselves differ.
TEST_F(ConvertImage, BinAndCueSheetFromEveryContainer) {
    for (const Container& c : containers()) {
        SCOPED_TRACE(c.name);
        const fs::path dir = tmp / c.name;
        fs::create_directories(dir);
        const std::string opened = c.make(dir, *plain);

        convert(dir / opened, tmp / c.name / "converted.cue", kConvertToBinCue);

        EXPECT_TRUE(test::read_file(dir / "converted.bin") == *plain) << "the BIN differs from the plain image";
        std::vector<uint8_t> cue = test::read_file(dir / "converted.cue");
        EXPECT_EQ(std::string(cue.begin(), cue.end()), cue_text_for("converted.bin"));
    }
}

// The destination's extension decides the two names, compared without
// regard to case; the sheet names the BIN without its folder.
TEST_F(ConvertImage, BinAndCueNamesFromTheDestination) {
    struct Case {
        std::string destination, bin, cue;
    };
    // A .cue or .bin ending is taken off before the other name is formed, and an added extension
    // is lower case: DISC.CUE gives DISC.bin and DISC.cue. A destination ending in .bin keeps its
    // spelling for the BIN, so Disc.BIN stays and only Disc.cue is derived. Other endings count as
    // part of the name: disc.iso gives disc.iso.bin and disc.iso.cue.
    const Case cases[] = {
        {"out.cue", "out.bin", "out.cue"},  {"out.bin", "out.bin", "out.cue"},
        {"backup", "backup.bin", "backup.cue"}, {"DISC.CUE", "DISC.bin", "DISC.cue"},
        {"Disc.BIN", "Disc.BIN", "Disc.cue"}, {"disc.iso", "disc.iso.bin", "disc.iso.cue"},
        {"tên đĩa.cue", "tên đĩa.bin", "tên đĩa.cue"},
    };
    test::write_file(tmp / "src.iso", *plain);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.destination);
        // One folder per case, so the count of two below covers this conversion's files alone.
        const fs::path dir = tmp / ("to " + c.destination);
        fs::create_directories(dir);
        convert(tmp / "src.iso", dir / c.destination, kConvertToBinCue);

        auto files = snapshot(dir);
        // Checked before the lookups because operator[] adds an empty entry for a name that is
        // absent. A wrongly named file then shows up as a content mismatch below.
        ASSERT_EQ(files.size(), 2u);
        EXPECT_TRUE(files[c.bin] == *plain);
        EXPECT_EQ(std::string(files[c.cue].begin(), files[c.cue].end()), cue_text_for(c.bin));
    }
}

// Our reader and a peer take the pair back as the plain image.
TEST_F(ConvertImage, BinAndCueReadBack) {
    QVX_REQUIRE_TOOL("isoinfo");
    test::write_file(tmp / "disc.bin", raw(*plain, SectorKind::Mode1_2352));
    test::write_single_track_cue(tmp / "disc.cue", "disc.bin");
    fs::create_directories(tmp / "out");
    convert(tmp / "disc.cue", tmp / "out" / "copy.cue", kConvertToBinCue);

    // Opened through the sheet, so this also checks that the written sheet leads to the BIN:
    // data_path must be copy.bin although copy.cue was opened.
    std::unique_ptr<ImageSource> back = ImageSource::open(test::u16(tmp / "out" / "copy.cue"));
    EXPECT_EQ(back->format, u"BIN/CUE");
    EXPECT_EQ(back->data_path, test::u16(tmp / "out" / "copy.bin"));
    EXPECT_EQ(back->raw_sector_size, 2048u);
    EXPECT_EQ(back->sector_count, static_cast<int64_t>(plain->size() / 2048));
    std::vector<uint8_t> user(plain->size());
    back->read_at(0, user.data(), user.size());
    EXPECT_TRUE(user == *plain);

    // isoinfo is given the BIN itself, which works because a BIN of 2048-byte sectors is laid out
    // like an ISO. With -R it prints the Rock Ridge names, so the lower-case path can be searched
    // for in the -f listing.
    test::ToolRun listing = test::run_tool("isoinfo", {"-R", "-f", "-i", (tmp / "out" / "copy.bin").string()});
    EXPECT_EQ(listing.exit_code, 0) << listing.output;
    EXPECT_NE(listing.output.find("/docs/deep/large.bin"), std::string::npos) << listing.output;
}

// bchunk's ISO of the same raw BIN/CUE is the reference for the data track.
TEST_F(ConvertImage, RawBinCueToIsoMatchesBchunk) {
    QVX_REQUIRE_TOOL("bchunk");
    // The kind shapes the BIN and the mode is what the sheet claims about it. The two must
    // describe the same layout, or bchunk would cut the sectors at the wrong offsets.
    struct Case {
        const char* name;
        SectorKind kind;
        const char* mode;
    };
    const Case cases[] = {{"mode1", SectorKind::Mode1_2352, "MODE1/2352"},
                          {"mode2", SectorKind::Mode2Form1_2352, "MODE2/2352"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = tmp / c.name;
        fs::create_directories(dir);
        test::write_file(dir / "game.bin", raw(*plain, c.kind));
        test::write_single_track_cue(dir / "game.cue", "game.bin", c.mode);
        // bchunk takes the BIN, the sheet and a base name, to which it adds the two-digit track
        // number and an extension. Base name "peer" therefore gives peer01.iso.
        test::ToolRun run = test::run_tool(
            "bchunk", {(dir / "game.bin").string(), (dir / "game.cue").string(), (dir / "peer").string()});
        ASSERT_EQ(run.exit_code, 0) << run.output;

        convert(dir / "game.cue", dir / "ours.iso", kConvertToIso);
        std::vector<uint8_t> ours = test::read_file(dir / "ours.iso");
        EXPECT_TRUE(ours == test::read_file(dir / "peer01.iso")) << "differs from bchunk's ISO";
        // Agreement with the peer alone would not show that the result is right, so it is also
        // held against the image the fixture was made from.
        EXPECT_TRUE(ours == *plain);
    }
}

// An existing output and cue sheet are replaced whole, not overwritten in
// part: a longer old file must not leave its tail behind.
TEST_F(ConvertImage, ExistingOutputsAreReplaced) {
    test::write_file(tmp / "src.iso", *plain);
    // Five sectors (10240 bytes) longer than the new BIN. The 500-byte sheet below is likewise
    // longer than the 69 bytes that replace it, so leftovers of either file would show.
    test::write_file(tmp / "old.bin", test::pattern_bytes(plain->size() + 5 * 2048, 4));
    test::write_file(tmp / "old.cue", std::string(500, 'x'));
    convert(tmp / "src.iso", tmp / "old", kConvertToBinCue);
    EXPECT_TRUE(test::read_file(tmp / "old.bin") == *plain);
    std::vector<uint8_t> cue = test::read_file(tmp / "old.cue");
    EXPECT_EQ(std::string(cue.begin(), cue.end()), cue_text_for("old.bin"));
}

// The source images of the same-file cases.
enum class Source { Iso, RawBin, CueAndGameBin, CueAndTrack01, MdsAndMdf, CcdAndImg };

// Writes the source into the folder; returns the name to open.
std::string make_source(const fs::path& d, const std::vector<uint8_t>& p, Source source) {
    // Each source has its own folder, so the names can repeat between cases. The destinations in
    // kSameFileCases depend on the names chosen here.
    switch (source) {
        case Source::Iso:
            return put(d, "a.iso", p);
        case Source::RawBin:
            return put(d, "a.bin", raw(p, SectorKind::Mode1_2352));
        case Source::CueAndGameBin:
        case Source::CueAndTrack01: {
            // With game.bin, the data file and the sheet share a stem. With track01.bin they do
            // not, which leaves game.bin free as a new BIN while its sheet, game.cue, would still
            // be the source's.
            const std::string bin = source == Source::CueAndGameBin ? "game.bin" : "track01.bin";
            put(d, bin, raw(p, SectorKind::Mode1_2352));
            test::write_single_track_cue(d / "game.cue", bin);
            return "game.cue";
        }
        case Source::MdsAndMdf:
            test::make_mdf_image(p, d / "disc.mdf");
            return "disc.mds";
        case Source::CcdAndImg:
            test::make_ccd_image(p, d / "disc.ccd");
            return "disc.ccd";
    }
    // Not reached for the listed sources; it gives the function a return value on the path after
    // the switch.
    return {};
}

// Both kinds give a file a second name, but a hard link shares the file itself while a symbolic
// link only holds a path to it.
enum class Link { None, Hard, Symbolic };

// One conversion that would write over a file it reads. The source is opened by its own name, and
// the collision comes from the destination, directly or through a link.
struct SameFile {
    const char* name;
    Source source;
    Link link;           // made from link_name to link_target before converting
    const char* link_target;
    const char* link_name;
    // Relative to the case's folder, and for BIN/CUE only the start of the name derivation: "copy"
    // stands for copy.bin and copy.cue, either of which may be the clash.
    const char* destination;
    int32_t format;
};

// Names alone do not settle these cases. "copy" becomes copy.bin and copy.cue, and copy.cue is a
// hard link to the source's game.cue, so only the identity of the files reveals the clash. For an
// ISO the destination is used as written, even when it ends in .bin or .cue. A container counts as
// its descriptor and its data file, so writing to either is refused.
const SameFile kSameFileCases[] = {
    {"iso onto itself", Source::Iso, Link::None, "", "", "a.iso", kConvertToIso},
    {"raw bin onto itself", Source::RawBin, Link::None, "", "", "a.bin", kConvertToBinCue},
    {"iso onto itself spelled otherwise", Source::Iso, Link::None, "", "", "sub/../a.iso", kConvertToIso},
    {"cue onto its bin", Source::CueAndGameBin, Link::None, "", "", "game.bin", kConvertToBinCue},
    {"cue onto itself", Source::CueAndGameBin, Link::None, "", "", "game.cue", kConvertToBinCue},
    {"cue onto its bin as an iso", Source::CueAndGameBin, Link::None, "", "", "game.bin", kConvertToIso},
    {"cue onto itself as an iso", Source::CueAndGameBin, Link::None, "", "", "game.cue", kConvertToIso},
    // The new BIN is a new file; its cue sheet would be the source's.
    {"new bin whose cue sheet is the source's", Source::CueAndTrack01, Link::None, "", "", "game.bin",
     kConvertToBinCue},
    {"hard link to the data file", Source::CueAndTrack01, Link::Hard, "track01.bin", "linked.iso", "linked.iso",
     kConvertToIso},
    {"symbolic link to the data file", Source::CueAndTrack01, Link::Symbolic, "track01.bin", "pointer.bin",
     "pointer.bin", kConvertToBinCue},
    {"symbolic link to the cue sheet as the new cue sheet", Source::CueAndTrack01, Link::Symbolic, "game.cue",
     "copy.cue", "copy.bin", kConvertToBinCue},
    {"hard link to the cue sheet as the new cue sheet", Source::CueAndTrack01, Link::Hard, "game.cue", "copy.cue",
     "copy", kConvertToBinCue},
    {"mds onto its mdf", Source::MdsAndMdf, Link::None, "", "", "disc.mdf", kConvertToIso},
    {"ccd onto its img", Source::CcdAndImg, Link::None, "", "", "disc.img", kConvertToIso},
};

// Refused before anything is created: the source stays whole and no file
// appears.
TEST_F(ConvertImage, OntoItsOwnFilesIsRefused) {
    for (const SameFile& c : kSameFileCases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = tmp / c.name;
        // The folder must exist for "sub/../a.iso" to resolve, since the system looks up each
        // component on the way.
        fs::create_directories(dir / "sub");
        const std::string source = make_source(dir, *plain, c.source);
        // The hard link needs a target path that resolves now. The symbolic link below stores its
        // text as given, and a bare name is looked up in the link's own folder.
        if (c.link == Link::Hard) fs::create_hard_link(dir / c.link_target, dir / c.link_name);
        if (c.link == Link::Symbolic) fs::create_symlink(c.link_target, dir / c.link_name);
        const std::string destination = c.destination;
        auto before = snapshot(dir);
        // Both languages run in the same folder. The second round works on the source the first
        // one refused to touch, and one snapshot comparison covers both.
        for (bool vietnamese : {false, true}) {
            set_vietnamese(vietnamese);
            Error e = error_of(dir / source, dir / destination, c.format);
            EXPECT_EQ(e.code, -3);
            EXPECT_EQ(e.message, vietnamese ? u"Nguồn và đích là cùng một tệp."
                                            : u"Source and destination are the same file.");
        }
        set_vietnamese(false);
        EXPECT_EQ(snapshot(dir), before);
    }
}

// Another file named like a source file, in another folder or another
// case, is not the source.
TEST_F(ConvertImage, NamesLikeTheSourceElsewhereAreNotRefused) {
    test::write_file(tmp / "game.bin", raw(*plain, SectorKind::Mode1_2352));
    test::write_single_track_cue(tmp / "game.cue", "game.bin");
    fs::create_directories(tmp / "other");
    convert(tmp / "game.cue", tmp / "other" / "game.cue", kConvertToBinCue);
    // Creates GAME.BIN and GAME.cue beside game.bin and game.cue. The case needs a file system
    // that tells upper from lower case, as a folding one would make these the same files.
    convert(tmp / "game.cue", tmp / "GAME.BIN", kConvertToBinCue);
    EXPECT_TRUE(test::read_file(tmp / "other" / "game.bin") == *plain);
    EXPECT_TRUE(test::read_file(tmp / "GAME.BIN") == *plain);
    // The source pair still reads as before.
    EXPECT_TRUE(test::read_file(tmp / "game.bin") == raw(*plain, SectorKind::Mode1_2352));
}

// The sheet quotes the name and has no way to escape a quote in it.
TEST_F(ConvertImage, BinNameWithDoubleQuoteIsRefused) {
    test::write_file(tmp / "src.iso", *plain);
    // A folder that starts empty, so an empty snapshot afterwards shows that the refusal came
    // before the BIN was created.
    const fs::path dir = tmp / "out";
    fs::create_directories(dir);
    for (bool vietnamese : {false, true}) {
        set_vietnamese(vietnamese);
        Error e = error_of(tmp / "src.iso", dir / "say \"hi\".cue", kConvertToBinCue);
        EXPECT_EQ(e.code, -3);
        EXPECT_EQ(e.message, vietnamese ? u"Không ghi được tên tệp vào tệp CUE: tên có chứa dấu ngoặc kép (\")."
                                        : u"The file name cannot be written into a cue sheet: it contains a double "
                                          u"quote (\").");
    }
    set_vietnamese(false);
    EXPECT_TRUE(snapshot(dir).empty());
    // A quote in a folder name or in an ISO's name needs no sheet entry.
    fs::create_directories(tmp / "a \"q\" folder");
    // The sheet stores the BIN's name without its folder, so this quote does not reach it. The ISO
    // below has a quote in its own name but no sheet at all.
    convert(tmp / "src.iso", tmp / "a \"q\" folder" / "x.cue", kConvertToBinCue);
    EXPECT_TRUE(test::read_file(tmp / "a \"q\" folder" / "x.bin") == *plain);
    convert(tmp / "src.iso", dir / "say \"hi\".iso", kConvertToIso);
    EXPECT_TRUE(test::read_file(dir / "say \"hi\".iso") == *plain);
}

// The opening errors come out of the conversion with their own codes: -6 for a missing file, -5
// for a file that is not recognised as an image. No output exists after either, so the source has
// to be opened before the destination is created.
TEST_F(ConvertImage, SourceErrorsPassThrough) {
    Error e = error_of(tmp / "missing.iso", tmp / "out.iso", kConvertToIso);
    EXPECT_EQ(e.code, -6);
    test::write_file(tmp / "noise.iso", test::pattern_bytes(100000, 8));
    e = error_of(tmp / "noise.iso", tmp / "out.iso", kConvertToIso);
    EXPECT_EQ(e.code, -5);
    EXPECT_FALSE(fs::exists(tmp / "out.iso"));
}

// A plain image of several 4 MiB pieces and a short last one, wrapped raw.
class ConvertLarge : public ConvertImage {
protected:
    void SetUp() override {
        ConvertImage::SetUp();
        // A skip raised in the base SetUp returns only from that function. Without this check the
        // code below would go on and could dereference a null plain.
        if (IsSkipped()) return;
        large = *plain;
        // Fills the image up to 9 MiB + 3 * 2048 = 9443328 bytes, which copy as pieces of 4 MiB, 4
        // MiB and 1 MiB + 6144 bytes. The sample must be smaller than that total, because the
        // subtraction is unsigned and would wrap.
        std::vector<uint8_t> tail = test::pattern_bytes(9 * kMiB + 3 * 2048 - plain->size(), 11);
        large.insert(large.end(), tail.begin(), tail.end());
        // 4611 sectors of 2352 bytes. The progress totals in the tests count the 2048 user bytes
        // of each sector, not this file's size.
        test::write_file(tmp / "big.bin", raw(large, SectorKind::Mode1_2352));
        test::write_single_track_cue(tmp / "big.cue", "big.bin");
    }
    std::vector<uint8_t> large;
};

TEST_F(ConvertLarge, ProgressGoesPieceByPieceInBothLanguages) {
    for (bool vietnamese : {false, true}) {
        SCOPED_TRACE(vietnamese);
        set_vietnamese(vietnamese);
        test::RunningClock clock;
        test::LogCapture log;
        test::Recorder rec;
        Progress p = rec.progress();
        // The second language converts over the out.bin and out.cue left by the first.
        convert_image(tmp.u16("big.cue"), tmp.u16("out"), kConvertToBinCue, p);

        // Names the BIN that is derived from the destination "out", not the destination as typed.
        const std::u16string status = vietnamese ? u"Đang chuyển đổi sang out.bin..." : u"Converting to out.bin...";
        const auto size = static_cast<int64_t>(large.size());
        // Fatal on failure, since front() below needs at least one call.
        ASSERT_GE(rec.calls.size(), 2u);
        EXPECT_EQ(rec.calls.front().text, status);
        EXPECT_EQ(rec.calls.front().total, size);
        EXPECT_EQ(rec.calls.front().done, 0);
        EXPECT_TRUE(log.contains(status));
        std::vector<int64_t> dones;
        // The first call alone carries the status text; the ones after it report byte counts with
        // an empty text.
        for (size_t i = 1; i < rec.calls.size(); ++i) {
            EXPECT_EQ(rec.calls[i].total, size);
            EXPECT_TRUE(rec.calls[i].text.empty());
            dones.push_back(rec.calls[i].done);
        }
        // Three pieces, then the forced final report.
        EXPECT_EQ(dones, (std::vector<int64_t>{4 * kMiB, 8 * kMiB, size, size}));
        EXPECT_TRUE(test::read_file(tmp / "out.bin") == large);
    }
}

// A cancelled conversion leaves what it wrote, closed, and no cue sheet.
TEST_F(ConvertLarge, CancellationLeavesThePartialDataAndNoCueSheet) {
    struct Case {
        const char* when;
        // Called for each progress report; a nonzero result asks for cancellation.
        std::function<int32_t(const test::Recorder::Call&)> answer;
        bool data_file_made;
        size_t data_size;
    };
    // A piece is reported after it has been written, which fixes the sizes. "done > 0" is first
    // true at 4 MiB, so one piece is on disk; "done > 4 MiB" is first true at 8 MiB, so two are.
    // The status comes before the output is created, so cancelling there leaves no file at all.
    const Case cases[] = {
        {"at the status", [](const test::Recorder::Call& c) { return c.text.empty() ? 0 : 1; }, false, 0},
        {"after the first piece", [](const test::Recorder::Call& c) { return c.done > 0 ? 1 : 0; }, true, 4 * kMiB},
        {"after the second piece", [](const test::Recorder::Call& c) { return c.done > int64_t{4 * kMiB} ? 1 : 0; }, true,
         8 * kMiB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        const fs::path dir = tmp / c.when;
        fs::create_directories(dir);
        test::RunningClock clock;
        test::Recorder rec;
        rec.answer = c.answer;
        Progress p = rec.progress();
        Error e = test::catch_error([&] { convert_image(tmp.u16("big.cue"), test::u16(dir / "cut.cue"), 1, p); });
        EXPECT_EQ(e.code, -2);
        EXPECT_EQ(e.message, u"Operation cancelled.");
        EXPECT_FALSE(fs::exists(dir / "cut.cue"));
        // Fatal on a mismatch, so the block below reads the file only when it exists.
        ASSERT_EQ(fs::exists(dir / "cut.bin"), c.data_file_made);
        if (c.data_file_made) {
            std::vector<uint8_t> partial = test::read_file(dir / "cut.bin");
            EXPECT_EQ(partial.size(), c.data_size);
            // The partial file must be an exact beginning of the image. This form of std::equal
            // reads as many bytes from large as partial holds, so partial must not be the longer
            // one.
            EXPECT_TRUE(std::equal(partial.begin(), partial.end(), large.begin()));
        }
    }
}

// A write that fails halfway (here the process's file-size limit) stops
// the copy with the system's error, and no cue sheet names the short BIN.
TEST_F(ConvertLarge, FailedWriteLeavesNoCueSheet) {
    // Lowers the limit for the life of the object and puts back both the limit and the signal
    // handler on every way out of the scope. Both belong to the whole process, so any other file
    // written meanwhile is capped too.
    struct FileSizeLimit {
        rlimit old{};
        void (*old_handler)(int) = nullptr;
        explicit FileSizeLimit(rlim_t bytes) {
            getrlimit(RLIMIT_FSIZE, &old);
            // By default SIGXFSZ ends the process when a write goes past the limit. Ignored, the
            // write fails with an error instead, which is the case under test, so this comes
            // before the limit is lowered.
            old_handler = std::signal(SIGXFSZ, SIG_IGN);
            // Starts from the old values so that only the soft limit changes. The hard limit
            // stays, and an ordinary process may therefore raise the soft one again in the
            // destructor.
            rlimit limited = old;
            limited.rlim_cur = bytes;
            setrlimit(RLIMIT_FSIZE, &limited);
        }
        ~FileSizeLimit() {
            setrlimit(RLIMIT_FSIZE, &old);
            std::signal(SIGXFSZ, old_handler);
        }
    };
    // Declared outside the inner block so that the limit is lifted before the checks run and the
    // test writes anything else.
    Error e;
    {
        // 5 MiB falls inside the second 4 MiB piece: the first one fits, and 1 MiB of the second
        // is written before the failure.
        FileSizeLimit limit(5 * kMiB);
        e = test::catch_error([&] { convert_raising(tmp / "big.cue", tmp / "short.cue", kConvertToBinCue); });
    }
    EXPECT_EQ(e.code, -10);
    // Only the beginning is compared, because the system's own error text follows the path.
    EXPECT_TRUE(e.message.starts_with(u"Write error: " + tmp.u16("short.bin"))) << ::testing::PrintToString(e.message);
    EXPECT_FALSE(fs::exists(tmp / "short.cue"));
    // The short BIN is left in place, exactly as long as the limit allowed.
    EXPECT_EQ(fs::file_size(tmp / "short.bin"), 5 * kMiB);
}

}  // namespace
}  // namespace qvx
