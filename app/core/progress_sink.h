// What a long job reports to and is cancelled through: made by the progress
// window, handed to one job, read by the engine's progress callback.
#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

namespace Quorvantilexis::Core {

struct ProgressSink {
    // Every progress call of the engine, on the engine's thread: bytes done,
    // bytes in all, and a status text when the engine gave one. May be empty.
    std::function<void(int64_t done, int64_t total, const std::optional<QString>& text)> Report;
    // Set on the UI thread, answered to the engine on its next progress call.
    std::atomic<bool> Cancel{false};
};

}  // namespace Quorvantilexis::Core
