/*
 * Checks the CRC-32 routines against zlib and the published check value. The general entry point,
 * the table path and the carry-less multiplication path all take a previous CRC and return the
 * updated one, so results can be chained or compared directly. Generated bytes are run through
 * them at varied lengths, alignments and split points, with zlib as the reference. The carry-less
 * path may be called only after crc32_clmul_supported() has said yes, and the tests keep to that
 * order.
 */
#include "engine/core/crc32.h"
#include "engine/core/crc32_paths.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace qvx {
namespace {

// The length 9 leaves out the string's terminating zero. With length 0 the previous value comes
// back unchanged.
TEST(Crc32, CheckValueOfTheNineDigits) {
    const char digits[] = "123456789";
    EXPECT_EQ(crc32_update(0, digits, 9), 0xCBF43926u);
    EXPECT_EQ(crc32_update(0, digits, 0), 0u);
}

// The 64 spare bytes cover the shifted starts: the furthest read ends at 15 + 4096 = 4111 of 4160.
TEST(Crc32, MatchesZlibOnEveryLengthAndAlignment) {
    std::vector<uint8_t> bytes = test::pattern_bytes(4096 + 64, 7);
    for (size_t offset = 0; offset < 16; ++offset) {
        for (size_t length : {0, 1, 7, 15, 16, 17, 31, 32, 33, 255, 1000, 4096}) {
            uint32_t ours = crc32_update(0, bytes.data() + offset, length);
            uint32_t theirs = static_cast<uint32_t>(::crc32(0, bytes.data() + offset, static_cast<uInt>(length)));
            ASSERT_EQ(ours, theirs) << "offset " << offset << " length " << length;
        }
    }
}

// The result of each call is the starting value of the next. The listed pieces cover 54113 bytes
// and the last call takes the other 45887.
TEST(Crc32, PiecesContinueOneAnother) {
    std::vector<uint8_t> bytes = test::pattern_bytes(100000, 3);
    uint32_t whole = crc32_update(0, bytes.data(), bytes.size());
    uint32_t running = 0;
    size_t done = 0;
    for (size_t piece : {1, 3, 16, 4093, 50000}) {
        running = crc32_update(running, bytes.data() + done, piece);
        done += piece;
    }
    running = crc32_update(running, bytes.data() + done, bytes.size() - done);
    EXPECT_EQ(running, whole);
}

// Gives zlib the engine's argument and result types. Its uLong may be wider than 32 bits, and its
// length is a uInt, so n must fit in one.
uint32_t zlib_crc(uint32_t previous, const uint8_t* p, size_t n) {
    return static_cast<uint32_t>(::crc32(previous, p, static_cast<uInt>(n)));
}

// The folding path takes whole 16-byte blocks, at least four, and leaves the
// rest to the tables: lengths around those edges, at every alignment.
TEST(Crc32, BothPathsMatchZlibAroundTheFoldingEdges) {
    std::vector<uint8_t> bytes = test::pattern_bytes(70000, 11);
    // 63, 64 and 65 surround the four-block minimum, 79 and 80 the fifth block. The longest read
    // ends at 15 + 65543 = 65558, within the buffer.
    const size_t lengths[] = {0,   1,   15,  16,  48,  63,  64,  65,  79,  80,  95,  111, 112, 127,  128,
                              129, 143, 144, 191, 192, 193, 255, 256, 257, 1023, 1024, 1025, 4099, 65536 + 7};
    for (size_t offset = 0; offset < 16; ++offset) {
        for (size_t length : lengths) {
            const uint8_t* p = bytes.data() + offset;
            uint32_t expected = zlib_crc(0, p, length);
            // Called directly so that the tables are checked at these lengths even if crc32_update
            // takes the other path.
            ASSERT_EQ(crc32_update_tables(0, p, length), expected) << "offset " << offset << " length " << length;
            ASSERT_EQ(crc32_update(0, p, length), expected) << "offset " << offset << " length " << length;
            if (crc32_clmul_supported()) {
                ASSERT_EQ(crc32_update_clmul(0, p, length), expected) << "offset " << offset << " length " << length;
            }
        }
    }
}

// A CRC carried in from earlier data must enter the first folded block.
TEST(Crc32, FoldingPathContinuesAnyPreviousValue) {
    if (!crc32_clmul_supported()) GTEST_SKIP() << "this processor has no carry-less multiplication";
    std::vector<uint8_t> bytes = test::pattern_bytes(5000, 4);
    // Even the largest split leaves 2000 bytes, well above the 64 that folding needs, and the odd
    // splits also shift the start.
    for (size_t split : {1, 15, 16, 17, 100, 3000}) {
        uint32_t head = zlib_crc(0, bytes.data(), split);
        EXPECT_EQ(crc32_update_clmul(head, bytes.data() + split, bytes.size() - split),
                  zlib_crc(0, bytes.data(), bytes.size()))
            << "split " << split;
    }
    // Arbitrary starting values, not just CRCs of real data. 4096 is 256 whole blocks, so no tail
    // is left to the tables.
    for (uint32_t previous : {0u, 1u, 0x80000000u, 0xFFFFFFFFu, 0xCBF43926u})
        EXPECT_EQ(crc32_update_clmul(previous, bytes.data(), 4096), zlib_crc(previous, bytes.data(), 4096));
}

// Uniform data over 1 MiB: with zeros, the result depends only on the starting state and the
// length.
TEST(Crc32, AllZerosAndAllOnesBlocks) {
    for (uint8_t fill : {uint8_t{0x00}, uint8_t{0xFF}}) {
        std::vector<uint8_t> bytes(1 << 20, fill);
        EXPECT_EQ(crc32_update(0, bytes.data(), bytes.size()), zlib_crc(0, bytes.data(), bytes.size()));
    }
}

}  // namespace
}  // namespace qvx
