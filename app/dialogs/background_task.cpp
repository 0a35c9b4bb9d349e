#include "background_task.h"

#include "progress_dialog.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>

#include <atomic>
#include <thread>

namespace Quorvantilexis {
namespace {

const QEvent::Type kEndedEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Ends the wait once the worker says so. The event is a copy Qt makes of a
// fixed one, as the progress window's are, so that ThreadSanitizer sees no
// allocation of ours crossing Qt's queue.
class Waiter : public QObject {
public:
    explicit Waiter(QEventLoop& loop) : loop_(loop) {}
    static void Wake(Waiter* waiter) {
        static const QEvent ended(kEndedEvent);
        QCoreApplication::postEvent(waiter, ended.clone());
    }

protected:
    bool event(QEvent* event) override {
        if (event->type() != kEndedEvent) return QObject::event(event);
        loop_.quit();
        return true;
    }

private:
    QEventLoop& loop_;
};

}  // namespace

bool BackgroundTask::RunCounted(QWidget* context, const std::function<void()>& work) {
    const QPointer<QWidget> alive(context);
    QEventLoop loop;
    Waiter waiter(loop);
    std::atomic<bool> ended{false};
    ProgressDialog::JobStarted();
    std::thread worker;
    try {
        worker = std::thread([&] {
            work();
            ended.store(true);
            ProgressDialog::JobEnded();
            Waiter::Wake(&waiter);
        });
    } catch (...) {
        ProgressDialog::JobEnded();
        throw;
    }
    // A wake-up sent before the loop runs waits in the queue for it.
    if (!ended.load()) loop.exec();
    // The loop also ends when the program quits; the work is short and is
    // waited for, so nothing it uses goes away under it.
    worker.join();
    return alive && alive->isVisible();
}

}  // namespace Quorvantilexis
