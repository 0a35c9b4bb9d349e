// The one-line prompt of new folder names and renaming.
#include "app/dialogs/text_prompt_dialog.h"
#include "app/ui/language.h"
#include "tests/support/app/scripted_answers.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace Quorvantilexis;
using qvx::test::AskKind;
using qvx::test::ScriptedAnswers;

// Drives the one-line prompt through TextPromptDialog::ShowAsync, which hands back the entered
// text, or nothing when the prompt is cancelled. The call returns only after the prompt has
// closed, so the tests queue a handler first; it finds the line edit, types and presses keys while
// the prompt is open. What the handler sees is stored in local flags and checked afterwards. The
// rows of this table cover accepted input and input that is refused once before a second try.
struct Input {
    const char* name;
    QString typed;
    bool byEnter;
    // For a refused row this is the text of the second try, "after", not what was typed first.
    std::optional<QString> result;
    bool missingShown;
};

TEST(TextPromptDialog, AcceptsTrimmedTextAndAsksAgainForABlankOne) {
    L::SetVietnamese(false);
    const Input inputs[] = {
        {"blanks around", "  new name \t", true, "new name", false},
        {"by the button", "folder", false, "folder", false},
        {"blanks only, then a name", "   ", true, "after", true},
        {"empty, then a name", "", false, "after", true},
    };
    for (const Input& in : inputs) {
        SCOPED_TRACE(in.name);
        ScriptedAnswers answers;
        bool stayedOpen = false, focusBack = false, overThePrompt = false;
        answers.Handle(AskKind::Prompt, "New folder", [&](QDialog& d) {
            // The prompt is created inside ShowAsync, so its box can only be reached by searching
            // the dialog's children.
            auto* box = d.findChild<QLineEdit*>();
            box->setText(in.typed);
            if (in.byEnter)
                QTest::keyClick(box, Qt::Key_Return);
            else
                qvx::test::ButtonWithText(d, "Create")->click();
            if (!in.missingShown) return;
            stayedOpen = d.isVisible();
            // The newest recorded ask is the notice, and it must belong to the prompt rather than
            // to some other window.
            overThePrompt = answers.Asks().back().owner == &d;
            focusBack = d.focusWidget() == box;
            box->setText("after");
            // The keypad's Enter is a different key code from Return, so the second try covers the
            // key that the first one does not.
            QTest::keyClick(box, Qt::Key_Enter, Qt::KeypadModifier);
        });
        // Only the blank rows raise the notice, and its answer must be waiting before the prompt
        // opens.
        if (in.missingShown) answers.Answer(AskKind::Info, "Missing information", 0);
        EXPECT_EQ(TextPromptDialog::ShowAsync(nullptr, "New folder", "Name", "New Folder", "Create"), in.result);
        if (in.missingShown) {
            EXPECT_TRUE(stayedOpen);
            EXPECT_TRUE(focusBack);
            EXPECT_EQ(answers.Asks()[1].title, "Missing information");
            ASSERT_EQ(answers.Asks().size(), 2u);
            EXPECT_EQ(answers.Asks()[1].message, "Please enter a value.");
            EXPECT_TRUE(overThePrompt);
        }
    }
}

TEST(TextPromptDialog, CancelAndEscapeGiveNothing) {
    L::SetVietnamese(true);
    struct Case {
        const char* name;
        std::function<void(QDialog&)> act;
    };
    // The box already holds "a.txt", so a way of closing that wrongly accepted would return that
    // text instead of nothing.
    const Case cases[] = {
        {"Cancel", [](QDialog& d) { qvx::test::ButtonWithText(d, "Huỷ")->click(); }},
        {"Escape in the box", [](QDialog& d) { QTest::keyClick(d.findChild<QLineEdit*>(), Qt::Key_Escape); }},
        {"close button", [](QDialog& d) { d.close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedAnswers answers;
        answers.Handle(AskKind::Prompt, "Đổi tên", c.act);
        EXPECT_EQ(TextPromptDialog::ShowAsync(nullptr, "Đổi tên", "Tên", "a.txt", "Đổi tên"), std::nullopt);
    }
}

TEST(TextPromptDialog, OpensWithTheTextSelectedAndEnterNeverPressesCancel) {
    L::SetVietnamese(false);
    ScriptedAnswers answers;
    bool allSelected = false, boxFocused = false;
    answers.Handle(AskKind::Prompt, "Rename", [&](QDialog& d) {
        auto* box = d.findChild<QLineEdit*>();
        // Read before Return is pressed, since that closes the prompt.
        allSelected = box->selectedText() == "report.txt";
        boxFocused = d.focusWidget() == box;
        QTest::keyClick(box, Qt::Key_Return);
    });
    // Getting the text back, and not an empty result, shows that Return reached the accept button
    // although Cancel comes first in the button list.
    EXPECT_EQ(TextPromptDialog::ShowAsync(nullptr, "Rename", "Name", "report.txt", "Rename"), "report.txt");
    EXPECT_TRUE(allSelected);
    EXPECT_TRUE(boxFocused);
    const qvx::test::Asked& asked = answers.Asks()[0];
    EXPECT_EQ(asked.message, "Name");
    EXPECT_EQ(asked.text, "report.txt");
    EXPECT_EQ(asked.buttons, QStringList({"Cancel", "Rename"}));
}

}  // namespace
