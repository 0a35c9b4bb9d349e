/*
 * Forwards each time query and sleep to the functions of one process-wide table held in an atomic
 * pointer; until another table is installed, that is the system's own clock.
 */
#include "clock.h"

#include "../platform/os_clock.h"

#include <atomic>

namespace qvx {

namespace {

const ClockSeam kSystemClock{&os::monotonic_ms, &os::realtime_filetime, &os::sleep_ms};

std::atomic<const ClockSeam*> g_clock{&kSystemClock};

}  // namespace

void set_clock_seam(const ClockSeam* seam) { g_clock.store(seam ? seam : &kSystemClock); }

uint64_t tick_ms() { return g_clock.load(std::memory_order_relaxed)->tick_ms(); }

int64_t now_filetime() { return g_clock.load(std::memory_order_relaxed)->now_filetime(); }

void sleep_ms(uint32_t ms) { g_clock.load(std::memory_order_relaxed)->sleep_ms(ms); }

}  // namespace qvx
