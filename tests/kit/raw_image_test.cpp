// The raw-sector wrappers of the fixture kit, checked against bchunk, which
// turns a BIN/CUE pair back into the plain image.
#include "tests/support/container_images.h"
#include "tests/support/cue_writer.h"
#include "tests/support/iso_maker.h"
#include "tests/support/peer_tools.h"
#include "tests/support/raw_image.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace qvx::test {
namespace {

// Supplies the plain image that the round trip starts from and is compared with.
class RawImageKit : public TempDirTest {
protected:
    std::vector<uint8_t> plain_iso() {
        make_sample_tree(tmp / "tree");
        // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a
        // method that returns one.
        EXPECT_TRUE(make_plain_iso(tmp / "tree", tmp / "plain.iso"));
        return read_file(tmp / "plain.iso");
    }
};

// Wraps the image into raw sectors, describes them in a cue sheet and lets bchunk unwrap them, so
// an outside program judges the layout. The mode in the cue must match the sector kind, because
// bchunk takes from it where the user data starts in each sector.
TEST_F(RawImageKit, BchunkGivesBackThePlainImage) {
    QVX_REQUIRE_TOOL("xorriso");
    QVX_REQUIRE_TOOL("bchunk");
    const std::vector<uint8_t> plain = plain_iso();
    struct Case {
        SectorKind kind;
        const char* mode;
    };
    for (const Case& c : {Case{SectorKind::Mode1_2352, "MODE1/2352"}, Case{SectorKind::Mode2Form1_2352, "MODE2/2352"}}) {
        SCOPED_TRACE(c.mode);
        RawOptions options;
        options.kind = c.kind;
        wrap_plain_file(tmp / "plain.iso", tmp / "image.bin", options);
        // The file wrapper and the in-memory wrapper must give the same bytes.
        ASSERT_EQ(read_file(tmp / "image.bin"), wrap_plain_image(plain, options));
        write_single_track_cue(tmp / "image.cue", "image.bin", c.mode);
        ToolRun run = run_tool("bchunk", {(tmp / "image.bin").string(), (tmp / "image.cue").string(),
                                          (tmp / "back").string()});
        ASSERT_EQ(run.exit_code, 0) << run.output;
        // bchunk adds the two-digit track number and the extension to the base name it was given.
        EXPECT_EQ(read_file(tmp / "back01.iso"), plain);
    }
}

TEST_F(RawImageKit, SectorFieldsSitWhereTheFormatPutsThem) {
    std::vector<uint8_t> user = pattern_bytes(2048, 9);
    struct Case {
        SectorKind kind;
        size_t size;
        size_t user_offset;
        size_t edc_offset;  // the EDC covers the bytes from edc_start up to it
        // Mode 1 counts from the sync bytes at 0. Mode 2 Form 1 leaves out sync and header and
        // starts at the subheader, byte 16, or byte 0 in a 2336-byte sector, which lacks those 16
        // bytes.
        size_t edc_start;
    };
    const Case cases[] = {
        {SectorKind::Mode1_2352, 2352, 16, 2064, 0},      {SectorKind::Mode2Form1_2352, 2352, 24, 2072, 16},
        {SectorKind::Mode2Form1_2336, 2336, 8, 2056, 0},  {SectorKind::Mode1_2448, 2448, 16, 2064, 0},
        {SectorKind::Mode2Form1_2448, 2448, 24, 2072, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        RawOptions options;
        options.kind = c.kind;
        options.subchannel_fill = 0x5A;
        EXPECT_EQ(raw_format(c.kind).raw_sector_size, c.size);
        EXPECT_EQ(raw_format(c.kind).user_data_offset, c.user_offset);
        std::vector<uint8_t> sector(c.size);
        // LBA 4350 is 00:60:00 + 150 frames: minute 01, second 00, frame 00.
        make_raw_sector(user.data(), 4350, options, sector.data());
        EXPECT_TRUE(std::equal(user.begin(), user.end(), sector.begin() + c.user_offset));
        uint32_t edc = cd_edc(sector.data() + c.edc_start, c.edc_offset - c.edc_start);
        // The EDC is stored low byte first, right after the user data: 16 + 2048 = 2064. The top
        // byte is widened before the shift to keep it out of the sign bit of int.
        EXPECT_EQ(sector[c.edc_offset] | sector[c.edc_offset + 1] << 8 | sector[c.edc_offset + 2] << 16 |
                      uint32_t(sector[c.edc_offset + 3]) << 24,
                  edc);
        if (c.size != 2336) {
            EXPECT_EQ(sector[0], 0x00);
            EXPECT_EQ(sector[11], 0x00);
            EXPECT_EQ(sector[1], 0xFF);
            // The address is in BCD: 4350 + 150 = 4500 frames, at 75 a second exactly 60 seconds,
            // hence 01:00:00.
            EXPECT_EQ(sector[12], 0x01);
            EXPECT_EQ(sector[13], 0x00);
            EXPECT_EQ(sector[14], 0x00);
            EXPECT_EQ(sector[15], c.user_offset == 16 ? 1 : 2);
        }
        if (c.size == 2448) {
            // The 96 subchannel bytes follow the 2352 of the sector, so 2400 lies in their middle.
            EXPECT_EQ(sector[2400], 0x5A);
        }
        // The buffer still holds the EDC from before, so this passes only if the field is
        // overwritten with zeros.
        options.real_edc = false;
        make_raw_sector(user.data(), 4350, options, sector.data());
        EXPECT_EQ(sector[c.edc_offset] | sector[c.edc_offset + 1] | sector[c.edc_offset + 2] | sector[c.edc_offset + 3],
                  0);
    }
}

}  // namespace
}  // namespace qvx::test
