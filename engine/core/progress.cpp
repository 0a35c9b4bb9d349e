/*
 * Passes progress to the caller's callback and turns a nonzero answer into a cancellation thrown
 * through the work in hand.
 */
#include "progress.h"

#include "clock.h"
#include "error.h"
#include "log.h"

namespace qvx {

namespace {
constexpr uint64_t kReportIntervalMs = 50;
}

void Progress::report(bool forced) {
    if (!callback) return;
    uint64_t now = tick_ms();
    // A report skipped here does not ask about cancelling either.
    if (!forced && now - last_report_tick < kReportIntervalMs) return;
    last_report_tick = now;
    if (callback(user, done, total, nullptr) != 0) throw_cancelled();
}

void Progress::advance(int64_t n) {
    done += n;
    report(false);
}

void Progress::set_done(int64_t n) {
    done = n;
    report(false);
}

void Progress::status(const std::u16string& text) {
    log_line(text);
    if (callback && callback(user, done, total, text.c_str()) != 0) throw_cancelled();
    // Counts as a report, so the next unforced one waits its 50 ms.
    last_report_tick = tick_ms();
}

}  // namespace qvx
