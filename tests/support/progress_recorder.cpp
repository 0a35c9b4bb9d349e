/*
 * Swaps the engine's clock for a counter that advances on every reading, and stores progress calls
 * while optionally answering them.
 */
#include "progress_recorder.h"

#include "engine/core/clock.h"

#include <atomic>

namespace qvx::test {

namespace {

std::atomic<uint64_t> running_now{1000000};

uint64_t running_tick() { return running_now += 100; }
int64_t fixed_filetime() { return 133000000000000000LL; }
void no_sleep(uint32_t) {}

const ClockSeam running_seam{&running_tick, &fixed_filetime, &no_sleep};

}  // namespace

RunningClock::RunningClock() { set_clock_seam(&running_seam); }

// Sets no seam rather than the previous one, so the lifetimes of two RunningClocks must not
// overlap.
RunningClock::~RunningClock() { set_clock_seam(nullptr); }

int32_t Recorder::callback(void* user, int64_t done, int64_t total, const char16_t* text) {
    auto* self = static_cast<Recorder*>(user);
    self->calls.push_back({done, total, text ? std::u16string(text) : std::u16string()});
    // The call is stored first, so `answer` already finds it in `calls`.
    return self->answer ? self->answer(self->calls.back()) : 0;
}

Progress Recorder::progress() {
    Progress p{};
    p.callback = &Recorder::callback;
    // The Progress points at this recorder, which must therefore outlive it and stay where it is.
    p.user = this;
    return p;
}

}  // namespace qvx::test
