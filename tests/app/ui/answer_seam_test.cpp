// The answering seam and the scripted answers every window test uses.
#include "app/ui/answer_seam.h"
#include "app/ui/guarded_slot.h"
#include "tests/support/app/scripted_answers.h"

#include <QDialog>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace std::chrono_literals;
using Quorvantilexis::Ui::Ask;
using Quorvantilexis::Ui::AskKind;
using Quorvantilexis::Ui::Asked;
using qvx::test::ScriptedAnswers;

// A dialog with one button that closes it with the answer "clicked".
struct OneButtonDialog {
    QDialog dialog;
    // The dialog is the parent and deletes the button. It must be declared first, because its
    // address is used here during construction.
    QPushButton* button = new QPushButton("Go", &dialog);
    // Set only inside the callback passed to the seam, so it tells whether the real dialog was run
    // or a scripted answer took its place.
    bool shown = false;

    explicit OneButtonDialog(const QString& title) {
        dialog.setWindowTitle(title);
        (new QVBoxLayout(&dialog))->addWidget(button);
        QObject::connect(button, &QPushButton::clicked, &dialog, &QDialog::accept);
    }
    // Returns whatever the seam returns: a scripted value, or the callback's result if the dialog
    // was run. The one entry in the button list makes 0 the only valid button index.
    std::any Ask(AskKind kind = AskKind::Question) {
        Asked asked;
        asked.kind = kind;
        asked.title = dialog.windowTitle();
        asked.message = "Proceed?";
        asked.buttons = {"Go"};
        return Quorvantilexis::Ui::Ask(asked, dialog, [this]() -> std::any {
            shown = true;
            // Closing the dialog by anything but accept gives an empty value.
            return dialog.exec() == QDialog::Accepted ? std::any(QString("clicked")) : std::any();
        });
    }
};

TEST(AnswerSeam, WithoutAnswererTheDialogIsShown) {
    OneButtonDialog d("Plain");
    // Queued before the dialog opens, the click is delivered by the event loop inside exec().
    // Without it exec() would block, as no script is there to close the dialog.
    QTimer::singleShot(0, d.button, &QPushButton::click);
    std::any answer = d.Ask();
    EXPECT_TRUE(d.shown);
    // Stops the test here on a wrong type, since the any_cast below would throw.
    ASSERT_EQ(answer.type(), typeid(QString));
    EXPECT_EQ(std::any_cast<QString>(answer), "clicked");
}

TEST(ScriptedAnswersTest, ScriptedAnswerIsGivenWithoutShowingAndRecorded) {
    ScriptedAnswers answers;
    // Entries are used in the order they are added. The second has no value, so its question gets
    // an empty answer.
    answers.Answer(AskKind::Question, "First", 0).Answer(AskKind::Info, "Second");
    OneButtonDialog first("First"), second("Second");
    std::any a = first.Ask();
    std::any b = second.Ask(AskKind::Info);
    EXPECT_FALSE(first.shown);
    EXPECT_FALSE(second.shown);
    EXPECT_EQ(std::any_cast<int>(a), 0);
    EXPECT_FALSE(b.has_value());
    ASSERT_EQ(answers.Asks().size(), 2u);
    EXPECT_EQ(answers.Asks()[0].title, "First");
    EXPECT_EQ(answers.Asks()[0].message, "Proceed?");
    EXPECT_EQ(answers.Asks()[1].kind, AskKind::Info);
    EXPECT_EQ(answers.Remaining(), 0);
}

TEST(ScriptedAnswersTest, HandledDialogIsShownAndActedOn) {
    ScriptedAnswers answers;
    bool visibleWhenActing = false;
    // The handler runs while exec() is showing the dialog, and its click closes it through accept,
    // so the answer comes from the dialog itself.
    answers.Handle(AskKind::Question, "Real", [&](QDialog& dialog) {
        visibleWhenActing = dialog.isVisible();
        dialog.findChild<QPushButton*>()->click();
    });
    OneButtonDialog d("Real");
    std::any answer = d.Ask();
    EXPECT_TRUE(d.shown);
    EXPECT_TRUE(visibleWhenActing);
    EXPECT_EQ(std::any_cast<QString>(answer), "clicked");
}

TEST(ScriptedAnswersTest, ProgressWindowsPassUnlessScripted) {
    ScriptedAnswers answers;
    answers.Answer(AskKind::Question, "After");
    OneButtonDialog progress("Saving image"), question("After");
    // The script leaves the progress window alone, so the test has to close it.
    QTimer::singleShot(0, progress.button, &QPushButton::click);
    progress.Ask(AskKind::Progress);
    question.Ask();
    EXPECT_TRUE(progress.shown);
    // The progress window neither used up the entry for "After" nor was recorded.
    ASSERT_EQ(answers.Asks().size(), 1u);
    EXPECT_EQ(answers.Asks()[0].title, "After");
}

// Each case must raise exactly one nonfatal failure containing the given text. The expectations
// inside a case must therefore hold, as a second failure would break the count. Each script is
// destroyed within run(), so failures reported at its end are caught too.
TEST(ScriptedAnswersTest, FaultsOfTheScriptFailTheTest) {
    struct Case {
        const char* name;
        std::function<void()> run;
        const char* failure;
    };
    const Case cases[] = {
        {"unexpected question",
         [] {
             ScriptedAnswers answers;
             OneButtonDialog d("Surprise");
             EXPECT_FALSE(d.Ask().has_value());
             EXPECT_FALSE(d.shown);
         },
         "unexpected question \"Surprise\": Proceed?"},
        {"other title",
         [] {
             ScriptedAnswers answers;
             answers.Answer(AskKind::Question, "Expected", 0);
             OneButtonDialog d("Asked");
             EXPECT_FALSE(d.Ask().has_value());
         },
         "expected question \"Expected\" but was asked question \"Asked\""},
        {"other kind",
         [] {
             ScriptedAnswers answers;
             // The titles match, so only the kind can cause the mismatch.
             answers.Answer(AskKind::Prompt, "Same", QString("x"));
             OneButtonDialog d("Same");
             EXPECT_FALSE(d.Ask().has_value());
         },
         "expected prompt \"Same\" but was asked question \"Same\""},
        {"unused answer", [] { ScriptedAnswers(500ms).Answer(AskKind::Info, "Never"); },
         "scripted answer never asked for: info \"Never\""},
        {"index beyond the buttons",
         [] {
             ScriptedAnswers answers;
             // With one button only index 0 exists, so 1 is just past the end.
             answers.Answer(AskKind::Question, "One button", 1);
             OneButtonDialog d("One button");
             EXPECT_FALSE(d.Ask().has_value());
         },
         "is not the index of one of its 1 buttons"},
        {"wait for a question that never comes",
         [] {
             ScriptedAnswers answers(100ms);
             answers.Answer(AskKind::Info, "Late");
             EXPECT_FALSE(answers.WaitUntilUsed());
             // Asking after the wait has failed uses up the entry. Otherwise it would be reported
             // as never asked for, a second failure.
             OneButtonDialog d("Late");
             d.Ask(AskKind::Info);
         },
         "still waiting for 1 scripted question(s), the next being info \"Late\""},
        {"error left in the unhandled handler",
         [] {
             ScriptedAnswers answers;
             Quorvantilexis::Ui::ReportUnhandled(std::make_exception_ptr(std::runtime_error("boom")));
         },
         "unhandled error on the UI thread: boom"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NONFATAL_FAILURE(c.run(), c.failure);
    }
}

TEST(ScriptedAnswersTest, DialogLeftOpenIsClosedAtTheTimeOut) {
    // Starts with a value, so finding it empty later proves that the question returned an empty
    // answer.
    std::any answer = QString("untouched");
    bool shown = false;
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedAnswers answers(200ms);
            answers.Handle(AskKind::Question, "Stuck", [](QDialog&) {});
            OneButtonDialog d("Stuck");
            answer = d.Ask();
            shown = d.shown;
        },
        "\"Stuck\" was still open after 200 ms");
    EXPECT_TRUE(shown);
    EXPECT_FALSE(answer.has_value());
}

TEST(ScriptedAnswersTest, TakenUnhandledErrorsAreNoFailure) {
    ScriptedAnswers answers;
    Quorvantilexis::Ui::ReportUnhandled(std::make_exception_ptr(std::logic_error("expected")));
    // Taking the errors also clears them. One left behind would fail the test when the script
    // ends, as in the "boom" case above.
    EXPECT_EQ(answers.TakeUnhandledErrors(), QStringList{"expected"});
}

// "Outer" must count as used before its handler runs, or the nested question would be compared
// with "Outer" instead of "Inner".
TEST(ScriptedAnswersTest, NestedQuestionsFollowTheScript) {
    ScriptedAnswers answers;
    std::any inner;
    answers
        .Handle(AskKind::Prompt, "Outer",
                [&](QDialog& outer) {
                    OneButtonDialog nested("Inner");
                    inner = nested.Ask(AskKind::Info);
                    // Ends the outer exec(), which otherwise would stay open until the time limit.
                    outer.accept();
                })
        .Answer(AskKind::Info, "Inner", 0);
    OneButtonDialog outer("Outer");
    outer.Ask(AskKind::Prompt);
    EXPECT_EQ(std::any_cast<int>(inner), 0);
    EXPECT_EQ(answers.Asks().size(), 2u);
}

}  // namespace
