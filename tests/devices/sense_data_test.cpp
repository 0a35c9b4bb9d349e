/*
 * Checks how raw SCSI sense bytes become a SenseData and how that becomes a message. One table of
 * hex dumps drives two tests: the first compares parse_sense with the fields written in each row,
 * the second with what sg_decode_sense prints for the same bytes, so a misreading shared by the
 * parser and the table still shows up. The text test skips parsing and builds its values by hand,
 * so wrong wording and wrong parsing fail separately.
 */
#include "engine/devices/sense_data.h"

#include "tests/support/language.h"
#include "tests/support/peer_tools.h"
#include "tests/support/print_u16.h"

#include "engine/core/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace qvx {
namespace {

// Reads blank-separated hex pairs, so "70 00 05" gives three bytes. Reading stops at the first
// token that is not hex, which would shorten the case without an error.
std::vector<uint8_t> bytes_of(const std::string& hex) {
    std::vector<uint8_t> bytes;
    std::istringstream in(hex);
    // An unsigned, because extraction into a uint8_t would take one character instead of a hex
    // number.
    unsigned value = 0;
    while (in >> std::hex >> value) bytes.push_back(static_cast<uint8_t>(value));
    return bytes;
}

// The vector holds exactly the listed bytes, so the length given to parse_sense is the point where
// the case is cut.
SenseData parse(const std::string& hex) {
    std::vector<uint8_t> b = bytes_of(hex);
    return parse_sense(b.data(), b.size());
}

// One dump and the fields expected from it. A field the bytes do not reach is expected as zero,
// not as an error: "fixed 13 bytes" ends at byte 12, so asc is 0x04 and ascq is 0.
struct SenseCase {
    const char* name;
    const char* bytes;
    uint8_t key, asc, ascq;
    bool deferred, descriptor, progress_valid;
    // The raw 16-bit fraction of 65536, so 0x4000 is a quarter; rows without a valid progress
    // expect 0 here.
    uint16_t progress;
};

// Fixed and descriptor formats, current and deferred, cut short anywhere,
// with and without a progress indication, and sense that counts fewer
// bytes than the drive sent.
const SenseCase kCases[] = {
    {"fixed", "70 00 05 00 00 00 00 0a 00 00 00 00 21 00 00 00 00 00", 5, 0x21, 0, false, false, false, 0},
    {"fixed with valid bit", "f0 00 03 00 00 10 00 0a 00 00 00 00 11 00 00 00 00 00", 3, 0x11, 0, false, false,
     false, 0},
    {"deferred fixed", "71 00 03 00 00 10 00 0a 00 00 00 00 0c 00 00 00 00 00", 3, 0x0C, 0, true, false, false, 0},
    {"fixed progress", "70 00 02 00 00 00 00 0a 00 00 00 00 04 07 00 80 40 00", 2, 0x04, 7, false, false, true,
     0x4000},
    {"fixed progress of no sense", "70 00 00 00 00 00 00 0a 00 00 00 00 00 00 00 80 ff ff", 0, 0, 0, false, false,
     true, 0xFFFF},
    {"fixed progress cut", "70 00 02 00 00 00 00 0a 00 00 00 00 04 07 00 80 40", 2, 0x04, 7, false, false, false, 0},
    {"unit attention SKSV is no progress", "70 00 06 00 00 00 00 0a 00 00 00 00 29 00 00 80 40 00", 6, 0x29, 0,
     false, false, false, 0},
    {"fixed 13 bytes", "70 00 02 00 00 00 00 0a 00 00 00 00 04", 2, 0x04, 0, false, false, false, 0},
    {"fixed 8 bytes", "70 00 02 00 00 00 00 0a", 2, 0, 0, false, false, false, 0},
    {"fixed 3 bytes", "71 00 03", 3, 0, 0, true, false, false, 0},
    {"fixed 1 byte", "70", 0, 0, 0, false, false, false, 0},
    {"additional length 2", "70 00 05 00 00 00 00 02 00 00 00 00 21 00 00 00 00 00", 5, 0, 0, false, false, false,
     0},
    {"descriptor", "72 05 24 00 00 00 00 00", 5, 0x24, 0, false, true, false, 0},
    {"deferred descriptor", "73 06 29 00 00 00 00 00", 6, 0x29, 0, true, true, false, 0},
    {"descriptor progress", "72 02 04 01 00 00 00 08 02 06 00 00 80 40 00 00", 2, 0x04, 1, false, true, true,
     0x4000},
    {"descriptor after information",
     "72 02 04 07 00 00 00 14 00 0a 80 00 00 00 00 00 00 00 10 00 02 06 00 00 80 80 00 00", 2, 0x04, 7, false, true,
     true, 0x8000},
    {"descriptor cut inside", "72 02 04 01 00 00 00 06 02 06 00 00 80 40 00 00", 2, 0x04, 1, false, true, false, 0},
    {"descriptor 3 bytes", "72 02 04", 2, 0x04, 0, false, true, false, 0},
    {"descriptor 2 bytes", "72 02", 2, 0, 0, false, true, false, 0},
    {"vendor format", "7f 00 03 00", 0, 0, 0, false, false, false, 0},
};

// The length counted inside the sense limits parsing as well as the buffer size. In "additional
// length 2" only 8 + 2 = 10 bytes count, so the 0x21 at byte 12 is ignored although it was sent.
TEST(SenseData, ParsesWithinTheBytesReturned) {
    for (const SenseCase& c : kCases) {
        SCOPED_TRACE(c.name);
        SenseData s = parse(c.bytes);
        EXPECT_EQ(s.key, c.key);
        EXPECT_EQ(s.asc, c.asc);
        EXPECT_EQ(s.ascq, c.ascq);
        EXPECT_EQ(s.deferred, c.deferred);
        EXPECT_EQ(s.descriptor_format, c.descriptor);
        EXPECT_EQ(s.progress_valid, c.progress_valid);
        EXPECT_EQ(s.progress, c.progress);
        // The vector inside parse() is gone by now, so the bytes are built again, and s.raw has to
        // be a copy that SenseData holds itself.
        std::vector<uint8_t> b = bytes_of(c.bytes);
        EXPECT_EQ(s.raw_length, std::min<size_t>(b.size(), 32));
        // The raw bytes are kept even where nothing was decoded, as in the vendor format row.
        EXPECT_EQ(std::vector<uint8_t>(s.raw, s.raw + s.raw_length),
                  std::vector<uint8_t>(b.begin(), b.begin() + s.raw_length));
    }
    // A null pointer with length 0 is valid input and gives empty sense.
    SenseData none = parse_sense(nullptr, 0);
    EXPECT_EQ(none.key, 0);
    EXPECT_EQ(none.raw_length, 0);
    // Longer than the raw copy: parsed whole, kept in part.
    std::vector<uint8_t> longer = bytes_of("72 02 04 07 00 00 00 20");
    // The zeros read as twelve empty two-byte descriptors, which lead from offset 8 to offset 32.
    // The progress descriptor starts there, just past the 32 bytes kept in raw, so a parser that
    // walked its own copy would miss it.
    longer.resize(40, 0);
    longer[8 + 24] = 0x02;
    longer[8 + 25] = 0x06;
    // The valid bit of the descriptor; the two bytes after it, 0x12 and 0x00, give the progress
    // 0x1200.
    longer[8 + 28] = 0x80;
    longer[8 + 29] = 0x12;
    SenseData s = parse_sense(longer.data(), longer.size());
    EXPECT_EQ(s.raw_length, 32);
    EXPECT_TRUE(s.progress_valid);
    EXPECT_EQ(s.progress, 0x1200);
}

struct Decoded {
    std::string first;       // format and key line
    std::string additional;  // the line after it
    std::string progress;    // "25.00%", or empty
};

// Passes each byte as its own two-digit argument and splits the printed text. Lines the tool does
// not print leave their fields empty, and the test relies on that.
Decoded decode(const std::vector<uint8_t>& bytes) {
    std::vector<std::string> args;
    for (uint8_t b : bytes) {
        char part[4];
        std::snprintf(part, sizeof part, "%02x", b);
        args.push_back(part);
    }
    test::ToolRun run = test::run_tool("sg_decode_sense", args);
    Decoded d;
    std::istringstream lines(run.output);
    std::getline(lines, d.first);
    std::getline(lines, d.additional);
    size_t at = run.output.find("Progress indication: ");
    if (at != std::string::npos) {
        // 21 is the length of "Progress indication: "; the value ends at the next blank or line
        // end.
        std::string rest = run.output.substr(at + 21);
        d.progress = rest.substr(0, rest.find_first_of(" \n"));
    }
    return d;
}

// The sense key's name as the peer prints it after "Sense key: ".
std::string key_name(const std::string& first) {
    // An empty result means the peer named no sense key; 11 is the length of the label.
    size_t at = first.find("Sense key: ");
    return at == std::string::npos ? std::string() : first.substr(at + 11);
}

// The peer reads the same bytes; for key, asc and ascq its text of our
// reading (as plain fixed sense) must be its text of the original.
TEST(SenseData, AgreesWithSgDecodeSense) {
    QVX_REQUIRE_TOOL("sg_decode_sense");
    for (const SenseCase& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> original = bytes_of(c.bytes);
        SenseData ours = parse_sense(original.data(), original.size());
        Decoded peer = decode(original);
        if (key_name(peer.first).empty()) {
            EXPECT_EQ(ours.key, 0) << peer.first;
            EXPECT_EQ(ours.asc, 0);
            continue;
        }
        // Writing our reading back as sense lets the peer name both sides, so its wording need not
        // be listed here. Byte 7 must count the 10 bytes after the header, or the codes at 12 and
        // 13 would lie outside the sense.
        std::vector<uint8_t> canonical(18, 0);
        canonical[0] = 0x70;
        canonical[2] = ours.key;
        canonical[7] = 10;
        canonical[12] = ours.asc;
        canonical[13] = ours.ascq;
        Decoded again = decode(canonical);
        EXPECT_EQ(key_name(again.first), key_name(peer.first));
        // The second line is compared only if it is about the additional sense; otherwise our
        // codes must both be zero.
        if (peer.additional.rfind("Additional sense", 0) == 0 || peer.additional.find("ASC=") != std::string::npos)
            EXPECT_EQ(again.additional, peer.additional);
        else
            EXPECT_TRUE(ours.asc == 0 && ours.ascq == 0) << peer.additional;
        EXPECT_EQ(ours.deferred, peer.first.find("deferred") != std::string::npos) << peer.first;
        EXPECT_EQ(ours.descriptor_format, peer.first.rfind("Descriptor format", 0) == 0) << peer.first;
        // Stays empty without a valid progress, so a percentage printed by the peer alone fails
        // too.
        std::string progress;
        if (ours.progress_valid) {
            // The peer cuts its percentage to two places.
            unsigned hundredths = ours.progress * 10000u / 65536u;
            // 0x4000 gives 16384 * 10000 / 65536 = 2500, printed as 25.00%; 0xFFFF gives 9999, so
            // 99.99% and not 100.
            char text[16];
            std::snprintf(text, sizeof text, "%u.%02u%%", hundredths / 100, hundredths % 100);
            progress = text;
        }
        EXPECT_EQ(progress, peer.progress);
    }
}

SenseData sense_of(uint8_t key, uint8_t asc, uint8_t ascq, bool deferred = false) {
    SenseData s;
    s.key = key;
    s.asc = asc;
    s.ascq = ascq;
    s.deferred = deferred;
    return s;
}

// Codes without a text of their own leave the numbers and a trailing space, which the expected
// strings include.
TEST(SenseData, TextsInBothLanguages) {
    struct Case {
        SenseData sense;
        const char16_t* english;
        const char16_t* vietnamese;
    } cases[] = {
        {sense_of(2, 0x3A, 0x01), u"SCSI sense 2/3A/01 No disc in the drive.", u"SCSI sense 2/3A/01 Không có đĩa trong ổ."},
        {sense_of(5, 0x30, 0x05), u"SCSI sense 5/30/05 Incompatible / unsupported medium.",
         u"SCSI sense 5/30/05 Đĩa không tương thích / không hỗ trợ."},
        {sense_of(5, 0x21, 0x00), u"SCSI sense 5/21/00 Address out of range (disc full?).",
         u"SCSI sense 5/21/00 Địa chỉ vượt quá giới hạn (đĩa đầy?)."},
        {sense_of(3, 0x11, 0x05), u"SCSI sense 3/11/05 Medium error.", u"SCSI sense 3/11/05 Lỗi đĩa (medium error)."},
        {sense_of(4, 0x44, 0x00), u"SCSI sense 4/44/00 Drive hardware error.", u"SCSI sense 4/44/00 Lỗi phần cứng ổ đĩa."},
        {sense_of(7, 0x27, 0x00), u"SCSI sense 7/27/00 The disc is write protected / closed.",
         u"SCSI sense 7/27/00 Đĩa được bảo vệ ghi / đã đóng."},
        {sense_of(2, 0x04, 0x01), u"SCSI sense 2/04/01 ", u"SCSI sense 2/04/01 "},
        {sense_of(5, 0x24, 0x00), u"SCSI sense 5/24/00 ", u"SCSI sense 5/24/00 "},
        {sense_of(0xB, 0x00, 0x00), u"SCSI sense B/00/00 ", u"SCSI sense B/00/00 "},
        {sense_of(3, 0x0C, 0x00, true), u"SCSI sense 3/0C/00 Medium error. (deferred error)",
         u"SCSI sense 3/0C/00 Lỗi đĩa (medium error). (lỗi báo trễ)"},
        {sense_of(6, 0x29, 0x00, true), u"SCSI sense 6/29/00 (deferred error)", u"SCSI sense 6/29/00 (lỗi báo trễ)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sense_text(c.sense, 0), c.english);
        // Lives for one pass only: the next pass expects English again, so its end must restore
        // the language.
        test::Language vietnamese(true);
        EXPECT_EQ(sense_text(c.sense, 0), c.vietnamese);
    }
    // A failed call gives the system's message of its errno.
    EXPECT_EQ(sense_text(sense_of(kTransportFailure, 0, 0), ETIMEDOUT), win32_message(ETIMEDOUT));
    // ETIMEDOUT is 110 on Linux, 0x6E; this pins the number, which the comparison above would not
    // notice missing.
    EXPECT_NE(win32_message(ETIMEDOUT).find(u"(0x0000006E)"), std::u16string::npos);
}

}  // namespace
}  // namespace qvx
