/*
 * Replaces the engine's clock with counters that move only on a sleep or an advance. They are
 * globals shared by every instance, so one clock at a time; being atomic, they can be read from
 * other threads.
 */
#include "fake_clock.h"

#include "engine/core/clock.h"

#include <atomic>

namespace qvx::test {

namespace {

std::atomic<uint64_t> g_tick{0};
std::atomic<int64_t> g_filetime{0};
std::atomic<uint64_t> g_slept{0};

uint64_t fake_tick() { return g_tick.load(); }
int64_t fake_filetime() { return g_filetime.load(); }
// Returns at once. File time counts units of 100 ns, so 5 ms adds 50000.
void fake_sleep(uint32_t ms) {
    g_tick += ms;
    g_filetime += static_cast<int64_t>(ms) * 10000;
    g_slept += ms;
}

const ClockSeam kFakeSeam{&fake_tick, &fake_filetime, &fake_sleep};

}  // namespace

FakeClock::FakeClock(uint64_t start_tick_ms, int64_t start_filetime) {
    g_tick = start_tick_ms;
    g_filetime = start_filetime;
    g_slept = 0;
    set_clock_seam(&kFakeSeam);
}

FakeClock::~FakeClock() { set_clock_seam(nullptr); }

void FakeClock::advance(uint64_t ms) {
    g_tick += ms;
    g_filetime += static_cast<int64_t>(ms) * 10000;
}

uint64_t FakeClock::tick() const { return g_tick.load(); }

uint64_t FakeClock::slept_ms() const { return g_slept.load(); }

}  // namespace qvx::test
