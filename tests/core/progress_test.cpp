/*
 * Checks how Progress passes work counts and status texts to a callback, under a fake clock that
 * moves only when a test advances it. Unforced reports are limited to one in 50 ms, while forced
 * ones and status texts go out at once. The callback's answer travels back the same way: a nonzero
 * value becomes an Error thrown from the call that reported.
 */
#include "engine/core/error.h"
#include "engine/core/log.h"
#include "engine/core/progress.h"

#include "tests/support/fake_clock.h"
#include "tests/support/log_capture.h"
#include "tests/support/print_u16.h"

#include <gtest/gtest.h>

#include <vector>

namespace qvx {
namespace {

// Records what the callback receives and gives back a chosen answer. Whether a text was passed is
// kept apart from the text, since a null pointer and an empty string would otherwise look alike.
struct Calls {
    struct Call {
        int64_t done, total;
        std::u16string text;
        bool had_text;
    };
    std::vector<Call> calls;
    int32_t answer = 0;

    static int32_t callback(void* user, int64_t done, int64_t total, const char16_t* text) {
        auto* self = static_cast<Calls*>(user);
        self->calls.push_back({done, total, text ? text : u"", text != nullptr});
        return self->answer;
    }
    Progress progress() {
        Progress p{};
        p.callback = &Calls::callback;
        // The Progress holds a plain pointer to this object, which therefore has to outlive it and
        // stay in place.
        p.user = this;
        return p;
    }
};

TEST(ProgressThrottle, UnforcedReportsAtMostEvery50ms) {
    test::FakeClock clock;
    Calls calls;
    Progress p = calls.progress();
    p.total = 100;
    p.advance(1);  // first report: the last report tick is 0, long ago
    p.advance(1);
    clock.advance(49);
    p.advance(1);
    // The clock is now exactly 50 ms past the first report, which is enough. The steps held back
    // still counted, so this second call carries done = 4.
    clock.advance(1);
    p.advance(1);
    ASSERT_EQ(calls.calls.size(), 2u);
    EXPECT_EQ(calls.calls[0].done, 1);
    EXPECT_EQ(calls.calls[1].done, 4);
    EXPECT_EQ(calls.calls[1].total, 100);
    EXPECT_FALSE(calls.calls[1].had_text);
}

TEST(ProgressThrottle, ForcedReportsAlwaysReach) {
    test::FakeClock clock;
    Calls calls;
    Progress p = calls.progress();
    p.report(true);
    p.report(true);
    p.set_done(7);
    p.report(true);
    ASSERT_EQ(calls.calls.size(), 3u);
    EXPECT_EQ(calls.calls[2].done, 7);
}

TEST(ProgressThrottle, StatusDelaysTheNextUnforcedReport) {
    test::FakeClock clock;
    test::LogCapture log;
    Calls calls;
    Progress p = calls.progress();
    p.status(u"Reading...");
    clock.advance(30);
    p.advance(5);
    // At 30 ms the first step was still held back, because the status text had restarted the
    // interval. At 50 ms the next one gets through with 5 + 5 = 10.
    clock.advance(20);
    p.advance(5);
    ASSERT_EQ(calls.calls.size(), 2u);
    EXPECT_EQ(calls.calls[0].text, u"Reading...");
    EXPECT_TRUE(calls.calls[0].had_text);
    EXPECT_EQ(calls.calls[1].done, 10);
    EXPECT_EQ(log.lines(), std::vector<std::u16string>{u"Reading..."});
}

TEST(ProgressCancel, NonzeroAnswerCancelsFromReportAndStatus) {
    test::FakeClock clock;
    Calls calls;
    calls.answer = 1;
    Progress p = calls.progress();
    for (int way = 0; way < 3; ++way) {
        try {
            if (way == 0) p.report(true);
            if (way == 1) p.status(u"phase");
            if (way == 2) {
                // The earlier rounds may have counted as reports, so the clock moves well past the
                // interval; otherwise this unforced step could be held back and never see the
                // answer.
                clock.advance(100);
                p.advance(1);
            }
            FAIL() << "way " << way;
        } catch (const Error& e) {
            EXPECT_EQ(e.code, -2);
            EXPECT_EQ(e.message, u"Operation cancelled.");
        }
    }
}

TEST(ProgressSilent, NullCallbackNeverCallsNorCancelsButStillLogs) {
    test::LogCapture log;
    Progress p{};
    p.total = 10;
    p.advance(5);
    p.report(true);
    p.status(u"still logged");
    // The count goes on without a callback, so callers need no separate path for silent work.
    EXPECT_EQ(p.done, 5);
    EXPECT_TRUE(log.contains(u"still logged"));
}

TEST(Log, WithoutCallbackDoesNothing) {
    log_line(u"nobody listens");
    SUCCEED();
}

}  // namespace
}  // namespace qvx
