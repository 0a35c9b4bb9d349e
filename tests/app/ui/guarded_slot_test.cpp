// Exceptions of slots and callbacks stop at the guard and reach the handler
// of unhandled UI-thread errors instead of Qt's frames.
#include "app/ui/guarded_slot.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

namespace Ui = Quorvantilexis::Ui;

// Throws from guarded slots, timers and queued calls and checks what arrives at the handler for
// unhandled errors. RecordingHandler installs itself on construction, keeps the text of each error
// and puts the earlier handler back on destruction. Its lambda captures this, so the object has to
// stay alive and in place while guarded code can still run. The last test installs a handler that
// throws as well.
struct RecordingHandler {
    QStringList messages;
    Ui::UnhandledErrorHandler previous;
    RecordingHandler() {
        previous = Ui::SetUnhandledErrorHandler([this](std::exception_ptr error) {
            try {
                // Rethrowing gives the error its type back; a thrown value outside std::exception,
                // such as the int 42 below, is recorded as "?".
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                messages.append(e.what());
            } catch (...) {
                messages.append("?");
            }
        });
    }
    ~RecordingHandler() { Ui::SetUnhandledErrorHandler(std::move(previous)); }
};

TEST(GuardedSlot, ThrowingSlotsReachTheHandler) {
    RecordingHandler handler;
    QPushButton button;
    int clicks = 0;
    // Starts as true because a button that is not checkable sends false: only a second slot that
    // really ran, after the first one threw, can change it.
    bool checkedSeen = true;
    // A slot taking none of the signal's arguments, and one taking them.
    QObject::connect(&button, &QPushButton::clicked, Ui::Guarded([&] {
        ++clicks;
        throw std::runtime_error("from a slot");
    }));
    QObject::connect(&button, &QPushButton::clicked, Ui::Guarded([&](bool checked) { checkedSeen = checked; }));
    button.click();
    button.click();
    EXPECT_EQ(clicks, 2);
    EXPECT_FALSE(checkedSeen);
    EXPECT_EQ(handler.messages, QStringList({"from a slot", "from a slot"}));
}

TEST(GuardedSlot, TimersAndQueuedCallsAreGuarded) {
    RecordingHandler handler;
    QObject context;
    QTimer::singleShot(0, &context, Ui::Guarded([] { throw std::logic_error("from a timer"); }));
    QMetaObject::invokeMethod(&context, Ui::Guarded([] { throw 42; }), Qt::QueuedConnection);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(handler.messages, QStringList({"from a timer", "?"}));
}

TEST(GuardedSlot, HandlerThatThrowsIsNotFatal) {
    auto previous = Ui::SetUnhandledErrorHandler([](std::exception_ptr) { throw std::runtime_error("handler"); });
    Ui::RunGuarded([] { throw std::runtime_error("body"); });
    Ui::SetUnhandledErrorHandler(std::move(previous));
    // Getting this far is the check, since an exception leaving RunGuarded would end the test
    // before this line.
    SUCCEED();
}

}  // namespace
