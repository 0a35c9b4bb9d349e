// The short worker tasks that show no progress window (an image's
// information, listing drives and disks, mounting, ejecting): the work runs
// on a thread of its own while the program's events go on, and it counts as
// a running job, so the main window does not close under it. What follows
// the task runs only while the window that waited for it is still open.
#pragma once

#include <QPointer>
#include <QWidget>

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

namespace Quorvantilexis {

class BackgroundTask {
public:
    BackgroundTask() = delete;

    // Runs job() and returns its result once it has ended, or throws its
    // exception. None (and the job's failure dropped) when context was
    // closed or destroyed meanwhile: nothing is left to show it on. A job
    // without a result gives true in place of one.
    template <typename Job>
    static auto Run(QWidget* context, Job&& job);

private:
    // Runs work, which never throws, as described above; true when context
    // is still there and shown once it has ended.
    static bool RunCounted(QWidget* context, const std::function<void()>& work);
};

template <typename Job>
auto BackgroundTask::Run(QWidget* context, Job&& job) {
    using T = std::invoke_result_t<Job&>;
    using Value = std::conditional_t<std::is_void_v<T>, bool, T>;
    std::optional<Value> value;
    std::exception_ptr failure;
    const bool open = RunCounted(context, [&] {
        try {
            if constexpr (std::is_void_v<T>) {
                job();
                value.emplace(true);
            } else {
                value.emplace(job());
            }
        } catch (...) {
            failure = std::current_exception();
        }
    });
    if (!open) return std::optional<Value>();
    if (failure) std::rethrow_exception(failure);
    return value;
}

}  // namespace Quorvantilexis
