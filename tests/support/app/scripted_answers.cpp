/*
 * Replaces the program's answering hook and unhandled-error handler while the object lives, and
 * plays a queue of expected questions against them. Answer and Handle append entries; OnAsk takes
 * them from the front, returning a value or showing the dialog and letting ActOnceShown drive it.
 * A watchdog timer closes modal windows that stay too long. The destructor restores both hooks and
 * reports what was left over.
 */
#include "tests/support/app/scripted_answers.h"

#include "app/ui/guarded_slot.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace qvx::test {
namespace Ui = Quorvantilexis::Ui;
namespace {

std::string Describe(AskKind kind, const QString& title) {
    return (Ui::KindName(kind) + " \"" + title + "\"").toStdString();
}

// An exception_ptr can't be inspected directly, so it is thrown again and sorted by the catch
// clauses.
QString MessageOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("an exception of an unknown type");
    }
}

}  // namespace

// The text must match exactly, including any "&" that marks a shortcut key: "OK" does not find
// "&OK".
QPushButton* ButtonWithText(QWidget& window, const QString& text) {
    for (QPushButton* button : window.findChildren<QPushButton*>())
        if (button->text() == text) return button;
    return nullptr;
}

// The hooks and the timer capture this, so the object must stay in place while it lives. The
// previous hooks are kept for the destructor.
ScriptedAnswers::ScriptedAnswers(std::chrono::milliseconds timeout) : timeout_(timeout) {
    previousAnswerer_ = Ui::SetAnswerer([this](const Asked& asked, QDialog& dialog, const Ui::ShowFn& show) {
        return OnAsk(asked, dialog, show);
    });
    previousHandler_ = Ui::SetUnhandledErrorHandler(
        [this](std::exception_ptr error) { unhandled_.append(MessageOf(error)); });
    watchdog_.setInterval(50);
    QObject::connect(&watchdog_, &QTimer::timeout, Ui::Guarded([this] { Watch(); }));
    watchdog_.start();
}

ScriptedAnswers::~ScriptedAnswers() {
    // Watching stops and the hooks go back before anything is reported, so nothing calls into an
    // object that is being torn down.
    watchdog_.stop();
    Ui::SetAnswerer(std::move(previousAnswerer_));
    Ui::SetUnhandledErrorHandler(std::move(previousHandler_));
    for (const Entry& entry : entries_) ADD_FAILURE() << "scripted answer never asked for: " << Describe(entry.kind, entry.title);
    for (const QString& error : unhandled_) ADD_FAILURE() << "unhandled error on the UI thread: " << error.toStdString();
}

ScriptedAnswers& ScriptedAnswers::Answer(AskKind kind, const QString& title, std::any answer) {
    entries_.push_back(Entry{kind, title, std::move(answer), {}});
    return *this;
}

ScriptedAnswers& ScriptedAnswers::Handle(AskKind kind, const QString& title, std::function<void(QDialog&)> act) {
    entries_.push_back(Entry{kind, title, {}, std::move(act)});
    return *this;
}

bool ScriptedAnswers::WaitUntilUsed() {
    QElapsedTimer clock;
    clock.start();
    while (!entries_.empty()) {
        // Entries leave the queue inside processEvents, when the program asks and OnAsk runs, so
        // the loop only has to watch the queue and the clock.
        if (clock.elapsed() > timeout_.count()) {
            ADD_FAILURE() << "still waiting for " << entries_.size() << " scripted question(s), the next being "
                          << Describe(entries_.front().kind, entries_.front().title);
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// Leaves the list empty, so the destructor finds only errors that arrive after this call.
QStringList ScriptedAnswers::TakeUnhandledErrors() { return std::exchange(unhandled_, {}); }

std::any ScriptedAnswers::OnAsk(const Asked& asked, QDialog& dialog, const Ui::ShowFn& show) {
    // If a question is next in the script and a progress window comes up, it is shown, goes
    // unrecorded and the question stays at the front.
    if (asked.kind == AskKind::Progress && (entries_.empty() || entries_.front().kind != AskKind::Progress))
        return show();
    asks_.push_back(asked);
    if (entries_.empty()) {
        ADD_FAILURE() << "unexpected " << Describe(asked.kind, asked.title) << ": " << asked.message.toStdString();
        return {};
    }
    // The entry is used up even when it turns out not to match, so the next question is compared
    // with the entry after it.
    Entry entry = std::move(entries_.front());
    entries_.pop_front();
    if (entry.kind != asked.kind || entry.title != asked.title) {
        ADD_FAILURE() << "expected " << Describe(entry.kind, entry.title) << " but was asked "
                      << Describe(asked.kind, asked.title) << ": " << asked.message.toStdString();
        return {};
    }
    if (entry.act) {
        // Arranged before show(), which may not return until the dialog is closed, and closing it
        // is the job of act.
        ActOnceShown(dialog, std::move(entry.act));
        return show();
    }
    if (asked.kind == AskKind::Question || asked.kind == AskKind::Info) {
        // The pointer form of any_cast gives null for a wrong type instead of throwing. With two
        // buttons -1, 0 and 1 pass, while 2 or a QString fails the test. An empty answer skips the
        // check.
        const int* index = std::any_cast<int>(&entry.answer);
        if (entry.answer.has_value() && (!index || *index < -1 || *index >= asked.buttons.size())) {
            ADD_FAILURE() << "the scripted answer to " << Describe(asked.kind, asked.title)
                          << " is not the index of one of its " << asked.buttons.size() << " buttons";
            return {};
        }
    }
    return entry.answer;
}

void ScriptedAnswers::ActOnceShown(QDialog& dialog, std::function<void(QDialog&)> act) {
    // The timer is a child of the dialog and dies with it if the dialog never gets shown.
    auto* poll = new QTimer(&dialog);
    poll->setInterval(5);
    QPointer<QDialog> target(&dialog);
    QObject::connect(poll, &QTimer::timeout, Ui::Guarded([poll, target, act = std::move(act)] {
        if (!target || !target->isVisible()) return;
        // Stopped before act runs, because act may spin an event loop of its own in which the
        // timer would fire again and start act twice.
        poll->stop();
        poll->deleteLater();
        // Caught here so that the failure can name the dialog.
        try {
            act(*target);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "acting on \"" << target->windowTitle().toStdString() << "\" threw: " << e.what();
        }
    }));
    poll->start();
}

// Notes when each visible modal window was first seen and closes one that has been up for the
// whole time-out. With 20 seconds, that is the first tick at or after 20 seconds from the
// sighting. At most one window is closed per tick.
void ScriptedAnswers::Watch() {
    const auto now = std::chrono::steady_clock::now();
    std::set<const QWidget*> seen;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible() || widget->windowModality() == Qt::NonModal) continue;
        seen.insert(widget);
        auto [at, inserted] = modalSince_.emplace(widget, now);
        if (inserted || now - at->second < timeout_) continue;
        ADD_FAILURE() << "\"" << widget->windowTitle().toStdString() << "\" was still open after "
                      << timeout_.count() << " ms; the test closes it";
        // Forgotten before closing, so a window that stays open anyway gets a fresh time-out
        // instead of a failure on every tick.
        modalSince_.erase(at);
        if (auto* dialog = qobject_cast<QDialog*>(widget)) {
            dialog->done(QDialog::Rejected);
        } else {
            widget->close();
        }
        return;  // the widget list may have changed
    }
    // Windows that were hidden or destroyed lose their start time, so one shown again, or a new
    // one at the same address, starts from zero. The pointers serve only as keys here and are
    // never followed.
    std::erase_if(modalSince_, [&](const auto& entry) { return !seen.count(entry.first); });
}

}  // namespace qvx::test
