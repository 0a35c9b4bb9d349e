// The progress window and RunAsync: texts, cancel, close and keys, results
// and exceptions, the running-job count, coalesced redraws, and the job
// never outliving its window.
#include "app/core/core_exception.h"
#include "app/core/iso_core.h"
#include "app/dialogs/progress_dialog.h"
#include "app/ui/language.h"
#include "tests/support/app/qt_path.h"
#include "tests/support/app/scripted_answers.h"
#include "tests/support/temp_dir.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace {

using namespace Quorvantilexis;
using namespace std::chrono_literals;
using Sink = ProgressDialog::Sink;
using qvx::test::AskKind;
using qvx::test::ScriptedAnswers;

// Exercises a progress window whose job runs on a worker thread while the caller waits in the
// window's modal loop. The two talk through the Sink: Report carries progress out and the Cancel
// flag carries the request in. A scripted handler runs with the window up and has to let the job
// end, by cancelling or by moving a shared variable on, or RunAsync would not return. The job's
// result or exception comes back from RunAsync, after which RunningCount must be at its old value.
struct Cancelled : std::runtime_error {
    Cancelled() : std::runtime_error("Cancelled.") {}
};

// A job that reports once, then waits for the cancel flag the way the
// engine does at each progress call, and ends as a cancelled engine call.
struct WaitForCancel {
    // Pointers to the test's own flags, so a copy of the job still sets the same ones. The flags
    // must outlive the RunAsync call.
    std::atomic<bool>* sawCancel;
    std::atomic<bool>* ended;
    void operator()(const Sink& sink) const {
        sink->Report(1, 100, QString("Writing"));
        // The limit turns a lost cancel into a failed check of sawCancel instead of a test that
        // hangs.
        const auto give_up = std::chrono::steady_clock::now() + 20s;
        while (!sink->Cancel && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(1ms);
        *sawCancel = sink->Cancel.load();
        *ended = true;
        // Thrown after both flags are set, so whoever catches it can already read them.
        throw Cancelled();
    }
};

// A cast to a reference throws std::bad_cast if the dialog is of another type, so a wrong window
// cannot pass unnoticed.
ProgressDialog& AsProgress(QDialog& d) { return dynamic_cast<ProgressDialog&>(d); }

// qWaitFor keeps handling events while it waits, which the window needs in order to redraw.
bool WaitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 10000); }

TEST(ProgressView, BarAndDetailFollowElapsedDoneAndTotal) {
    L::SetVietnamese(false);
    struct Case {
        double elapsed;
        // In bytes. A total of zero or less means it is unknown, and then the detail is only the
        // clock: 75.2 seconds give 1:15 and 3700 give 1:01:40.
        int64_t done, total;
        bool indeterminate;
        // In thousandths and held at 1000, even where the detail goes on to 200.0%.
        int bar;
        QString detail;
    };
    // Take 1024 of 4096 bytes after 4 seconds: the bar is at 250, the speed is 1024 / 4 = 256 B/s,
    // and the 3072 bytes left need 3072 / 256 = 12 seconds. At 2 and 3 seconds the speed is shown
    // without an estimate, and at half a second neither is. Fractions of the speed are cut off, so
    // 1024 / 3 gives 341. Once done reaches the total there is nothing left to estimate.
    const Case cases[] = {
        {0.5, 0, 0, true, 0, "0:00"},
        {75.2, 5, 0, true, 0, "1:15"},
        {3700, 1, -1, true, 0, "1:01:40"},
        {0.5, 512, 1024, false, 500, "50.0%  •  512 B / 1.00 KB"},
        {2, 1024, 4096, false, 250, "25.0%  •  1.00 KB / 4.00 KB  •  512 B/s"},
        {3, 1024, 4096, false, 250, "25.0%  •  1.00 KB / 4.00 KB  •  341 B/s"},
        {4, 1024, 4096, false, 250, "25.0%  •  1.00 KB / 4.00 KB  •  256 B/s  •  remaining 0:12"},
        {10, 4096, 4096, false, 1000, "100.0%  •  4.00 KB / 4.00 KB  •  409 B/s"},
        {10, 8192, 4096, false, 1000, "200.0%  •  8.00 KB / 4.00 KB  •  819 B/s"},
        {10, 0, 4096, false, 0, "0.0%  •  0 B / 4.00 KB  •  0 B/s"},
        // A tiny done over a huge total: the estimate is clamped, not "?".
        {3600, 1, INT64_MAX, false, 0, "0.0%  •  1 B / 8388608 TB  •  0 B/s  •  remaining 99:59:59"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.detail.toStdString());
        const ProgressView view = ProgressViewOf(std::chrono::duration<double>(c.elapsed), c.done, c.total);
        EXPECT_EQ(view.indeterminate, c.indeterminate);
        // The bar's value carries no meaning while the total is unknown, so it is not compared.
        if (!c.indeterminate) {
            EXPECT_EQ(view.bar, c.bar);
        }
        EXPECT_EQ(view.detail, c.detail);
    }
    L::SetVietnamese(true);
    EXPECT_EQ(ProgressViewOf(std::chrono::duration<double>(4), 1024, 4096).detail,
              "25.0%  •  1.00 KB / 4.00 KB  •  256 B/s  •  còn 0:12");
}

TEST(ProgressDialog, ResultsAndExceptionsComeBackAndTheCountIsRestored) {
    ScriptedAnswers answers;
    // The count is compared with its value at the start, so the test does not depend on it being
    // zero.
    const int before = ProgressDialog::RunningCount();
    int seenWhileRunning = -1;
    EXPECT_EQ(ProgressDialog::RunAsync(nullptr, "Counting", [&](const Sink&) {
                  // Read on the worker thread, while the job itself still counts as running.
                  seenWhileRunning = ProgressDialog::RunningCount();
                  return 42;
              }),
              42);
    EXPECT_EQ(seenWhileRunning, before + 1);
    EXPECT_EQ(ProgressDialog::RunningCount(), before);

    bool ran = false;
    ProgressDialog::RunAsync(nullptr, "Nothing back", [&](const Sink&) { ran = true; });
    EXPECT_TRUE(ran);

    try {
        // The explicit QString makes this a job with a result; a lambda that only throws would
        // otherwise return void, which is the other kind of job.
        ProgressDialog::RunAsync(nullptr, "Failing", [](const Sink&) -> QString { throw std::out_of_range("index 7"); });
        ADD_FAILURE() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "index 7");
    }
    EXPECT_EQ(ProgressDialog::RunningCount(), before);
}

TEST(ProgressDialog, CancelCloseAndTheirRepeatsSetTheFlagAndSayCancelling) {
    struct Case {
        const char* name;
        std::function<void(ProgressDialog&)> request;
    };
    // The repeats matter because the first request already disables the button and changes the
    // text, and a second must leave that as it is.
    const Case cases[] = {
        {"Cancel", [](ProgressDialog& d) { d.CancelButton()->click(); }},
        {"Cancel twice", [](ProgressDialog& d) { d.CancelButton()->click(); d.CancelButton()->click(); }},
        {"the window's close button", [](ProgressDialog& d) { d.close(); }},
        {"close, then Cancel", [](ProgressDialog& d) { d.close(); d.CancelButton()->click(); }},
    };
    for (bool vietnamese : {false, true}) {
        L::SetVietnamese(vietnamese);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (vietnamese ? " (vi)" : " (en)"));
            ScriptedAnswers answers;
            std::atomic<bool> sawCancel{false}, ended{false};
            bool stayedOpen = false, buttonOff = false;
            QString status;
            answers.Handle(AskKind::Progress, "Burning", [&](QDialog& shown) {
                ProgressDialog& d = AsProgress(shown);
                c.request(d);
                // Closing is only a request here: the window has to stay until the job has noticed
                // the flag and ended.
                stayedOpen = d.isVisible();
                buttonOff = !d.CancelButton()->isEnabled();
                status = d.StatusText();
            });
            // Getting the job's own exception back shows that the call waited for the job to end
            // after the request.
            EXPECT_THROW(ProgressDialog::RunAsync(nullptr, "Burning", WaitForCancel{&sawCancel, &ended}), Cancelled);
            EXPECT_TRUE(sawCancel);
            EXPECT_TRUE(stayedOpen);
            EXPECT_TRUE(buttonOff);
            EXPECT_EQ(status, vietnamese ? "Đang huỷ..." : "Cancelling...");
        }
    }
}

TEST(ProgressDialog, EscapeAndKeysHeldFromBeforeNeitherCloseNorCancel) {
    ScriptedAnswers answers;
    std::atomic<bool> sawCancel{false}, ended{false};
    // The starting values are the failing ones, so the test also fails if the handler never runs.
    bool cancelFocused = true, cancelledByKeys = true, open = false;
    answers.Handle(AskKind::Progress, "Erasing", [&](QDialog& shown) {
        ProgressDialog& d = AsProgress(shown);
        cancelFocused = d.focusWidget() == d.CancelButton();
        // With nothing focused the keys go to the dialog itself, so they are delivered in either
        // case.
        QWidget* target = d.focusWidget() ? d.focusWidget() : &d;
        for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) QTest::keyClick(target, key);
        QTest::qWait(20);
        // Read before the click below, which sets the same flag in order to end the job.
        cancelledByKeys = d.JobSink()->Cancel;
        open = d.isVisible();
        d.CancelButton()->click();
    });
    EXPECT_THROW(ProgressDialog::RunAsync(nullptr, "Erasing", WaitForCancel{&sawCancel, &ended}), Cancelled);
    EXPECT_FALSE(cancelFocused);
    EXPECT_FALSE(cancelledByKeys);
    EXPECT_TRUE(open);
}

TEST(ProgressDialog, StatusTextKeepsTheLastOneAndShowsItAgainAfterCancel) {
    L::SetVietnamese(false);
    ScriptedAnswers answers;
    // Keeps the two threads in step: the job waits at each stage until the handler raises this, so
    // each report is checked before the next one is sent.
    std::atomic<int> step{0};
    QStringList seen;
    QString detailAtStart;
    bool barIndeterminateAtStart = false;
    auto job = [&](const Sink& sink) {
        auto waitFor = [&](int n) {
            const auto give_up = std::chrono::steady_clock::now() + 20s;
            while (step < n && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(1ms);
        };
        waitFor(1);
        sink->Report(10, 100, QString("Writing files"));
        waitFor(2);
        // No text comes with this report, so the earlier one has to stay while the numbers move
        // on.
        sink->Report(20, 100, std::nullopt);
        waitFor(3);
        while (!sink->Cancel) std::this_thread::sleep_for(1ms);
        // Sent after the cancel, again without a text. It must bring "Writing files" back in place
        // of "Cancelling...".
        sink->Report(30, 100, std::nullopt);
        // Holds the job, and with it the window, until the handler has read the last status.
        waitFor(4);
    };
    answers.Handle(AskKind::Progress, "Saving image", [&](QDialog& shown) {
        ProgressDialog& d = AsProgress(shown);
        seen << d.StatusText();
        // Qt draws a bar whose minimum and maximum are both 0 as a busy indicator.
        barIndeterminateAtStart = d.Bar()->maximum() == 0;
        detailAtStart = d.DetailText();
        step = 1;
        EXPECT_TRUE(WaitFor([&] { return d.StatusText() == "Writing files"; }));
        seen << d.StatusText();
        step = 2;
        EXPECT_TRUE(WaitFor([&] { return d.DetailText().startsWith("20.0%"); }));
        seen << d.StatusText();
        step = 3;
        d.CancelButton()->click();
        // Read right after the click without handling events, so the job's next report has not
        // been drawn over the text yet.
        seen << d.StatusText();
        EXPECT_TRUE(WaitFor([&] { return d.DetailText().startsWith("30.0%"); }));
        seen << d.StatusText();
        step = 4;
    });
    ProgressDialog::RunAsync(nullptr, "Saving image", job);
    EXPECT_EQ(seen, QStringList({"Saving image...", "Writing files", "Writing files", "Cancelling...", "Writing files"}));
    EXPECT_TRUE(barIndeterminateAtStart);
    EXPECT_EQ(detailAtStart, "");
}

TEST(ProgressDialog, TheClockMovesWhileTheEngineIsQuiet) {
    ScriptedAnswers answers;
    QStringList details;
    answers.Handle(AskKind::Progress, "Waiting for the drive", [&](QDialog& shown) {
        ProgressDialog& d = AsProgress(shown);
        // The job reports only once, so nothing but the window's own timer can bring the detail to
        // one second.
        EXPECT_TRUE(WaitFor([&] { return d.DetailText() == "0:01"; }));
        details << d.DetailText() << d.StatusText();
        d.CancelButton()->click();
    });
    ProgressDialog::RunAsync(nullptr, "Waiting for the drive", [](const Sink& sink) {
        // With a total of 0 the detail is the elapsed time alone.
        sink->Report(0, 0, QString("Waiting"));
        while (!sink->Cancel) std::this_thread::sleep_for(1ms);
    });
    EXPECT_EQ(details, QStringList({"0:01", "Waiting"}));
}

TEST(ProgressDialog, AMillionReportsCostAFewRedraws) {
    ScriptedAnswers answers;
    // Holds the job back until the clock has started, so the time measured covers all of its
    // reports.
    std::atomic<bool> go{false};
    QElapsedTimer clock;
    int redraws = 0;
    QString lastStatus;
    answers.Handle(AskKind::Progress, "Hashing", [&](QDialog& shown) {
        ProgressDialog& d = AsProgress(shown);
        clock.start();
        go = true;
        // The window hides when the job has ended. The dialog object is still there, as RunAsync
        // cannot return before this handler does.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !d.isVisible(); }, 60000));
        // The last report may come after the last redraw; one more shows it.
        d.Refresh();
        redraws = d.RefreshCount();
        lastStatus = d.StatusText();
    });
    ProgressDialog::RunAsync(nullptr, "Hashing", [&](const Sink& sink) {
        while (!go) std::this_thread::sleep_for(1ms);
        // Each text is its own number, so the final status tells which report was shown last.
        for (int i = 1; i <= 1000000; ++i) sink->Report(i, 1000000, QString::number(i));
    });
    // A run of 160 ms, for example, may have at most 160 / 16 + 3 = 13 redraws.
    const qint64 ms = clock.elapsed();
    // One each 16 ms at the most (about 60 a second), the first at once, and
    // the final look.
    EXPECT_LE(redraws, ms / 16 + 3) << ms << " ms";
    // The Refresh call in the handler accounts for one, so at least one more must have come while
    // the job was reporting.
    EXPECT_GE(redraws, 2);
    EXPECT_EQ(lastStatus, "1000000");
}

TEST(ProgressDialog, AJobThatEndsBeforeTheWindowShowsStillClosesIt) {
    // The worker's Finish is spent before the window is shown.
    int shown = 0;
    // A plain answerer is used because the wait has to happen before show() starts the modal loop.
    auto previous = Ui::SetAnswerer([&](const Ui::Asked&, QDialog& dialog, const Ui::ShowFn& show) {
        EXPECT_TRUE(QTest::qWaitFor([] { return ProgressDialog::RunningCount() == 0; }, 5000));
        // Delivers what the worker queued for the UI thread while the window is still hidden.
        QApplication::processEvents();
        // Ends the test with a failure instead of a hang. The timer is tied to the dialog, so it
        // does not fire once the dialog is gone.
        QTimer::singleShot(5000, &dialog, [&dialog] {
            ADD_FAILURE() << "the window stayed open";
            dialog.done(QDialog::Rejected);
        });
        ++shown;
        return show();
    });
    EXPECT_EQ(ProgressDialog::RunAsync(nullptr, "Quick", [](const Sink&) { return 7; }), 7);
    // Puts the earlier answerer back for the tests that follow.
    Ui::SetAnswerer(std::move(previous));
    EXPECT_EQ(shown, 1);
}

TEST(ProgressDialog, TheJobNeverOutlivesItsWindow) {
    struct Case {
        const char* name;
        Ui::Answerer answerer;
        bool throws;
    };
    const Case cases[] = {
        {"the modal loop ends early",
         [](const Ui::Asked&, QDialog& d, const Ui::ShowFn& show) {
             // Ends the loop from outside without asking for a cancel, so RunAsync has to set the
             // flag and wait for the job itself.
             QTimer::singleShot(50, &d, [&d] { d.done(QDialog::Rejected); });
             return show();
         },
         false},
        {"showing throws",
         [](const Ui::Asked&, QDialog&, const Ui::ShowFn&) -> std::any { throw std::runtime_error("no screen"); },
         true},
        {"answered without showing", [](const Ui::Asked&, QDialog&, const Ui::ShowFn&) { return std::any(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = ProgressDialog::RunningCount();
        auto previous = Ui::SetAnswerer(c.answerer);
        std::atomic<bool> sawCancel{false}, ended{false};
        bool endedWhenBack = false;
        try {
            ProgressDialog::RunAsync(nullptr, "Copying disc", WaitForCancel{&sawCancel, &ended});
        } catch (const Cancelled&) {
            // Cancelled derives from std::runtime_error, so it must be caught first, or it would
            // be compared with "no screen". It arrives in the two cases where showing does not
            // throw.
            EXPECT_FALSE(c.throws);
        } catch (const std::runtime_error& e) {
            EXPECT_TRUE(c.throws);
            EXPECT_STREQ(e.what(), "no screen");
        }
        // Taken as soon as the call is over, so a job that ends a little later would be caught
        // out.
        endedWhenBack = ended;
        Ui::SetAnswerer(std::move(previous));
        EXPECT_TRUE(endedWhenBack);
        EXPECT_TRUE(sawCancel);
        EXPECT_EQ(ProgressDialog::RunningCount(), before);
    }
}

TEST(ProgressDialog, AThreadThatFailsToStartRestoresTheCount) {
    // A default stack no address space can hold makes every new thread fail.
    pthread_attr_t original, huge;
    ASSERT_EQ(pthread_getattr_default_np(&original), 0);
    size_t stack = 0;
    pthread_attr_getstacksize(&original, &stack);
    pthread_attr_init(&huge);
    // 2^46 bytes are 64 TiB.
    pthread_attr_setstacksize(&huge, size_t{1} << 46);
    // This default holds for the whole process, so from here to its restoration no check may leave
    // the function early.
    ASSERT_EQ(pthread_setattr_default_np(&huge), 0);
    const int before = ProgressDialog::RunningCount();
    bool ran = false, threw = false;
    try {
        ProgressDialog::RunAsync(nullptr, "Never", [&](const Sink&) { ran = true; });
    } catch (const std::system_error&) {
        // std::thread reports a thread it cannot start as std::system_error.
        threw = true;
    }
    pthread_attr_t restore;
    pthread_attr_init(&restore);
    pthread_attr_setstacksize(&restore, stack);
    // The old size is back before the checks below, because the skip returns from the test.
    pthread_setattr_default_np(&restore);
    pthread_attr_destroy(&restore);
    pthread_attr_destroy(&huge);
    pthread_attr_destroy(&original);
    // Where the system does grant such a stack, the failure cannot be brought about and there is
    // nothing to test.
    if (!threw && ran) GTEST_SKIP() << "the system started a thread with a 64 TiB stack";
    EXPECT_TRUE(threw);
    EXPECT_FALSE(ran);
    EXPECT_EQ(ProgressDialog::RunningCount(), before);
}

}  // namespace

namespace {

// The window's sink as the facade uses it: the engine's own reports drive
// the window, and Cancel stops the engine with its cancellation.
TEST(ProgressDialogWithTheEngine, ChecksumReportsAndCancels) {
    qvx::test::TempDir dir;
    // Large enough for the hashing to be still under way when the handler cancels; 96 << 20 bytes
    // are shown as 96.0 MB.
    qvx::test::write_file(dir / "big.bin", std::vector<uint8_t>(size_t{96} << 20, 0x5A));
    const QString path = qvx::test::ToQ(dir / "big.bin");
    ScriptedAnswers answers;
    QString detail;
    answers.Handle(AskKind::Progress, "Checksum", [&](QDialog& shown) {
        ProgressDialog& d = AsProgress(shown);
        // Waits for the engine's total to appear, so the cancel comes after a real report and not
        // before the work has begun.
        EXPECT_TRUE(WaitFor([&] { return !d.DetailText().isEmpty() && d.DetailText().contains("96.0 MB"); }));
        detail = d.DetailText();
        d.CancelButton()->click();
    });
    try {
        ProgressDialog::RunAsync(nullptr, "Checksum", [&](const Sink& sink) { return Core::IsoCore::Hash(path, sink); });
        ADD_FAILURE() << "the checksum was not cancelled";
    } catch (const Core::CoreException& e) {
        EXPECT_TRUE(e.Cancelled()) << e.what();
    }
    EXPECT_TRUE(detail.endsWith("/ 96.0 MB")) << detail.toStdString();

    // The same file is hashed again and left to finish, which shows that the earlier cancel does
    // not carry over to a new run.
    const QString report =
        ProgressDialog::RunAsync(nullptr, "Checksum", [&](const Sink& sink) { return Core::IsoCore::Hash(path, sink); });
    EXPECT_TRUE(report.contains("SHA-256")) << report.toStdString();
}

}  // namespace
