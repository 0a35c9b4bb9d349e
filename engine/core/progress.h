// The progress and cancel context of one long-running call.
#pragma once

#include <cstdint>
#include <string>

namespace qvx {

// Same shape as the interface's progress callback; nonzero asks to cancel.
using ProgressCallback = int32_t (*)(void* user, int64_t done, int64_t total, const char16_t* text);

// No constructor on purpose: the caller zero-fills it (Progress p{}) and
// sets callback and user; the worker sets total and moves done.
struct Progress {
    ProgressCallback callback;
    void* user;
    int64_t total;
    int64_t done;
    uint64_t last_report_tick;

    // Unforced reports reach the callback at most once per 50 ms.
    void report(bool forced = false);
    void advance(int64_t n);
    void set_done(int64_t n);
    // Logged, and passed to the callback at once.
    void status(const std::u16string& text);
};

}  // namespace qvx
