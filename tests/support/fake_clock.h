// A clock for tests: time stands still until the test (or a sleep) moves it.
#pragma once

#include <cstdint>

namespace qvx::test {

// Installs itself as the engine's clock for its lifetime.
class FakeClock {
public:
    explicit FakeClock(uint64_t start_tick_ms = 1000000, int64_t start_filetime = 133000000000000000LL);
    ~FakeClock();
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    void advance(uint64_t ms);
    uint64_t tick() const;
    // Total of all sleeps asked for since the clock was installed.
    uint64_t slept_ms() const;
};

}  // namespace qvx::test
