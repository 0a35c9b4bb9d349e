// The frame every dialog shares: layout helpers, footer groups, the Enter
// and Escape rules, the size rules and the result protocol.
#include "app/dialogs/dialog_base.h"
#include "app/ui/language.h"
#include "tests/support/app/scripted_answers.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace Quorvantilexis;
using qvx::test::AskKind;
using qvx::test::ScriptedAnswers;

// A dialog that lets the tests call the layout helpers.
class TestDialog : public DialogBase {
public:
    // The title is fixed, and the scripted handlers below find the dialog by it.
    explicit TestDialog(double width = 500, bool canEscape = true)
        : DialogBase("Test dialog", width), canEscape_(canEscape) {}
    // Lets a test switch Escape off through the constructor, the way a real dialog would by
    // overriding this.
    bool CanEscape() const override { return canEscape_; }

    using DialogBase::AddButton;
    using DialogBase::Browse;
    using DialogBase::BuildHeader;
    using DialogBase::Card;
    using DialogBase::Compose;
    using DialogBase::ComposeFill;
    using DialogBase::Field;
    using DialogBase::Hint;
    using DialogBase::Label;
    using DialogBase::Warning;

private:
    bool canEscape_;
};

// Gives the texts in layout order. Each item must be a button, because the cast is not checked.
QStringList TextsIn(QWidget* group) {
    QStringList texts;
    for (int i = 0; i < group->layout()->count(); ++i)
        texts << qobject_cast<QPushButton*>(group->layout()->itemAt(i)->widget())->text();
    return texts;
}

// Counts the layout's items, so a header or field shows by this number whether it has its optional
// line.
int ChildWidgets(QWidget* container) { return container->layout()->count(); }

TEST(DialogBase, HeaderAndFieldAddOptionalLinesOnlyWhenGiven) {
    TestDialog d;
    // No text and an empty text must have the same effect. An empty label would still take up room
    // in the layout.
    EXPECT_EQ(ChildWidgets(d.BuildHeader("Title", {})), 1);
    EXPECT_EQ(ChildWidgets(d.BuildHeader("Title", "")), 1);
    EXPECT_EQ(ChildWidgets(d.BuildHeader("Title", "Sub")), 2);
    EXPECT_EQ(ChildWidgets(d.Field("Name", new QLineEdit, {})), 2);
    EXPECT_EQ(ChildWidgets(d.Field("Name", new QLineEdit, "")), 2);
    EXPECT_EQ(ChildWidgets(d.Field("Name", new QLineEdit, "A hint")), 3);
}

TEST(DialogBase, TextsShowLiterally) {
    TestDialog d;
    const QString markup = "<b>x</b> & <i>y</i>";
    QWidget* header = d.BuildHeader(markup, markup);
    // The header's two items are the title and the subtitle. Together with Label and Hint they
    // cover four places where a file name or message containing markup might be shown.
    for (QLabel* label : {qobject_cast<QLabel*>(header->layout()->itemAt(0)->widget()),
                          qobject_cast<QLabel*>(header->layout()->itemAt(1)->widget()), d.Label(markup),
                          d.Hint(markup)}) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_EQ(label->text(), markup);
    }
}

TEST(DialogBase, CardsPadTheirChildInsideABorderAndLeaveRoomBelow) {
    for (bool accent : {false, true}) {
        SCOPED_TRACE(accent);
        TestDialog d;
        auto* child = new QWidget;
        // With a fixed size the layout cannot stretch the child, so the numbers below come from
        // the card alone.
        child->setFixedSize(100, 20);
        QFrame* card = accent ? d.Card(child, QColor(0xF59E0B)) : d.Card(child);
        // The layout places the child only once the card is shown and its events have been
        // handled.
        card->show();
        QApplication::processEvents();
        // A 1-pixel border, the padding (14, 12, 14, 12), and 12 below.
        EXPECT_EQ(child->pos(), QPoint(15, 13));
        // The sum is 58. The 12 below belong to the card's own height, so cards stacked without
        // spacing still stand apart.
        EXPECT_EQ(card->height(), 1 + 12 + 20 + 12 + 1 + 12);
    }
}

TEST(DialogBase, MinimumWidthIsTheWidthBelow340) {
    struct Case {
        double width;
        int minWidth;
    };
    // The minimum is the smaller of the width and 340: a 300 wide dialog keeps 300, a 520 wide one
    // may shrink to 340. The minimum height is 160 in all three cases.
    for (const Case c : {Case{300, 300}, Case{340, 340}, Case{520, 340}}) {
        SCOPED_TRACE(c.width);
        TestDialog d(c.width);
        EXPECT_EQ(d.width(), static_cast<int>(c.width));
        EXPECT_EQ(d.MinWidth(), c.minWidth);
        EXPECT_EQ(d.MinHeight(), 160);
        // MinWidth and MinHeight are the rule; Qt's own minimum size is checked after resizing is
        // allowed.
        d.SetCanResize(true);
        EXPECT_EQ(d.minimumWidth(), c.minWidth);
        EXPECT_EQ(d.minimumHeight(), 160);
    }
}

TEST(DialogBase, HeightFollowsTheContentAndCannotBeResized) {
    TestDialog small, tall;
    small.Compose("Small", {}, new QLabel("One line"));
    auto* body = new QWidget;
    auto* stack = new QVBoxLayout(body);
    for (int i = 0; i < 20; ++i) stack->addWidget(new QLabel(QString("Line %1").arg(i)));
    tall.Compose("Tall", {}, body);
    small.show();
    tall.show();
    QApplication::processEvents();
    EXPECT_GE(small.height(), 160);
    // The bodies differ by nineteen lines, so 200 pixels is a cautious bound that does not depend
    // on the exact font.
    EXPECT_GT(tall.height(), small.height() + 200);
    EXPECT_EQ(tall.minimumSize(), tall.maximumSize());  // not resizable
    EXPECT_EQ(tall.width(), 500);
}

TEST(DialogBase, FooterGroupsKeepTheOrderAndSwitchColumns) {
    {
        TestDialog d;
        // A left button added before Compose is already known when the footer is laid out, and the
        // right group keeps the spare room. The second block adds its left button after Compose,
        // which gives that room to the left group instead.
        d.AddButton("Before", {}, {}, true);
        d.Compose("T", {}, new QLabel("body"));
        d.AddButton("A", "accent", {});
        d.AddButton("B", {}, {});
        EXPECT_EQ(TextsIn(d.RightGroup()), QStringList({"A", "B"}));
        EXPECT_EQ(TextsIn(d.LeftGroup()), QStringList({"Before"}));
        // "Auto,*": the right group takes the room.
        EXPECT_EQ(d.FooterGrid()->columnStretch(0), 0);
        EXPECT_EQ(d.FooterGrid()->columnStretch(1), 1);
    }
    {
        TestDialog d;
        d.Compose("T", {}, new QLabel("body"));
        QPushButton* copy = d.AddButton("Copy", {}, {}, true);
        // "*,Auto" once a left button comes after the footer.
        EXPECT_EQ(d.FooterGrid()->columnStretch(0), 1);
        EXPECT_EQ(d.FooterGrid()->columnStretch(1), 0);
        EXPECT_EQ(copy->minimumWidth(), 88);
        EXPECT_EQ(copy->height(), 32);
        // QDialog would otherwise let Enter in a text box press such a button, so both properties
        // must be off.
        EXPECT_FALSE(copy->autoDefault());
        EXPECT_FALSE(copy->isDefault());
    }
}

TEST(DialogBase, ResultComesBackThroughTheClose) {
    struct Case {
        const char* name;
        std::function<void(QDialog&)> act;
        bool hasResult;
    };
    const Case cases[] = {
        {"button that closes with a result", [](QDialog& d) { d.findChild<QPushButton*>("ok")->click(); }, true},
        {"Escape", [](QDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }, false},
        {"the window's close button", [](QDialog& d) { d.close(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedAnswers answers;
        answers.Handle(AskKind::Dialog, "Test dialog", c.act);
        TestDialog d;
        d.Compose("T", {}, new QLabel("body"));
        // The result travels as a std::any, so whoever reads it must ask for exactly the type
        // passed here, a QString.
        QPushButton* ok = d.AddButton("OK", "accent", [&] { d.CloseWith(QString("request")); });
        ok->setObjectName("ok");
        QWidget owner;
        std::any result = d.ShowDialog(&owner);
        EXPECT_EQ(result.has_value(), c.hasResult);
        // any_cast on an empty any throws, so the value is read only where one is expected.
        if (c.hasResult) {
            EXPECT_EQ(std::any_cast<QString>(result), "request");
        }
        ASSERT_EQ(answers.Asks().size(), 1u);
        EXPECT_EQ(answers.Asks()[0].owner, &owner);
    }
}

TEST(DialogBase, EscapeDoesNothingWhenTheDialogSaysSo) {
    ScriptedAnswers answers;
    bool stillOpen = false;
    answers.Handle(AskKind::Dialog, "Test dialog", [&](QDialog& d) {
        QTest::keyClick(&d, Qt::Key_Escape);
        // Read before done(), which closes the dialog in any case and is needed here because
        // Escape does not.
        stillOpen = d.isVisible();
        d.done(QDialog::Accepted);
    });
    // The second argument makes CanEscape() return false.
    TestDialog d(500, false);
    d.Compose("T", {}, new QLabel("body"));
    d.ShowDialog(nullptr);
    EXPECT_TRUE(stillOpen);
}

TEST(DialogBase, EnterPressesTheFocusedButtonOnlyAndNeverFromATextBox) {
    struct Case {
        const char* focus;
        QStringList clicked;
    };
    // An accent button is no default button: with the focus in the text box nothing is clicked,
    // and with it on "second" the accented "first" stays untouched.
    for (const Case& c : {Case{"box", {}}, Case{"first", {"first"}}, Case{"second", {"second"}}}) {
        SCOPED_TRACE(c.focus);
        ScriptedAnswers answers;
        QStringList clicked;
        answers.Handle(AskKind::Dialog, "Test dialog", [&](QDialog& d) {
            QWidget* target = d.findChild<QWidget*>(c.focus);
            target->setFocus();
            QTest::keyClick(target, Qt::Key_Return);
            // The keypad's Enter is a different key code from Return, so both are sent and must
            // behave alike.
            QTest::keyClick(target, Qt::Key_Enter, Qt::KeypadModifier);
            d.done(QDialog::Rejected);
        });
        TestDialog d;
        auto* box = new QLineEdit;
        box->setObjectName("box");
        d.Compose("T", {}, box);
        d.AddButton("second", {}, [&] { clicked << "second"; })->setObjectName("second");
        d.AddButton("first", "accent", [&] { clicked << "first"; })->setObjectName("first");
        d.ShowDialog(nullptr);
        QStringList expected;
        // Each expected name appears twice, once for each of the two keys: "first" becomes first,
        // first.
        for (const QString& name : c.clicked) expected << name << name;
        EXPECT_EQ(clicked, expected);
    }
}

TEST(DialogBase, BrowsePutsAChosenPathIntoTheBox) {
    struct Case {
        const char* name;
        std::function<std::optional<QString>()> picker;
        QString text;
    };
    // Only a path with text replaces the old one. A cancelled picker and an empty answer both
    // leave the box as it was.
    const Case cases[] = {
        {"chosen", [] { return std::optional<QString>("/tmp/a.iso"); }, "/tmp/a.iso"},
        {"cancelled", [] { return std::optional<QString>(); }, "old"},
        {"empty", [] { return std::optional<QString>(""); }, "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDialog d;
        auto* box = new QLineEdit("old");
        QWidget* row = d.Browse(box, c.picker);
        // The row holds the text box and its button, so the first button found in it is the one
        // that runs the picker.
        row->findChild<QPushButton*>()->click();
        EXPECT_EQ(box->text(), c.text);
    }
}

TEST(DialogBase, AFailingPickerReachesTheUnhandledErrorHandler) {
    ScriptedAnswers answers;
    TestDialog d;
    auto* box = new QLineEdit("old");
    // The exception is thrown inside the click handler. It must not escape through click(); its
    // message goes to the handler for unhandled errors, where ScriptedAnswers collects it.
    QWidget* row = d.Browse(box, []() -> std::optional<QString> { throw std::runtime_error("picker broke"); });
    row->findChild<QPushButton*>()->click();
    // The picker failed before it gave a path, so the box must keep its text.
    EXPECT_EQ(box->text(), "old");
    EXPECT_EQ(answers.TakeUnhandledErrors(), QStringList{"picker broke"});
}

}  // namespace
