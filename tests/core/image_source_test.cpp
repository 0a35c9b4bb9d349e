// Opening every container the engine reads, and reading its user data.
#include "engine/core/error.h"
#include "engine/core/image_source.h"

#include "tests/support/container_images.h"
#include "tests/support/cue_writer.h"
#include "tests/support/iso_maker.h"
#include "tests/support/peer_tools.h"
#include "tests/support/raw_image.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

namespace qvx {
namespace {

using test::SectorKind;
namespace fs = std::filesystem;

// Builds disc image fixtures in a temporary folder, opens them through ImageSource::open and
// compares the detected layout and the user data with the plain image they were wrapped from.
// Tables of cases drive most tests: each case carries a callback that writes its files and returns
// the name to open, and the test then checks the result or the Error. The fixture must point at
// the shared sample images before a callback can use them. The message language is state that
// outlives a single open, so it is put back to English after each test.
class ImageSourceTest : public test::TempDirTest {
protected:
    void SetUp() override {
        QVX_REQUIRE_TOOL("xorriso");
        QVX_REQUIRE_TOOL("genisoimage");
        QVX_REQUIRE_TOOL("mkudffs");
        images = &test::sample_images();
    }
    // Runs even when a test ends early through an exception, so Vietnamese messages can't leak
    // into a later test that compares English text.
    void TearDown() override { set_vietnamese(false); }

    const test::SampleImages* images = nullptr;
};

// Wraps the 2048-byte sectors of a plain image in the raw layout of the given kind. The prefix is
// a run of zero bytes before the first sector, so a fixture's expected start_offset equals the
// prefix length. With real_edc false the checksum is not a real one, which the case without EDC
// depends on.
std::vector<uint8_t> raw(const std::vector<uint8_t>& plain, SectorKind kind, size_t prefix = 0, bool real_edc = true) {
    test::RawOptions options;
    options.kind = kind;
    options.prefix.assign(prefix, 0);
    options.real_edc = real_edc;
    return test::wrap_plain_image(plain, options);
}

// Takes the first vector by value and appends to that copy, so the caller's sample image stays
// unchanged.
std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

enum class Plain { Iso, Genisoimage, Udf };

// One container to open, with the values the source must report. An empty data_name means that the
// opened file holds the sectors itself; for a descriptor such as a cue sheet it names the other
// file.
struct OpenCase {
    const char* name;
    Plain plain;
    // Writes the fixture into the folder; returns the name to open.
    std::function<std::string(const fs::path&, const std::vector<uint8_t>&)> make;
    // The label depends on the extension and the layout found. In these cases a raw sector size
    // other than 2048 is added in brackets, and an .iso whose data is raw or starts behind a
    // header is reported as RAW.
    std::u16string format;
    // Byte position in the data file where the data's sector 0 begins, not a sector number.
    int64_t start_offset;
    uint32_t raw_sector_size;
    // Bytes that precede the 2048 user bytes within each raw sector. User byte n is therefore at
    // start_offset + n / 2048 * raw_sector_size + user_data_offset + n % 2048.
    uint32_t user_data_offset;
    std::string data_name;  // the file that holds the sectors, when not the opened one
};

// Returns the name it was given, so a callback can write its only file and report what to open in
// one expression.
std::string put(const fs::path& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
    test::write_file(dir / name, bytes);
    return name;
}

// The table is built on the first call and kept for the whole run, so the returned reference stays
// valid. Callbacks take the folder first and the plain image second.
const std::vector<OpenCase>& open_cases() {
    using P = const std::vector<uint8_t>&;
    using D = const fs::path&;
    static const std::vector<OpenCase> cases = {
        {"plain iso", Plain::Iso, [](D d, P p) { return put(d, "plain.iso", p); }, u"ISO", 0, 2048, 0, ""},
        {"genisoimage iso", Plain::Genisoimage, [](D d, P p) { return put(d, "g.iso", p); }, u"ISO", 0, 2048, 0, ""},
        {"udf only", Plain::Udf, [](D d, P p) { return put(d, "udf.iso", p); }, u"ISO", 0, 2048, 0, ""},
        {"upper-case extension", Plain::Iso, [](D d, P p) { return put(d, "DISC.ISO", p); }, u"ISO", 0, 2048, 0, ""},
        {"no extension", Plain::Iso, [](D d, P p) { return put(d, "disc", p); }, u"ISO", 0, 2048, 0, ""},
        {"iso that is raw mode 1", Plain::Iso,
         [](D d, P p) { return put(d, "raw.iso", raw(p, SectorKind::Mode1_2352)); }, u"RAW (2352)", 0, 2352, 16, ""},
        {"iso that is raw mode 2", Plain::Iso,
         [](D d, P p) { return put(d, "raw.iso", raw(p, SectorKind::Mode2Form1_2352)); }, u"RAW (2352)", 0, 2352, 24,
         ""},
        {"udf only, raw", Plain::Udf, [](D d, P p) { return put(d, "udf.iso", raw(p, SectorKind::Mode1_2352)); },
         u"RAW (2352)", 0, 2352, 16, ""},
        {"iso behind a header", Plain::Iso, [](D d, P p) { return put(d, "h.iso", concat(std::vector<uint8_t>(4096), p)); },
         u"RAW", 4096, 2048, 0, ""},
        {"bin", Plain::Iso, [](D d, P p) { return put(d, "a.bin", raw(p, SectorKind::Mode1_2352)); }, u"BIN (2352)", 0,
         2352, 16, ""},
        {"raw", Plain::Iso, [](D d, P p) { return put(d, "a.raw", p); }, u"BIN", 0, 2048, 0, ""},
        {"bin of 2336", Plain::Iso, [](D d, P p) { return put(d, "a.bin", raw(p, SectorKind::Mode2Form1_2336)); },
         u"BIN (2336)", 0, 2336, 8, ""},
        {"bin with a pregap", Plain::Iso,
         [](D d, P p) { return put(d, "a.bin", raw(p, SectorKind::Mode1_2352, 150 * 2352)); }, u"BIN (2352)",
         150 * 2352, 2352, 16, ""},
        {"img", Plain::Iso, [](D d, P p) { return put(d, "a.img", p); }, u"IMG", 0, 2048, 0, ""},
        {"ima of 2448 mode 1", Plain::Iso, [](D d, P p) { return put(d, "a.ima", raw(p, SectorKind::Mode1_2448)); },
         u"IMG (2448)", 0, 2448, 16, ""},
        {"img of 2448 mode 2", Plain::Iso,
         [](D d, P p) { return put(d, "a.img", raw(p, SectorKind::Mode2Form1_2448)); }, u"IMG (2448)", 0, 2448, 24, ""},
        {"bin/cue", Plain::Iso,
         [](D d, P p) {
             // The sheet is what gets opened, but sizes and offsets are checked against game.bin,
             // so both names must agree with data_name below.
             put(d, "game.bin", raw(p, SectorKind::Mode1_2352));
             test::write_single_track_cue(d / "game.cue", "game.bin");
             return std::string("game.cue");
         },
         u"BIN/CUE (2352)", 0, 2352, 16, "game.bin"},
        {"bin/cue mode 2", Plain::Iso,
         [](D d, P p) {
             // Same raw size as the mode 1 case, but the user data starts 24 bytes in instead of
             // 16. The size alone can't tell the two apart.
             put(d, "game.bin", raw(p, SectorKind::Mode2Form1_2352));
             test::write_single_track_cue(d / "game.cue", "game.bin", "MODE2/2352");
             return std::string("game.cue");
         },
         u"BIN/CUE (2352)", 0, 2352, 24, "game.bin"},
        {"bin/cue of 2048", Plain::Iso,
         [](D d, P p) {
             // The data file may carry an .iso name: the label still comes from the opened sheet,
             // and has no bracketed size because the sectors are 2048 bytes.
             put(d, "game.iso", p);
             test::write_single_track_cue(d / "game.cue", "game.iso", "MODE1/2048");
             return std::string("game.cue");
         },
         u"BIN/CUE", 0, 2048, 0, "game.iso"},
        {"bin/cue, audio track first", Plain::Iso,
         [](D d, P p) {
             // The audio is a byte pattern of 150 raw sectors, so the data track starts at 150 *
             // 2352 = 352800.
             put(d, "mixed.bin", concat(test::pattern_bytes(150 * 2352, 5), raw(p, SectorKind::Mode1_2352)));
             // Cue times are minutes:seconds:frames with 75 frames a second, one sector per frame.
             // 00:02:00 is 2 * 75 = 150 sectors, matching the audio written above.
             test::write_cue_sheet(d / "mixed.cue",
                                   {{"mixed.bin", true, "BINARY", {{"AUDIO", "00:00:00"}, {"MODE1/2352", "00:02:00"}}}});
             return std::string("mixed.cue");
         },
         u"BIN/CUE (2352)", 352800, 2352, 16, "mixed.bin"},
        // Beyond the scan's reach: only the cue sheet's position finds it.
        {"bin/cue, data after 8 MiB of audio", Plain::Iso,
         [](D d, P p) {
             // 4000 * 2352 is 9408000 bytes, more than the 8388608 of 8 MiB. Shortening the audio
             // below that would let a scan find the data and the case would lose its point.
             put(d, "long.bin", concat(test::pattern_bytes(4000 * 2352, 7), raw(p, SectorKind::Mode1_2352)));
             // 00:53:25 is 53 * 75 + 25 = 4000 sectors. The time and the length of the audio must
             // be changed together.
             test::write_cue_sheet(d / "long.cue",
                                   {{"long.bin", true, "BINARY", {{"AUDIO", "00:00:00"}, {"MODE1/2352", "00:53:25"}}}});
             return std::string("long.cue");
         },
         u"BIN/CUE (2352)", 4000 * 2352, 2352, 16, "long.bin"},
        {"bin/cue, audio in a file of its own", Plain::Iso,
         [](D d, P p) {
             // Times in a cue sheet count from the start of the file they belong to. The data
             // track is at 00:00:00 of track2.bin, so the expected start is 0 and the 300 audio
             // sectors in the other file add nothing.
             put(d, "track1.bin", test::pattern_bytes(300 * 2352, 6));
             put(d, "track2.bin", raw(p, SectorKind::Mode1_2352));
             test::write_cue_sheet(d / "two.cue", {{"track1.bin", true, "BINARY", {{"AUDIO", "00:00:00"}}},
                                                   {"track2.bin", false, "BINARY", {{"MODE1/2352", "00:00:00"}}}});
             return std::string("two.cue");
         },
         u"BIN/CUE (2352)", 0, 2352, 16, "track2.bin"},
        {"nrg", Plain::Iso,
         [](D d, P p) {
             test::make_nrg_image(p, d / "disc.nrg");
             return std::string("disc.nrg");
         },
         u"NRG", 307200, 2048, 0, ""},
        {"nrg of raw sectors", Plain::Iso,
         [](D d, P p) {
             // The expected start stays at 307200 bytes although the sectors are now 2352 bytes
             // long, so the lead-in does not grow with the raw sector size.
             test::make_nrg_image(p, d / "disc.nrg", true, SectorKind::Mode1_2352);
             return std::string("disc.nrg");
         },
         u"NRG (2352)", 307200, 2352, 16, ""},
        {"mdf/mds", Plain::Iso,
         [](D d, P p) {
             // Opens the .mds that the helper writes beside the .mdf; the layout is checked
             // against the .mdf.
             test::make_mdf_image(p, d / "disc.mdf", SectorKind::Mode1_2448);
             return std::string("disc.mds");
         },
         u"MDF/MDS (2448)", 0, 2448, 16, "disc.mdf"},
        {"mds with an upper-case mdf", Plain::Iso,
         [](D d, P p) {
             // The descriptor is written by hand with upper-case names, because a search for a
             // lower-case .mdf would miss the file on a case-sensitive file system. Its text says
             // nothing about sectors, so 2352 and 16 have to come from the .mdf itself.
             test::make_mdf_image(p, d / "DISC.MDF", SectorKind::Mode1_2352, false);
             test::write_file(d / "DISC.MDS", std::string("MEDIA DESCRIPTOR"));
             return std::string("DISC.MDS");
         },
         u"MDF/MDS (2352)", 0, 2352, 16, "DISC.MDF"},
        {"mdf alone", Plain::Iso,
         [](D d, P p) {
             // Without a descriptor the same data is labelled MDF instead of MDF/MDS.
             test::make_mdf_image(p, d / "disc.mdf", SectorKind::Mode1_2352, false);
             return std::string("disc.mdf");
         },
         u"MDF (2352)", 0, 2352, 16, ""},
        {"ccd/img", Plain::Iso,
         [](D d, P p) {
             test::make_ccd_image(p, d / "disc.ccd");
             return std::string("disc.ccd");
         },
         u"CCD/IMG (2352)", 0, 2352, 16, "disc.img"},
        // A dump without EDC, behind a header, once passed the plain layout's
        // probe: the zero EDC after sector 16's user data looked like a
        // sector 17.
        {"raw without edc behind a header", Plain::Iso,
         [](D d, P p) {
             // User data in a raw mode 1 sector ends at 16 + 2048 = 2064, and the EDC follows
             // directly. A plain layout expects the next sector at that very place, so the last
             // argument, which leaves the real EDC out, is what makes this case hard.
             return put(d, "noedc.nrg", raw(p, SectorKind::Mode1_2352, test::kNrgPregapBytes, false));
         },
         u"NRG (2352)", 307200, 2352, 16, ""},
        // The same for the 2336 layout and zero subchannel bytes.
        {"2448 with zero subchannel behind a header", Plain::Iso,
         [](D d, P p) { return put(d, "sub.nrg", raw(p, SectorKind::Mode1_2448, test::kNrgPregapBytes)); },
         u"NRG (2448)", 307200, 2448, 16, ""},
    };
    return cases;
}

// A failed open or a wrong value is recorded without ending the test, so one run reports every
// case that broke.
TEST_F(ImageSourceTest, OpensEveryContainer) {
    for (const OpenCase& c : open_cases()) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t>& plain =
            c.plain == Plain::Iso ? images->iso : c.plain == Plain::Udf ? images->udf : images->genisoimage;
        // Names such as a.bin and disc.nrg recur, so each case has its own folder. A case name
        // with a slash, like "bin/cue", becomes a nested folder, which is why create_directories
        // is needed.
        const fs::path dir = tmp / c.name;
        fs::create_directories(dir);
        const std::string opened = c.make(dir, plain);
        const fs::path data = dir / (c.data_name.empty() ? opened : c.data_name);

        std::unique_ptr<ImageSource> source;
        try {
            source = ImageSource::open(test::u16(dir / opened));
        } catch (const Error& e) {
            ADD_FAILURE() << "open failed: " << ::testing::PrintToString(e.message);
            continue;
        }
        EXPECT_EQ(source->format, c.format);
        EXPECT_EQ(source->start_offset, c.start_offset);
        EXPECT_EQ(source->raw_sector_size, c.raw_sector_size);
        EXPECT_EQ(source->user_data_offset, c.user_data_offset);
        // The count covers the data's sectors only: headers and audio tracks before them are not
        // included, so it equals the plain image's size / 2048 in every layout.
        EXPECT_EQ(source->sector_count, static_cast<int64_t>(plain.size() / 2048));
        // The size is that of the whole data file, including any header or audio, and not that of
        // the descriptor that was opened.
        EXPECT_EQ(source->file_size, static_cast<int64_t>(fs::file_size(data)));
        EXPECT_EQ(source->image_path, test::u16(dir / opened));
        EXPECT_EQ(source->data_path, test::u16(data));
        std::vector<uint8_t> user(plain.size());
        // Reading the whole image in one call shows that the reported layout holds for every
        // sector, not just for the descriptors that detection looks at.
        source->read_at(0, user.data(), user.size());
        EXPECT_TRUE(user == plain) << "user data differs from the plain image";
    }
}

// The stored paths must stay usable after the working folder changes, so they are compared once
// the old folder is back.
TEST_F(ImageSourceTest, RelativePathsBecomeAbsolute) {
    test::write_file(tmp / "a.iso", images->iso);
    const fs::path before = fs::current_path();
    // The working folder belongs to the whole process. It has to be restored on success and on
    // failure alike, or later tests would run inside this temporary folder.
    fs::current_path(tmp.path());
    std::unique_ptr<ImageSource> source;
    try {
        // The test creates no folder "sub", so the ".." has to be resolved in the path text; the
        // system would fail to walk through a folder that doesn't exist.
        source = ImageSource::open(u"./sub/../a.iso");
    } catch (...) {
        fs::current_path(before);
        throw;
    }
    fs::current_path(before);
    EXPECT_EQ(source->image_path, tmp.u16("a.iso"));
    EXPECT_EQ(source->data_path, tmp.u16("a.iso"));
}

// One image that must be refused, with the exact code and message in both languages.
struct Refusal {
    const char* name;
    std::function<std::string(const fs::path&, const std::vector<uint8_t>&)> make;
    // Within these tests -8 goes with unsupported formats, -6 with files that are not found, -5
    // with contents that can't be used and -3 with things that exist but are not regular files.
    int32_t code;
    std::u16string english;
    std::u16string vietnamese;
    bool path_follows = false;  // the message ends with the named data file
};

const std::vector<Refusal>& refusals() {
    using P = const std::vector<uint8_t>&;
    using D = const fs::path&;
    static const std::u16string kProprietaryEn =
        u"This compressed / proprietary image format is not supported. Supported: ISO, IMG, BIN/CUE, NRG, MDF/MDS, "
        u"CCD/IMG.";
    static const std::u16string kProprietaryVi =
        u"Định dạng ảnh nén / độc quyền này chưa được hỗ trợ. Hỗ trợ: ISO, IMG, BIN/CUE, NRG, MDF/MDS, CCD/IMG.";
    static const std::u16string kNoFsEn = u"No ISO 9660 / UDF file system was found in this image.";
    static const std::u16string kNoFsVi = u"Không tìm thấy hệ thống tệp ISO 9660 / UDF trong ảnh đĩa này.";
    // A lambda called on the spot fills the list, because the extensions are added in a loop. The
    // shared texts above must be initialised before it runs.
    static std::vector<Refusal> cases = [] {
        std::vector<Refusal> list;
        // The files hold a valid plain ISO, so only the extension can cause the refusal. The
        // upper-case .PDI checks that letter case makes no difference.
        for (const char* ext : {".isz", ".daa", ".uif", ".dmg", ".cdi", ".b5t", ".PDI"}) {
            // The callback outlives the loop, so it captures ext by value; the pointer refers to a
            // string literal and stays valid.
            list.push_back({ext, [ext](D d, P p) { return put(d, std::string("image") + ext, p); }, -8, kProprietaryEn,
                            kProprietaryVi});
        }
        list.push_back({"mds without its mdf", [](D d, P) { return put(d, "x.mds", {'M', 'D', 'S'}); }, -6,
                        u"The .mdf file next to the .mds was not found.", u"Không tìm thấy tệp .mdf đi kèm tệp .mds."});
        list.push_back({"mds beside a folder named like the mdf",
                        [](D d, P) {
                            // A folder with the right name must not count as the data file, so a
                            // mere existence check would not be enough.
                            fs::create_directory(d / "x.mdf");
                            return put(d, "x.mds", {'M', 'D', 'S'});
                        },
                        -6, u"The .mdf file next to the .mds was not found.",
                        u"Không tìm thấy tệp .mdf đi kèm tệp .mds."});
        // The file is one byte over 4 MiB, 4194305 bytes. Code -5 is shared with sheets that lack
        // a data track, so the message is what tells the two refusals apart.
        list.push_back({"cue sheet too large",
                        [](D d, P) { return put(d, "big.cue", std::vector<uint8_t>(4 * 1024 * 1024 + 1, ' ')); }, -5,
                        u"Cue sheet is too large.", u"Tệp CUE quá lớn."});
        list.push_back({"cue sheet of audio only",
                        [](D d, P p) {
                            // The file behind the audio track is a readable ISO. The refusal shows
                            // that the sheet decides, and that the data isn't searched for a file
                            // system anyway.
                            put(d, "music.bin", p);
                            test::write_single_track_cue(d / "music.cue", "music.bin", "AUDIO");
                            return std::string("music.cue");
                        },
                        -5, u"The cue sheet has no data track.", u"Tệp CUE không có track dữ liệu."});
        list.push_back({"cue sheet with an unknown mode only",
                        [](D d, P p) {
                            // Again the data is a good image, so an unknown track mode must be
                            // treated as no data track rather than guessed from the contents.
                            put(d, "odd.bin", p);
                            test::write_single_track_cue(d / "odd.cue", "odd.bin", "CDI/2352");
                            return std::string("odd.cue");
                        },
                        -5, u"The cue sheet has no data track.", u"Tệp CUE không có track dữ liệu."});
        list.push_back({"cue data file missing",
                        [](D d, P) {
                            // gone.bin is deliberately never written. The test appends this same
                            // name to the expected message, so it must be changed in both places.
                            test::write_single_track_cue(d / "lost.cue", "gone.bin");
                            return std::string("lost.cue");
                        },
                        -6, u"Data file referenced by the cue sheet was not found: ",
                        u"Không tìm thấy tệp dữ liệu mà tệp CUE tham chiếu: ", true});
        // 200000 bytes cover 97 whole sectors, so sector 16, where ISO 9660 descriptors begin, is
        // present but holds only pattern bytes.
        list.push_back({"no file system", [](D d, P) { return put(d, "noise.iso", test::pattern_bytes(200000, 8)); },
                        -5, kNoFsEn, kNoFsVi});
        list.push_back({"empty file", [](D d, P) { return put(d, "empty.iso", {}); }, -5, kNoFsEn, kNoFsVi});
        // The same kind of distance is fine when a cue sheet gives the position. Here nothing
        // does, and the first descriptor is at 8388608 + 16 * 2048 = 8421376.
        list.push_back({"first descriptor beyond 8 MiB",
                        [](D d, P p) { return put(d, "far.bin", concat(std::vector<uint8_t>(8 * 1024 * 1024), p)); },
                        -5, kNoFsEn, kNoFsVi});
        list.push_back({"only sector 16 holds a descriptor",
                        [](D d, P p) {
                            // Keeps 40 sectors and clears sector 17, bytes 34816 to 36863. The
                            // descriptor in sector 16 is intact, so this shows that a single match
                            // is not accepted as a file system.
                            std::vector<uint8_t> broken(p.begin(), p.begin() + 40 * 2048);
                            std::fill(broken.begin() + 17 * 2048, broken.begin() + 18 * 2048, 0);
                            return put(d, "one.iso", broken);
                        },
                        -5, kNoFsEn, kNoFsVi});
        return list;
    }();
    return cases;
}

TEST_F(ImageSourceTest, RefusesWithCodeAndTextInBothLanguages) {
    for (const Refusal& c : refusals()) {
        SCOPED_TRACE(c.name);
        const fs::path dir = tmp / c.name;
        fs::create_directories(dir);
        const std::string opened = c.make(dir, images->iso);
        for (bool vietnamese : {false, true}) {
            // The language is set before the open because the message text is fixed when the Error
            // is made. The same fixture is then opened again in the other language.
            set_vietnamese(vietnamese);
            try {
                ImageSource::open(test::u16(dir / opened));
                ADD_FAILURE() << "opened";
            } catch (const Error& e) {
                EXPECT_EQ(e.code, c.code);
                std::u16string expected = vietnamese ? c.vietnamese : c.english;
                // The message must end with the full path of the missing file, not the bare name
                // written in the sheet.
                if (c.path_follows) expected += test::u16(dir / "gone.bin");
                EXPECT_EQ(e.message, expected);
            }
        }
        set_vietnamese(false);
    }
}

// Covers failures when the data file itself is opened. Only the start of the message is compared,
// as the rest differs from case to case.
TEST_F(ImageSourceTest, MissingOrUnusableDataFiles) {
    struct Case {
        const char* name;
        std::function<std::string(const fs::path&)> make;
        int32_t code;
        std::u16string message_start;
    };
    const Case cases[] = {
        {"missing iso", [](const fs::path&) { return std::string("none.iso"); }, -6, u"Cannot open file: "},
        {"ccd without its img",
         [](const fs::path& d) {
             // The descriptor is there but no x.img, so the error concerns the image file and not
             // the .ccd that was opened.
             test::write_file(d / "x.ccd", std::string("[CloneCD]\r\n"));
             return std::string("x.ccd");
         },
         -6, u"Cannot open file: "},
        {"a folder", [](const fs::path& d) {
             fs::create_directory(d / "folder.iso");
             return std::string("folder.iso");
         },
         -3, u"Cannot open file: "},
        {"a character device", [](const fs::path&) { return std::string("/dev/zero"); }, -3, u"Cannot open file: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = tmp / c.name;
        fs::create_directories(dir);
        const std::string opened = c.make(dir);
        // The device has an absolute path and is used as it stands; the other names are relative
        // to the case's folder.
        const fs::path full = opened[0] == '/' ? fs::path(opened) : dir / opened;
        try {
            ImageSource::open(test::u16(full));
            ADD_FAILURE() << "opened";
        } catch (const Error& e) {
            EXPECT_EQ(e.code, c.code);
            EXPECT_TRUE(e.message.starts_with(c.message_start)) << ::testing::PrintToString(e.message);
        }
    }
}

// Opening a FIFO for reading normally blocks until some process opens it for writing. No writer
// exists here, so a plain blocking open would hang the test run instead of failing.
TEST_F(ImageSourceTest, AFifoIsRefusedWithoutWaitingForAWriter) {
    // Stops the test if the FIFO can't be made, since a missing file would give a different code
    // and a misleading failure.
    ASSERT_EQ(mkfifo((tmp / "pipe.iso").c_str(), 0600), 0);
    try {
        ImageSource::open(tmp.u16("pipe.iso"));
        ADD_FAILURE() << "opened";
    } catch (const Error& e) {
        EXPECT_EQ(e.code, -3);
    }
}

// Offsets and counts that cross sector and 64-sector buffer boundaries, start
// at odd places and run past the end.
struct ReadCase {
    int64_t offset;
    size_t count;
};

// A 64-sector buffer ends at 64 * 2048 = 131072. The read of 3 bytes at 131071 straddles that
// edge, and the one of 300000 bytes from there also crosses 262144 and 393216. The read at 2047
// takes one byte from each of two sectors, and the empty read must write nothing.
const ReadCase kReads[] = {
    {0, 1},           {2000, 100},          {2047, 2},            {1, 2048},           {4095, 4098},
    {63 * 2048 + 5, 2048}, {64 * 2048 - 1, 3}, {3, 64 * 2048},   {777, 64 * 2048 + 2048}, {131071, 300000},
    {0, 0},           {16 * 2048, 2048},
};

// Compares reads at many positions with the plain bytes, treating everything past the end as
// zeros. The image must be larger than 64 * 2048 + 1 bytes, or the last added offset would be
// negative.
void expect_reads_match(ImageSource& source, const std::vector<uint8_t>& plain) {
    const auto size = static_cast<int64_t>(plain.size());
    std::vector<ReadCase> reads(std::begin(kReads), std::end(kReads));
    // Gives 10 real bytes followed by 90 zeros.
    reads.push_back({size - 10, 100});        // past the end
    reads.push_back({size + 4096 + 7, 5000});  // wholly past it
    // Starts 131073 bytes before the end and asks for 133121, so a read longer than one buffer
    // also runs 2048 bytes past the end.
    reads.push_back({size - 64 * 2048 - 1, 64 * 2048 + 2049});
    for (const ReadCase& r : reads) {
        SCOPED_TRACE(::testing::Message() << "offset " << r.offset << " count " << r.count);
        // The buffer starts as 0xEE rather than zero, so bytes that read_at should have cleared
        // but skipped show up. The extra byte at the end catches a write beyond the request.
        std::vector<uint8_t> got(r.count + 1, 0xEE);
        source.read_at(r.offset, got.data(), r.count);
        std::vector<uint8_t> expected(r.count + 1, 0);
        expected[r.count] = 0xEE;  // the byte after the request is untouched
        for (size_t i = 0; i < r.count; ++i) {
            int64_t at = r.offset + static_cast<int64_t>(i);
            if (at < size) expected[i] = plain[at];
        }
        // A fatal failure leaves only this helper, so the calling test still goes on to its next
        // layout.
        ASSERT_TRUE(got == expected);
    }
}

TEST_F(ImageSourceTest, ReadsMatchThePlainImageInEveryLayout) {
    struct Layout {
        const char* name;
        std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)> make;
    };
    // Names give the raw sector size and the user data offset. The headers of 12345 and 999 bytes
    // are not whole sectors, so detection can't rely on the data starting at a sector multiple.
    const Layout layouts[] = {
        {"plain", [](const std::vector<uint8_t>& p) { return p; }},
        {"plain behind 12345 bytes", [](const std::vector<uint8_t>& p) { return concat(std::vector<uint8_t>(12345), p); }},
        {"2352/16", [](const std::vector<uint8_t>& p) { return raw(p, SectorKind::Mode1_2352); }},
        {"2352/24", [](const std::vector<uint8_t>& p) { return raw(p, SectorKind::Mode2Form1_2352); }},
        {"2336/8", [](const std::vector<uint8_t>& p) { return raw(p, SectorKind::Mode2Form1_2336); }},
        {"2448/16 behind 999 bytes", [](const std::vector<uint8_t>& p) { return raw(p, SectorKind::Mode1_2448, 999); }},
        {"2448/24", [](const std::vector<uint8_t>& p) { return raw(p, SectorKind::Mode2Form1_2448); }},
    };
    // Makes sure that the image spans more than three 64-sector buffers, so the long reads really
    // cross buffer edges.
    ASSERT_GT(images->iso.size(), 3u * 64 * 2048);
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        // The same file is overwritten for each layout. The source from the previous round is
        // already destroyed by then, as it lives only inside the loop body.
        test::write_file(tmp / "image.bin", layout.make(images->iso));
        std::unique_ptr<ImageSource> source = ImageSource::open(tmp.u16("image.bin"));
        expect_reads_match(*source, images->iso);
    }
}

TEST_F(ImageSourceTest, ACutLastSectorReadsAsZeros) {
    std::vector<uint8_t> image = raw(images->iso, SectorKind::Mode1_2352);
    image.resize(image.size() - 1000);  // the last sector keeps 1352 bytes: 1336 of user data
    test::write_file(tmp / "cut.bin", image);
    std::unique_ptr<ImageSource> source = ImageSource::open(tmp.u16("cut.bin"));
    const int64_t sectors = static_cast<int64_t>(images->iso.size() / 2048);
    // Only complete raw sectors are counted, so the cut one drops out of the total.
    EXPECT_EQ(source->sector_count, sectors - 1);
    std::vector<uint8_t> last(2048, 0xEE);
    // Reads the sector just past sector_count. The bytes still in the file must be returned all
    // the same, so the count is not a limit for read_at.
    source->read_at((sectors - 1) * 2048, last.data(), last.size());
    std::vector<uint8_t> expected(images->iso.end() - 2048, images->iso.end());
    // The first 16 of the 1352 bytes left are the sector's header, which leaves 1336 user bytes;
    // the other 712 must be zeros.
    std::fill(expected.begin() + 1336, expected.end(), 0);
    EXPECT_TRUE(last == expected);
}

// Past the end a read gives zeros, but before the start it must throw, in raw and in plain images
// alike.
TEST_F(ImageSourceTest, NegativeOffsetsFailInEveryLayout) {
    for (SectorKind kind : {SectorKind::Mode1_2352, SectorKind::Mode2Form1_2336}) {
        test::write_file(tmp / "r.bin", raw(images->iso, kind));
        test::write_file(tmp / "p.iso", images->iso);
        for (const char* name : {"r.bin", "p.iso"}) {
            std::unique_ptr<ImageSource> source = ImageSource::open(tmp.u16(name));
            std::vector<uint8_t> buffer(4096);
            // This range would reach into valid data from byte 0 on, yet the whole read is
            // refused. The next one lies entirely before the start.
            EXPECT_THROW(source->read_at(-1, buffer.data(), buffer.size()), Error) << name;
            EXPECT_THROW(source->read_at(-4096, buffer.data(), 10), Error) << name;
        }
    }
}

}  // namespace
}  // namespace qvx
