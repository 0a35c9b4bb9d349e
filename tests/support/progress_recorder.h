// The progress callback of a long engine call, recorded, and a clock that
// lets every one of its reports through.
#pragma once

#include "engine/core/progress.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qvx::test {

// Installs itself as the engine's clock for its lifetime; every reading is
// 100 ms after the one before, so the progress throttle never holds back.
class RunningClock {
public:
    RunningClock();
    ~RunningClock();
    RunningClock(const RunningClock&) = delete;
    RunningClock& operator=(const RunningClock&) = delete;
};

// Collects every call of the progress callback; answer, when set, is what
// the callback returns (nonzero asks to cancel).
struct Recorder {
    struct Call {
        int64_t done, total;
        std::u16string text;
    };
    std::vector<Call> calls;
    std::function<int32_t(const Call&)> answer;

    static int32_t callback(void* user, int64_t done, int64_t total, const char16_t* text);
    // A Progress whose callback is this recorder.
    Progress progress();
};

}  // namespace qvx::test
