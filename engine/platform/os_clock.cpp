// The system clocks and sleeping, on POSIX.
#include "os_clock.h"

#include <cerrno>
#include <ctime>

namespace qvx::os {

uint64_t monotonic_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Whole milliseconds, rounded down: 2 s and 1999999 ns give 2001.
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

int64_t realtime_filetime() {
    // Seconds from 1601-01-01 to 1970-01-01.
    constexpr int64_t kEpochDelta = 11644473600LL;
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // Ticks are 100 ns, ten million a second; 1970-01-01 itself gives 116444736000000000.
    return (static_cast<int64_t>(ts.tv_sec) + kEpochDelta) * 10000000LL + ts.tv_nsec / 100;
}

void sleep_ms(uint32_t ms) {
    timespec req{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // An interrupted sleep stores the time left in req, so the next round waits only for the
    // remainder.
    while (nanosleep(&req, &req) != 0 && errno == EINTR) {
    }
}

}  // namespace qvx::os
