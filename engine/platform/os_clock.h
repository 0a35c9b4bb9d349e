// The system clocks and sleeping, on POSIX.
#pragma once

#include <cstdint>

namespace qvx::os {

// Milliseconds of a clock that never goes back (CLOCK_MONOTONIC).
uint64_t monotonic_ms();

// The current UTC time in 100-ns units since 1601-01-01 (CLOCK_REALTIME).
int64_t realtime_filetime();

void sleep_ms(uint32_t ms);

}  // namespace qvx::os
