#include "progress_dialog.h"

#include "app/theme.h"
#include "app/ui/elided_label.h"
#include "app/ui/fmt.h"
#include "app/ui/font_px.h"
#include "app/ui/guarded_slot.h"
#include "app/ui/language.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <thread>

namespace Quorvantilexis {
namespace {

std::atomic<int> running_jobs{0};

const QEvent::Type kRefreshEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type kFinishEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// What the worker posts to the window. The copies are made by Qt itself:
// an event allocated in our code and handed over through Qt's queue (whose
// lock ThreadSanitizer cannot see, Qt not being built with it) would look
// like a race to the sanitizer on every report.
void Post(QObject* receiver, QEvent::Type type, int priority) {
    static const QEvent refresh(kRefreshEvent), finish(kFinishEvent);
    QCoreApplication::postEvent(receiver, (type == kRefreshEvent ? refresh : finish).clone(), priority);
}

// About 60 redraws a second at the most, however fast the engine reports.
constexpr qint64 kRefreshSpacingMs = 16;
// Beyond this an estimate says nothing, and a tiny "done" cannot overflow.
constexpr double kLongestRemainingSeconds = 100.0 * 3600.0 - 1.0;

const QString kBullet = QStringLiteral("  \u2022  ");

}  // namespace

ProgressView ProgressViewOf(std::chrono::duration<double> elapsed, int64_t done, int64_t total) {
    ProgressView view;
    if (total <= 0) {
        view.detail = Ui::Fmt::Duration(elapsed);
        return view;
    }
    const double seconds = elapsed.count();
    const double fraction = static_cast<double>(done) / static_cast<double>(total);
    view.indeterminate = false;
    view.bar = static_cast<int>(std::clamp(fraction * 1000.0, 0.0, 1000.0));
    QString speed, remaining;
    if (seconds > 1) speed = kBullet + Ui::Fmt::Speed(static_cast<double>(done) / seconds);
    if (seconds > 3 && done > 0 && done < total) {
        const double left = seconds * static_cast<double>(total - done) / static_cast<double>(done);
        remaining = kBullet + L::T("remaining ", "còn ") +
                    Ui::Fmt::Duration(std::chrono::duration<double>(std::min(left, kLongestRemainingSeconds)));
    }
    view.detail = QString::number(fraction * 100.0, 'f', 1) + QStringLiteral("%") + kBullet + Ui::Fmt::Size(done) +
                  QStringLiteral(" / ") + Ui::Fmt::Size(total) + speed + remaining;
    return view;
}

ProgressDialog::ProgressDialog(const QString& title)
    : DialogBase(title, 520),
      status_(new QLabel),
      bar_(new QProgressBar),
      detail_(new Ui::ElidedLabel),
      start_(std::chrono::steady_clock::now()) {
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    status_->setMaximumHeight(40);
    Ui::SetFontPx(status_, 12.5);
    AppTheme::Res(status_, AppTheme::Role::Foreground, QStringLiteral("Text"));
    bar_->setRange(0, 1000);
    bar_->setFixedHeight(6);
    bar_->setTextVisible(false);
    Ui::SetFontPx(detail_, 11.5);
    AppTheme::Res(detail_, AppTheme::Role::Foreground, QStringLiteral("SubText"));

    auto* panel = new QWidget;
    auto* stack = new QVBoxLayout(panel);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(status_);
    stack->addSpacing(6);
    stack->addWidget(bar_);
    stack->addSpacing(8);
    stack->addWidget(detail_);
    Compose(title, {}, panel);

    cancel_ = AddButton(L::T("Cancel", "Huỷ"), QStringLiteral("danger"), [this] { RequestCancel(); });
    // The window holds the focus at first, not Cancel: Enter or Space still
    // held from the dialog before must not cancel the job.
    setFocusPolicy(Qt::StrongFocus);

    sink_->Report = [this](int64_t done, int64_t total, const std::optional<QString>& text) {
        OnReport(done, total, text);
    };

    throttle_.setSingleShot(true);
    connect(&throttle_, &QTimer::timeout, this, Ui::Guarded([this] { Refresh(); }));
    // The elapsed time moves on while the engine is quiet.
    clockTick_.setInterval(1000);
    connect(&clockTick_, &QTimer::timeout, this, Ui::Guarded([this] { RefreshTime(); }));
    clockTick_.start();
    sinceRefresh_.start();
}

int ProgressDialog::RunningCount() { return running_jobs.load(); }

void ProgressDialog::JobStarted() { running_jobs.fetch_add(1); }

void ProgressDialog::JobEnded() { running_jobs.fetch_sub(1); }

void ProgressDialog::Run(QWidget* owner, std::function<void(const Sink&)> job) {
    status_->setText(windowTitle() + QStringLiteral("..."));
    bar_->setRange(0, 0);

    std::exception_ptr failure;
    running_jobs.fetch_add(1);
    std::thread worker;
    try {
        worker = std::thread([this, &failure, job = std::move(job)] {
            try {
                job(sink_);
            } catch (...) {
                failure = std::current_exception();
            }
            jobEnded_.store(true);
            running_jobs.fetch_sub(1);
            Post(this, kFinishEvent, Qt::NormalEventPriority);
        });
    } catch (...) {
        running_jobs.fetch_sub(1);
        throw;
    }

    // The job never outlives its window: whatever ends the showing, the job
    // is told to stop and waited for before anything goes on.
    try {
        Ui::Asked asked;
        asked.kind = Ui::AskKind::Progress;
        asked.title = windowTitle();
        asked.buttons = {cancel_->text()};
        Ask(owner, std::move(asked));
    } catch (...) {
        sink_->Cancel = true;
        worker.join();
        throw;
    }
    if (!jobEnded_.load()) sink_->Cancel = true;
    worker.join();
    if (failure) std::rethrow_exception(failure);
}

void ProgressDialog::OnReport(int64_t done, int64_t total, const std::optional<QString>& text) {
    {
        std::lock_guard hold(lock_);
        done_ = done;
        total_ = total;
        if (text) lastText_ = *text;
    }
    if (refreshPending_.exchange(1) == 0)
        Post(this, kRefreshEvent, Qt::LowEventPriority);
}

bool ProgressDialog::event(QEvent* event) {
    if (event->type() == kFinishEvent) {
        Ui::RunGuarded([this] { Finish(); });
        return true;
    }
    if (event->type() != kRefreshEvent) return DialogBase::event(event);
    Ui::RunGuarded([this] {
        const qint64 since = sinceRefresh_.elapsed();
        if (since >= kRefreshSpacingMs) {
            Refresh();
        } else if (!throttle_.isActive()) {
            throttle_.start(static_cast<int>(kRefreshSpacingMs - since));
        }
    });
    return true;
}

void ProgressDialog::Refresh() {
    refreshPending_.store(0);
    sinceRefresh_.restart();
    ++refreshes_;
    int64_t done, total;
    std::optional<QString> text;
    {
        std::lock_guard hold(lock_);
        done = done_;
        total = total_;
        text = lastText_;
    }
    if (text) status_->setText(*text);
    Show(ProgressViewOf(Elapsed(), done, total));
}

// The clock alone: the status text stays as it is (a "Cancelling..." too).
void ProgressDialog::RefreshTime() {
    int64_t done, total;
    {
        std::lock_guard hold(lock_);
        done = done_;
        total = total_;
    }
    Show(ProgressViewOf(Elapsed(), done, total));
}

void ProgressDialog::Show(const ProgressView& view) {
    if (view.indeterminate) {
        bar_->setRange(0, 0);
    } else {
        bar_->setRange(0, 1000);
        bar_->setValue(view.bar);
    }
    static_cast<Ui::ElidedLabel*>(detail_)->SetFullText(view.detail);
}

std::chrono::duration<double> ProgressDialog::Elapsed() const { return std::chrono::steady_clock::now() - start_; }

void ProgressDialog::RequestCancel() {
    sink_->Cancel = true;
    cancel_->setEnabled(false);
    status_->setText(L::T("Cancelling...", "Đang huỷ..."));
}

void ProgressDialog::reject() {
    if (closingAllowed_) {
        DialogBase::reject();
        return;
    }
    RequestCancel();
}

void ProgressDialog::Finish() {
    closingAllowed_ = true;
    if (isVisible()) CloseWithoutResult();
}

void ProgressDialog::showEvent(QShowEvent* event) {
    DialogBase::showEvent(event);
    setFocus(Qt::OtherFocusReason);
    // A job that ended before the window was up (its Finish already spent)
    // still closes it.
    if (jobEnded_.load()) Post(this, kFinishEvent, Qt::NormalEventPriority);
}

QString ProgressDialog::StatusText() const { return status_->text(); }

QString ProgressDialog::DetailText() const { return static_cast<const Ui::ElidedLabel*>(detail_)->FullText(); }

}  // namespace Quorvantilexis
