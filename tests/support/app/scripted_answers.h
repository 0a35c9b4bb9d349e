// Answers the program's questions from a script, for every window test.
//
//   ScriptedAnswers answers;
//   answers.Answer(AskKind::Question, "Overwrite?", 0)
//          .Handle(AskKind::Prompt, "New folder", [](QDialog& d) { ... });
//   ... run the command ...
//   EXPECT_EQ(answers.Asks()[0].message, "...");
//
// While it lives, it stands in front of the answering seam: each question
// must be the next one in the script (its kind and title), and is answered
// with the scripted value without being shown, or shown for real and handed
// to the test. A question the script does not expect, or a scripted answer
// left unused at the end, fails the test. Any modal window that stays open
// longer than the time-out is closed and fails the test, so a test fails
// instead of hanging. Progress windows are shown for real and not recorded,
// unless the next scripted entry is a progress window. Errors that reach the
// handler of unhandled UI-thread errors are collected; those the test does
// not take fail it.
#pragma once

#include "app/ui/answer_seam.h"

#include <QString>
#include <QStringList>
#include <QTimer>

#include <any>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <vector>

class QDialog;
class QPushButton;
class QWidget;

namespace qvx::test {

// The button of a shown window with this text (null when there is none),
// for tests that act on real dialogs.
QPushButton* ButtonWithText(QWidget& window, const QString& text);

using Quorvantilexis::Ui::AskKind;
using Quorvantilexis::Ui::Asked;

class ScriptedAnswers {
public:
    explicit ScriptedAnswers(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    ~ScriptedAnswers();
    ScriptedAnswers(const ScriptedAnswers&) = delete;
    ScriptedAnswers& operator=(const ScriptedAnswers&) = delete;

    // The next question is of this kind and title; it gets this answer: a
    // button index (int) for questions and info boxes, a QString for prompts
    // and pickers (a QStringList for a picker of several files), a request
    // record for a named dialog; an empty value closes it without a result.
    ScriptedAnswers& Answer(AskKind kind, const QString& title, std::any answer = {});
    // The next question is of this kind and title; it is shown for real and,
    // once on the screen, handed to act, which clicks, types and grabs, and
    // should end by closing it (a nested event loop inside act is fine).
    ScriptedAnswers& Handle(AskKind kind, const QString& title, std::function<void(QDialog&)> act);

    // Every question asked so far, in order.
    const std::vector<Asked>& Asks() const { return asks_; }
    // Scripted entries not used yet.
    int Remaining() const { return static_cast<int>(entries_.size()); }
    // Runs the event loop until every entry is used; false (and a failure)
    // at the time-out.
    bool WaitUntilUsed();
    // The errors that reached the unhandled-error handler, which are then
    // no longer a failure.
    QStringList TakeUnhandledErrors();

    std::chrono::milliseconds timeout() const { return timeout_; }

private:
    struct Entry {
        AskKind kind;
        QString title;
        std::any answer;
        std::function<void(QDialog&)> act;
    };

    std::any OnAsk(const Asked& asked, QDialog& dialog, const Quorvantilexis::Ui::ShowFn& show);
    void ActOnceShown(QDialog& dialog, std::function<void(QDialog&)> act);
    void Watch();

    std::chrono::milliseconds timeout_;
    std::deque<Entry> entries_;
    std::vector<Asked> asks_;
    QStringList unhandled_;
    QTimer watchdog_;
    std::map<const QWidget*, std::chrono::steady_clock::time_point> modalSince_;
    Quorvantilexis::Ui::Answerer previousAnswerer_;
    std::function<void(std::exception_ptr)> previousHandler_;
};

}  // namespace qvx::test
