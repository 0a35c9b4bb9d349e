// The ring that reads an image ahead of the drive: pieces in order, as far
// ahead as it has room, the reader's failure met at its piece, and a ring
// dropped at any moment.
#include "engine/devices/burn_ring.h"

#include "tests/support/catch_error.h"

#include "engine/core/error.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace qvx {
namespace {

constexpr size_t kPiece = 4096;

std::vector<uint8_t> source_bytes(size_t n) {
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + i / 4096);
    return b;
}

TEST(ReadAheadRing, PiecesInOrderForEveryLength) {
    for (size_t total : {size_t{0}, size_t{1}, kPiece - 1, kPiece, kPiece + 1, 37 * kPiece + 5}) {
        SCOPED_TRACE(total);
        const std::vector<uint8_t> source = source_bytes(total);
        ReadAheadRing ring(static_cast<int64_t>(total), kPiece, 3, [&](int64_t offset, unsigned char* out, size_t n) {
            std::memcpy(out, source.data() + offset, n);
        });
        std::vector<uint8_t> got;
        for (;;) {
            ReadAheadRing::Piece piece = ring.next();
            if (!piece.bytes) break;
            EXPECT_EQ(piece.offset, static_cast<int64_t>(got.size()));
            EXPECT_EQ(reinterpret_cast<uintptr_t>(piece.bytes) % 4096, 0u);
            got.insert(got.end(), piece.bytes, piece.bytes + piece.length);
            ring.release();
        }
        EXPECT_EQ(got, source);
        EXPECT_FALSE(ring.next().bytes);
    }
}

// The reader fills every free slot while the caller holds a piece, and no
// more; once the ring is full it goes on when a batch of slots is free.
TEST(ReadAheadRing, ReadsAheadAsFarAsItHasRoom) {
    std::atomic<int> reads{0};
    ReadAheadRing ring(100 * kPiece, kPiece, 8, [&](int64_t, unsigned char*, size_t) { ++reads; }, 3);
    auto settle = [&](int expected) {
        for (int i = 0; i < 200 && reads < expected; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return reads.load();
    };
    ASSERT_TRUE(ring.next().bytes);
    EXPECT_EQ(settle(8), 8);
    ring.release();
    ASSERT_TRUE(ring.next().bytes);
    ring.release();
    EXPECT_EQ(settle(8), 8);
    ASSERT_TRUE(ring.next().bytes);
    ring.release();
    EXPECT_EQ(settle(11), 11);
}

TEST(ReadAheadRing, TheReadersFailureComesAtItsPiece) {
    ReadAheadRing ring(10 * kPiece, kPiece, 8, [](int64_t offset, unsigned char* out, size_t n) {
        if (offset == 3 * static_cast<int64_t>(kPiece)) throw_error(ErrorCode::IoError, u"Read error: image.iso");
        std::memset(out, 1, n);
    });
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(ring.next().bytes);
        ring.release();
    }
    Error e = test::catch_error([&] { ring.next(); });
    EXPECT_EQ(e.code, -4);
    EXPECT_EQ(e.message, u"Read error: image.iso");
    // It stays failed.
    EXPECT_EQ(test::catch_error([&] { ring.next(); }).code, -4);
}

// Dropped while its reader waits for room, or in the middle of a slow read:
// it stops and joins without reading on.
TEST(ReadAheadRing, DroppedAtAnyMoment) {
    std::atomic<int> reads{0};
    {
        ReadAheadRing ring(1000 * kPiece, kPiece, 2, [&](int64_t, unsigned char*, size_t) { ++reads; });
        ring.next();
        for (int i = 0; i < 200 && reads < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(reads.load(), 2);
    reads = 0;
    {
        ReadAheadRing ring(1000 * kPiece, kPiece, 64, [&](int64_t, unsigned char*, size_t) {
            ++reads;
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_LE(reads.load(), 2);
}

}  // namespace
}  // namespace qvx
