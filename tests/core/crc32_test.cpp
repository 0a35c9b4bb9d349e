#include "engine/core/crc32.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace qvx {
namespace {

TEST(Crc32, CheckValueOfTheNineDigits) {
    const char digits[] = "123456789";
    EXPECT_EQ(crc32_update(0, digits, 9), 0xCBF43926u);
    EXPECT_EQ(crc32_update(0, digits, 0), 0u);
}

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

}  // namespace
}  // namespace qvx
