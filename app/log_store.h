// The activity log's lines: at most 400, each stamped with the time of day,
// kept for the whole run whatever the window rebuilds. Any thread appends
// (the engine logs on its workers, a line per extracted file); the window's
// box is told at most once per refresh interval, however many lines came,
// and then takes only the lines it has not shown yet.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>

namespace Quorvantilexis {

class LogStore : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 400;

    // Made on the UI thread; Refresh is emitted there.
    explicit LogStore(std::chrono::milliseconds interval = std::chrono::milliseconds(60), QObject* parent = nullptr);

    // Any thread: "[HH:mm:ss] " and the text; the oldest lines go once more
    // than 400 are kept.
    void Append(const QString& text);
    // Any thread: every kept line, joined by CR LF.
    QString Text() const;
    QStringList Lines() const;
    void Clear();

    // The lines appended since `seen` that are still kept (at most 400), in
    // order; `seen` then counts every line appended so far.
    QStringList TakeNew(uint64_t& seen) const;
    // Every line appended so far, also those no longer kept.
    uint64_t Appended() const;

    // How often Refresh was emitted: what a flood of lines costs the box.
    int RefreshCount() const { return refreshes_; }

signals:
    // On the UI thread, at most once per interval, after lines arrived.
    void Refresh();

protected:
    bool event(QEvent* event) override;

private:
    void Schedule();
    void Fire();

    mutable std::mutex lock_;
    std::deque<QString> lines_;
    uint64_t appended_ = 0;
    std::atomic<bool> posted_{false};
    std::chrono::milliseconds interval_;
    QTimer timer_;
    QElapsedTimer sinceRefresh_;
    int refreshes_ = 0;
};

}  // namespace Quorvantilexis
