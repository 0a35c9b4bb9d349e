// The modal progress window of one long engine job, and RunAsync, which runs
// the job on a thread of its own behind it: a bar, the engine's status
// text, percentage, sizes, speed and remaining time, and Cancel. The job's
// result or exception comes back to the caller once the window has closed.
#pragma once

#include "app/core/progress_sink.h"
#include "dialog_base.h"

#include <QElapsedTimer>
#include <QString>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <future>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

class QLabel;
class QProgressBar;

namespace Quorvantilexis {

// What the bar and the detail line show for a job that has run for elapsed
// and reported done of total bytes.
struct ProgressView {
    bool indeterminate = true;
    int bar = 0;  // 0 to 1000 when determinate
    QString detail;
};
ProgressView ProgressViewOf(std::chrono::duration<double> elapsed, int64_t done, int64_t total);

class ProgressDialog : public DialogBase {
    Q_OBJECT
public:
    using Sink = std::shared_ptr<Core::ProgressSink>;

    explicit ProgressDialog(const QString& title);

    // Runs job(sink) on its own thread while the window is shown modally over
    // owner, and returns the job's result or throws its exception (a
    // cancelled engine call throws the facade's cancellation). The job has
    // ended, one way or the other, before this returns. The job hands the
    // sink to the facade call it makes.
    template <typename Job>
    static auto RunAsync(QWidget* owner, const QString& title, Job&& job) -> std::invoke_result_t<Job&, const Sink&>;

    // Jobs started by RunAsync and not yet ended, in the whole program,
    // with the short tasks that run without a window (BackgroundTask).
    static int RunningCount();
    // For those short tasks: one more job running, and one ended (from any
    // thread, once the job's work is over).
    static void JobStarted();
    static void JobEnded();

    const Sink& JobSink() const { return sink_; }
    // On the engine's thread: stores the values and asks for one redraw.
    void OnReport(int64_t done, int64_t total, const std::optional<QString>& text);
    // Redraws bar and texts from the stored values.
    void Refresh();
    // The cancel button, and every close request while the job runs.
    void RequestCancel();
    // Closes the window for good once the job has ended.
    void Finish();
    bool CanEscape() const override { return false; }

    QProgressBar* Bar() const { return bar_; }
    QString StatusText() const;
    QString DetailText() const;
    QPushButton* CancelButton() const { return cancel_; }
    // How often Refresh has redrawn the window: what a flood of reports costs.
    int RefreshCount() const { return refreshes_; }

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    void Run(QWidget* owner, std::function<void(const Sink&)> job);
    void Show(const ProgressView& view);
    void RefreshTime();
    std::chrono::duration<double> Elapsed() const;

    QLabel* status_;
    QProgressBar* bar_;
    QLabel* detail_;
    QPushButton* cancel_ = nullptr;
    Sink sink_ = std::make_shared<Core::ProgressSink>();

    mutable std::mutex lock_;
    int64_t done_ = 0, total_ = 0;
    std::optional<QString> lastText_;

    std::atomic<int> refreshPending_{0};
    std::atomic<bool> jobEnded_{false};
    std::chrono::steady_clock::time_point start_;
    QElapsedTimer sinceRefresh_;
    QTimer throttle_;
    QTimer clockTick_;
    bool closingAllowed_ = false;
    int refreshes_ = 0;
};

template <typename Job>
auto ProgressDialog::RunAsync(QWidget* owner, const QString& title, Job&& job)
    -> std::invoke_result_t<Job&, const Sink&> {
    using T = std::invoke_result_t<Job&, const Sink&>;
    std::promise<T> promise;
    std::future<T> result = promise.get_future();
    {
        ProgressDialog dialog(title);
        dialog.Run(owner, [&](const Sink& sink) {
            try {
                if constexpr (std::is_void_v<T>) {
                    job(sink);
                    promise.set_value();
                } else {
                    promise.set_value(job(sink));
                }
            } catch (...) {
                promise.set_exception(std::current_exception());
            }
        });
    }
    return result.get();
}

}  // namespace Quorvantilexis
