// Questions, confirmations and information boxes.
#include "app/dialogs/choice_dialog.h"
#include "app/dialogs/selectable_text.h"
#include "app/theme_style.h"
#include "tests/support/app/scripted_answers.h"

#include <QLayout>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace Quorvantilexis;
using qvx::test::AskKind;
using qvx::test::ScriptedAnswers;

// Checks ChoiceDialog in two ways: built directly, to look at its buttons, style, focus and width,
// and shown through ShowAsync or ShowInfoAsync, where ScriptedAnswers stands in for the user and
// records what was asked. Two button orders are in play. Choices, results and Buttons() follow the
// order the caller gave, while this helper reads the layout from left to right, which is the
// reverse. A result is the caller's index of the button, or -1 when the box is closed without a
// choice.
QStringList LeftToRight(const ChoiceDialog& d) {
    QStringList texts;
    QLayout* group = d.RightGroup()->layout();
    for (int i = 0; i < group->count(); ++i) texts << qobject_cast<QPushButton*>(group->itemAt(i)->widget())->text();
    return texts;
}

// The theme picks a button's look from this property. A button without it gives an empty string,
// which is what the tables expect for plain buttons.
QString ClassOf(QPushButton* button) { return button->property(ThemeStyle::kButtonClassProperty).toString(); }

// One row of the table: the first two fields are the input, the others what the dialog must make
// of it.
struct Shape {
    QStringList buttons;
    bool danger;
    QStringList shown;   // left to right
    QStringList classes; // per button, in the caller's order
    QString focused;
    int width;
};

TEST(ChoiceDialog, ButtonsStandFirstFarRightWithStyleFocusAndWidth) {
    // The caller's first button is the main one: it stands far right and gets the accent class, or
    // the danger class for a dangerous question. Focus goes to it too, except in a dangerous
    // question, where it goes to the last one, so that a hasty Enter picks C and not A. With a
    // single button both rules meet on it. Three buttons fit the width of 520, and four widen the
    // dialog to 580.
    const Shape shapes[] = {
        {{"A", "B", "C"}, false, {"C", "B", "A"}, {"accent", "", ""}, "A", 520},
        {{"A", "B", "C"}, true, {"C", "B", "A"}, {"danger", "", ""}, "C", 520},
        {{"Delete"}, true, {"Delete"}, {"danger"}, "Delete", 520},
        {{"OK"}, false, {"OK"}, {"accent"}, "OK", 520},
        {{"A", "B", "C", "D"}, false, {"D", "C", "B", "A"}, {"accent", "", "", ""}, "A", 580},
    };
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.buttons.join(",").toStdString() + (s.danger ? " danger" : ""));
        ChoiceDialog d("Title", "Message", s.danger, s.buttons);
        EXPECT_EQ(LeftToRight(d), s.shown);
        for (int i = 0; i < s.buttons.size(); ++i) EXPECT_EQ(ClassOf(d.Buttons()[i]), s.classes[i]) << i;
        EXPECT_EQ(d.Buttons()[d.FocusedChoice()]->text(), s.focused);
        EXPECT_EQ(d.width(), s.width);

        // What the seam records, and the focus once the dialog is up.
        ScriptedAnswers answers;
        QString focusedOnScreen;
        // Two entries are queued for the same title and used in turn: the first call gets the
        // answer 0, the second runs the handler, which looks at the dialog on screen.
        answers.Answer(AskKind::Question, "Title", 0).Handle(AskKind::Question, "Title", [&](QDialog& shown) {
            // If something other than a button has the focus, the text stays empty and the
            // comparison below fails.
            if (auto* button = qobject_cast<QPushButton*>(shown.focusWidget())) focusedOnScreen = button->text();
            shown.reject();
        });
        QWidget owner;
        EXPECT_EQ(ChoiceDialog::ShowAsync(&owner, "Title", "Message", s.danger, s.buttons), 0);
        ChoiceDialog::ShowAsync(&owner, "Title", "Message", s.danger, s.buttons);
        // The entry of the first call, the one that was answered without a handler.
        const qvx::test::Asked& asked = answers.Asks()[0];
        EXPECT_EQ(asked.owner, &owner);
        EXPECT_EQ(asked.message, "Message");
        EXPECT_EQ(asked.buttons, s.buttons);
        EXPECT_EQ(asked.danger, s.danger);
        EXPECT_EQ(asked.focused, s.focused);
        EXPECT_EQ(focusedOnScreen, s.focused);
    }
}

TEST(ChoiceDialog, ClickEnterEscapeAndCloseGiveTheirResults) {
    struct Case {
        const char* name;
        bool danger;
        std::function<void(QDialog&)> act;
        int result;
    };
    auto clickText = [](const char* text) { return [text](QDialog& d) { qvx::test::ButtonWithText(d, text)->click(); }; };
    // The key goes to whatever has the focus when the dialog opens, so these cases depend on the
    // initial focus as well as on the key.
    auto key = [](Qt::Key k) { return [k](QDialog& d) { QTest::keyClick(d.focusWidget(), k); }; };
    // In the danger cases the focus starts on C, so Enter and Space give 2, whereas Enter on an
    // ordinary question gives 0 for A. Escape and the close button give -1, which cannot be
    // mistaken for a button.
    const Case cases[] = {
        {"click B", false, clickText("B"), 1},
        {"click A", false, clickText("A"), 0},
        {"Enter on the focused first button", false, key(Qt::Key_Return), 0},
        {"Enter on the focused last button of a danger question", true, key(Qt::Key_Return), 2},
        {"Space on the focused button", true, key(Qt::Key_Space), 2},
        {"Escape", false, key(Qt::Key_Escape), -1},
        {"close button", true, [](QDialog& d) { d.close(); }, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedAnswers answers;
        answers.Handle(AskKind::Question, "Pick", c.act);
        EXPECT_EQ(ChoiceDialog::ShowAsync(nullptr, "Pick", "Which?", c.danger, {"A", "B", "C"}), c.result);
    }
}

TEST(ChoiceDialog, InfoBoxHasOneOkButton) {
    struct Case {
        const char* name;
        std::function<void(QDialog&)> act;
        int result;
    };
    // Closing the box without pressing OK is still told apart from OK: -1 against 0.
    const Case cases[] = {
        {"OK", [](QDialog& d) { d.findChild<QPushButton*>()->click(); }, 0},
        {"Escape", [](QDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }, -1},
        {"close button", [](QDialog& d) { d.close(); }, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedAnswers answers;
        answers.Handle(AskKind::Info, "Done", c.act);
        EXPECT_EQ(ChoiceDialog::ShowInfoAsync(nullptr, "Done", "All went well."), c.result);
        EXPECT_EQ(answers.Asks()[0].buttons, QStringList{"OK"});
        EXPECT_FALSE(answers.Asks()[0].danger);
    }
}

TEST(ChoiceDialog, MessageIsSelectablePlainText) {
    // Messages may contain file names or other text with angle brackets. If it were read as
    // markup, the tags would vanish from toPlainText() and the line break would be lost.
    ChoiceDialog d("<b>Title</b>", "<b>name</b>\nsecond line", false, {"OK"});
    auto* message = d.findChild<SelectableText*>();
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->toPlainText(), "<b>name</b>\nsecond line");
    EXPECT_TRUE(message->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(d.windowTitle(), "<b>Title</b>");
}

}  // namespace
