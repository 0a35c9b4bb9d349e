/*
 * Drives a set of jobs that all receive the same piece of bytes, handed over with start and
 * completed with wait. The caller may reuse a buffer only after wait returns, and wait is also
 * where a job's error surfaces. The tests cover order, failure and destruction with a piece still
 * pending.
 */
#include "engine/core/piece_workers.h"

#include "engine/core/error.h"

#include <gtest/gtest.h>

#include <atomic>
#include <numeric>

namespace qvx {
namespace {

TEST(PieceWorkers, EveryJobSeesEveryPieceInOrder) {
    std::vector<std::vector<int>> seen(3);
    std::vector<PieceWorkers::Job> jobs;
    // Each job writes only to its own vector, so no lock is needed. It stores the first byte plus
    // the length: round 0 gives 0 + 1 = 1 and round 49 gives 50, which is the expected 1 to 50.
    for (size_t i = 0; i < seen.size(); ++i)
        jobs.push_back([&seen, i](const unsigned char* p, size_t n) { seen[i].push_back(p[0] + static_cast<int>(n)); });
    PieceWorkers workers(std::move(jobs));
    unsigned char pieces[2][4] = {};
    for (int k = 0; k < 50; ++k) {
        unsigned char* piece = pieces[k % 2];
        piece[0] = static_cast<unsigned char>(k);
        workers.start(piece, 1);
        workers.wait();
    }
    std::vector<int> expected(50);
    std::iota(expected.begin(), expected.end(), 1);
    for (const auto& s : seen) EXPECT_EQ(s, expected);
}

// A failing job's error reaches the caller's thread; the others finish the
// piece, and the threads are joined when the owner goes.
TEST(PieceWorkers, FailureOfAJobIsRethrownByWait) {
    std::atomic<int> others{0};
    {
        PieceWorkers workers({
            [](const unsigned char*, size_t n) {
                // Only the two-byte piece fails, so the first round shows that the same workers
                // run normally before the error.
                if (n == 2) throw_error(ErrorCode::Failed, u"BCryptHashData");
            },
            [&others](const unsigned char*, size_t) { ++others; },
        });
        unsigned char piece[2] = {};
        workers.start(piece, 1);
        workers.wait();
        workers.start(piece, 2);
        try {
            workers.wait();
            FAIL() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.code, -1);
            EXPECT_EQ(e.message, u"BCryptHashData");
        }
    }
    EXPECT_EQ(others.load(), 2);
}

TEST(PieceWorkers, OwnerMayGoWhileAPieceIsInFlight) {
    std::atomic<int> done{0};
    unsigned char piece[1] = {};
    {
        PieceWorkers workers({[&done](const unsigned char*, size_t) { ++done; }});
        workers.start(piece, 1);
    }
    // Either count is right: the piece may have run or been dropped. The counter and buffer
    // outlive the workers because they are declared outside the block.
    EXPECT_LE(done.load(), 1);
}

}  // namespace
}  // namespace qvx
