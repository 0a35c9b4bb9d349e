// The guard that every guarded entry of the C interface runs its body in,
// and the calling thread's last-error text that it keeps.
#pragma once

#include "qvx.h"

#include "engine/core/error.h"
#include "engine/core/progress.h"

#include <cstdint>
#include <type_traits>

namespace qvx {

void clear_last_error() noexcept;
// What qvx_last_error hands out: never null, valid until the thread's next
// guarded call.
const char16_t* last_error_pointer() noexcept;
// Turns the exception being handled into the last-error text and returns
// the negative result for it. Only inside a catch block.
int32_t fail_with_current_exception() noexcept;
// The text of a failure to allocate, for the one entry outside the guard
// that can fail.
void set_out_of_memory_error() noexcept;

// Runs body() and returns its result; any failure becomes a negative code
// with its message as the thread's last-error text. The result type is the
// body's, so a 64-bit size is never cut to 32 bits.
template <typename Body>
auto guarded_call(Body&& body) noexcept -> std::invoke_result_t<Body&> {
    using Result = std::invoke_result_t<Body&>;
    static_assert(std::is_same_v<Result, int32_t> || std::is_same_v<Result, int64_t>,
                  "an entry returns int32_t or int64_t");
    clear_last_error();
    try {
        return body();
    } catch (...) {
        return static_cast<Result>(fail_with_current_exception());
    }
}

[[noreturn]] void throw_invalid_argument();

// The required pointer arguments of an entry, in the order of its arguments:
// the first null one fails with -3 before any work.
template <typename... T>
void require(const T*... pointers) {
    ((pointers ? void() : throw_invalid_argument()), ...);
}

inline Progress progress_from(qvx_progress_fn callback, void* user) {
    Progress progress{};
    progress.callback = callback;
    progress.user = user;
    return progress;
}

}  // namespace qvx
