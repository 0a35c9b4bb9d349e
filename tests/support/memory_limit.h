// Running a call in a child process whose memory is bounded, for tests
// that must show a job holds only so much, whatever its input claims.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace qvx::test {

struct LimitedRun {
    bool finished = false;  // the call returned, and within the limit
    std::string failure;    // otherwise what stopped it: the engine's text, "out of memory", a signal
    int64_t peak_bytes = -1;  // the most heap bytes live at once, where it can be measured
};

// Forks; the child runs the call with at most `limit` bytes more than it
// started with and reports back. Without AddressSanitizer the limit is an
// address-space limit (RLIMIT_AS), so an allocation past it fails; under
// it (which reserves terabytes of address space) every allocation is
// counted instead and a peak past the limit fails the run.
LimitedRun run_with_memory_limit(int64_t limit, const std::function<void()>& call);

}  // namespace qvx::test
