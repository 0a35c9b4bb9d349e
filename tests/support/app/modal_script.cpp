#include "modal_script.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>

#include <gtest/gtest.h>

namespace qvx::test {

namespace {
constexpr int kPollMs = 20;
}

ModalScript::ModalScript(int timeoutMs) : timeoutMs_(timeoutMs) {
    timer_.setInterval(kPollMs);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
}

ModalScript::~ModalScript() { timer_.stop(); }

void ModalScript::Start() {
    clock_.start();
    timer_.start();
}

void ModalScript::Poll() {
    // An action may run an event loop of its own (waiting for a folder to
    // load); the timer must not start the next step inside it.
    if (acting_) return;
    if (clock_.elapsed() > timeoutMs_) {
        // Close whatever is open, so the call under test returns and the
        // test fails instead of hanging.
        timer_.stop();
        ADD_FAILURE() << "modal step " << next_ + 1 << " of " << steps_.size() << " did not happen";
        while (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
        return;
    }
    if (waitingForClose_) {
        if (answered_ && answered_->isVisible()) return;
        waitingForClose_ = false;
    }
    if (Finished()) {
        timer_.stop();
        return;
    }
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) return;
    acting_ = true;
    const bool answered = steps_[next_](modal);
    acting_ = false;
    if (!answered) return;
    ++next_;
    answered_ = modal;
    waitingForClose_ = true;
}

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs) return false;
        QEventLoop pause;
        QTimer::singleShot(10, &pause, &QEventLoop::quit);
        pause.exec();
    }
    return true;
}

}  // namespace qvx::test
