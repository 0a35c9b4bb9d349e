// A question asked over a window that a modal dialog covers is shown over
// that dialog, never behind it.
#include "app/dialogs/choice_dialog.h"
#include "tests/support/app/scripted_answers.h"

#include <gtest/gtest.h>

namespace {

using namespace Quorvantilexis;
using qvx::test::AskKind;
using qvx::test::ScriptedAnswers;

// Checks which window owns an info box asked for while a modal dialog is open. The scripted
// handler runs while the panel's ShowDialog is blocking, asks over four owners in turn and then
// closes the panel; one more question follows once it is gone. The answers object records the asks
// in order, so Asks()[0] is the panel itself and 1 to 5 are the questions.
class Panel : public DialogBase {
public:
    Panel() : DialogBase("Tools", 400) { Compose("Tools", {}, new QWidget); }
};

TEST(DialogOwner, AQuestionForACoveredWindowGoesOverTheDialogCoveringIt) {
    QWidget main;
    main.show();
    QWidget other;
    other.show();
    Panel panel;
    ScriptedAnswers answers;
    answers.Handle(AskKind::Dialog, "Tools", [&](QDialog& shown) {
        for (QWidget* owner : {&main, static_cast<QWidget*>(&panel), &other, static_cast<QWidget*>(nullptr)}) {
            answers.Answer(AskKind::Info, "Question", 0);
            ChoiceDialog::ShowInfoAsync(owner, "Question", "Text");
        }
        // Ends the blocking ShowDialog call, so the question after it finds the main window
        // uncovered.
        shown.reject();
    });
    panel.ShowDialog(&main);
    answers.Answer(AskKind::Info, "Question", 0);
    ChoiceDialog::ShowInfoAsync(&main, "Question", "Text");

    ASSERT_EQ(answers.Asks().size(), 6u);
    EXPECT_EQ(answers.Asks()[0].owner, &main);
    EXPECT_EQ(answers.Asks()[1].owner, &panel) << "the main window, covered by the panel";
    EXPECT_EQ(answers.Asks()[2].owner, &panel);
    EXPECT_EQ(answers.Asks()[3].owner, &other) << "a window the panel does not cover";
    EXPECT_EQ(answers.Asks()[4].owner, nullptr);
    EXPECT_EQ(answers.Asks()[5].owner, &main) << "nothing covers the main window any more";
}

}  // namespace
