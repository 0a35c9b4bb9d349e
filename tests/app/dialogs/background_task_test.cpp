// Short worker tasks: the program's events go on while they run, they count
// as running jobs, and nothing follows them on a window that has closed.
#include "app/dialogs/background_task.h"
#include "app/dialogs/progress_dialog.h"
#include "app/core/core_exception.h"

#include <QDialog>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace Quorvantilexis;
using namespace std::chrono_literals;

TEST(BackgroundTask, EventsGoOnWhileItRunsAndItCountsAsARunningJob) {
    QWidget window;
    window.show();
    const int before = ProgressDialog::RunningCount();
    // The job waits for this flag, and the timer's handler is what sets it. If Run held up the
    // event loop, the test would hang instead of failing a check. The flag is atomic because two
    // threads share it.
    std::atomic<bool> release{false};
    int countInside = -1, ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        // The count is taken before the flag is raised, so the job is certainly still running at
        // that moment. Testing for exactly 3 keeps later ticks from overwriting it.
        if (++ticks == 3) {
            countInside = ProgressDialog::RunningCount();
            release = true;
        }
    });
    tick.start(5);
    const std::optional<int> result = BackgroundTask::Run(&window, [&] {
        while (!release) std::this_thread::sleep_for(1ms);
        return 42;
    });
    EXPECT_EQ(result, 42);
    EXPECT_EQ(countInside, before + 1);
    EXPECT_EQ(ProgressDialog::RunningCount(), before);
}

TEST(BackgroundTask, AFailureReachesTheCallerAndAQuickJobNeedsNoWait) {
    QWidget window;
    window.show();
    const int before = ProgressDialog::RunningCount();
    try {
        // The return type is spelled out because a lambda that just throws would otherwise be
        // deduced as void, which is the other form of Run.
        BackgroundTask::Run(&window, []() -> int { throw Core::CoreException(-6, "gone"); });
        ADD_FAILURE() << "no exception";
    } catch (const Core::CoreException& e) {
        EXPECT_EQ(e.Code(), -6);
    }
    EXPECT_EQ(ProgressDialog::RunningCount(), before);
    // A job without a result reports true when it is done. Twenty rounds give a job that ends at
    // once many chances to finish before the waiting starts.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(BackgroundTask::Run(&window, [] {}), true);
    EXPECT_EQ(ProgressDialog::RunningCount(), before);
}

TEST(BackgroundTask, NothingFollowsOnAWindowClosedOrGoneMeanwhile) {
    QDialog dialog;
    dialog.show();
    // The dialog closes after 10 ms and the job throws after 60 ms, so the failure arrives late.
    // It must not come out of Run; the caller gets an empty result.
    QTimer::singleShot(10, &dialog, [&] { dialog.done(QDialog::Rejected); });
    const auto closed = BackgroundTask::Run(&dialog, [] {
        std::this_thread::sleep_for(60ms);
        throw Core::CoreException(-4, "not shown to anyone");
    });
    EXPECT_FALSE(closed.has_value());

    auto* gone = new QDialog;
    gone->show();
    // The event loop deletes the dialog while Run is still waiting on it, so Run must not use the
    // pointer afterwards. This is also why the test has no delete of its own.
    QTimer::singleShot(10, gone, [gone] { gone->deleteLater(); });
    const auto deleted = BackgroundTask::Run(gone, [] {
        std::this_thread::sleep_for(60ms);
        return 1;
    });
    EXPECT_FALSE(deleted.has_value());
}

}  // namespace
