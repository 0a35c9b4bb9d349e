#include "log_store.h"

#include "app/ui/guarded_slot.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTime>

#include <algorithm>

namespace Quorvantilexis {
namespace {
const QEvent::Type kScheduleEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
}  // namespace

LogStore::LogStore(std::chrono::milliseconds interval, QObject* parent) : QObject(parent), interval_(interval) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, Ui::Guarded([this] { Fire(); }));
}

void LogStore::Append(const QString& text) {
    const QString line =
        QStringLiteral("[") + QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("] ") + text;
    {
        std::lock_guard<std::mutex> hold(lock_);
        lines_.push_back(line);
        while (lines_.size() > static_cast<size_t>(kMaxLines)) lines_.pop_front();
        ++appended_;
    }
    // One queued call however many lines arrive before it runs: a worker
    // logging a line per file must not fill the UI thread's queue. The event
    // is a copy Qt makes of a fixed one, as the progress window's are: an
    // allocation of ours handed through Qt's queue from a worker would look
    // like a race to ThreadSanitizer, which cannot see Qt's locks.
    if (!posted_.exchange(true)) {
        static const QEvent schedule(kScheduleEvent);
        QCoreApplication::postEvent(this, schedule.clone());
    }
}

bool LogStore::event(QEvent* event) {
    if (event->type() != kScheduleEvent) return QObject::event(event);
    Ui::RunGuarded([this] { Schedule(); });
    return true;
}

void LogStore::Schedule() {
    const auto since = std::chrono::milliseconds(sinceRefresh_.isValid() ? sinceRefresh_.elapsed() : interval_.count());
    timer_.start(std::max(std::chrono::milliseconds(0), interval_ - since));
}

void LogStore::Fire() {
    // Cleared first: a line that arrives while the box takes the new ones
    // asks for the next refresh instead of being left behind.
    posted_.store(false);
    sinceRefresh_.start();
    ++refreshes_;
    emit Refresh();
}

QString LogStore::Text() const { return Lines().join(QStringLiteral("\r\n")); }

QStringList LogStore::Lines() const {
    std::lock_guard<std::mutex> hold(lock_);
    return QStringList(lines_.begin(), lines_.end());
}

void LogStore::Clear() {
    std::lock_guard<std::mutex> hold(lock_);
    lines_.clear();
}

QStringList LogStore::TakeNew(uint64_t& seen) const {
    std::lock_guard<std::mutex> hold(lock_);
    const uint64_t fresh = appended_ > seen ? appended_ - seen : 0;
    const size_t count = static_cast<size_t>(std::min<uint64_t>(fresh, lines_.size()));
    seen = appended_;
    return QStringList(lines_.end() - static_cast<std::ptrdiff_t>(count), lines_.end());
}

uint64_t LogStore::Appended() const {
    std::lock_guard<std::mutex> hold(lock_);
    return appended_;
}

}  // namespace Quorvantilexis
