// The engine's view of time. Every tick, timestamp and sleep goes through
// this seam so that throttles, retries and time-outs can be tested at once.
#pragma once

#include <cstdint>

namespace qvx {

struct ClockSeam {
    uint64_t (*tick_ms)();       // milliseconds of a clock that never goes back
    int64_t (*now_filetime)();   // UTC, 100-ns units since 1601
    void (*sleep_ms)(uint32_t);
};

// Null restores the system clock. Meant for tests; not thread-safe against
// callers that are using the clock at that moment.
void set_clock_seam(const ClockSeam* seam);

uint64_t tick_ms();
int64_t now_filetime();
void sleep_ms(uint32_t ms);

}  // namespace qvx
