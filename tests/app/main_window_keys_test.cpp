// The keyboard table: focused widget, key and modifiers to the command.
#include "app/main_window.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using namespace Quorvantilexis;
using C = Command;
// Lets a row of the table say that a key has no command; it converts to an empty optional<C>.
constexpr std::nullopt_t kNothing = std::nullopt;
using F = FocusKind;

constexpr Qt::KeyboardModifiers kNone = Qt::NoModifier;
constexpr Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;
const Qt::KeyboardModifiers kCtrlShift = Qt::ControlModifier | Qt::ShiftModifier;
const Qt::KeyboardModifiers kCtrlAlt = Qt::ControlModifier | Qt::AltModifier;
constexpr Qt::KeyboardModifiers kShift = Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers kAlt = Qt::AltModifier;

// Calls KeyCommand directly, without a window or key events, so a row depends on nothing but its
// three inputs.
TEST(KeyCommand, TheTable) {
    // The members are in the order in which the rows below list their values.
    struct Case {
        F focus;
        int key;
        Qt::KeyboardModifiers modifiers;
        std::optional<C> command;
    };
    // Some rows come in pairs that differ in one input. With Ctrl, Shift turns S from Save into
    // SaveAs, while Alt leaves it at Save. Return opens the selection from the file list and does
    // nothing elsewhere.
    const Case cases[] = {
        {F::Other, Qt::Key_Backspace, kNone, C::GoUp},
        {F::FileList, Qt::Key_Backspace, kShift, C::GoUp},
        {F::Other, Qt::Key_Insert, kNone, C::AddFiles},
        {F::FileList, Qt::Key_Delete, kNone, C::Delete},
        {F::FileList, Qt::Key_Delete, kCtrl, C::Delete},
        {F::Other, Qt::Key_F2, kAlt, C::Rename},
        {F::Other, Qt::Key_F7, kNone, C::NewFolder},
        {F::FileList, Qt::Key_F9, kCtrlShift, C::ImageInfo},
        {F::Other, Qt::Key_B, kCtrl, C::BootOptions},
        {F::Other, Qt::Key_B, kCtrlShift, C::BootOptions},
        {F::FileList, Qt::Key_E, kCtrl, C::Extract},
        {F::Other, Qt::Key_N, kCtrl, C::NewImage},
        {F::Other, Qt::Key_O, kCtrlAlt, C::OpenImageDialog},
        {F::FileList, Qt::Key_S, kCtrl, C::Save},
        {F::FileList, Qt::Key_S, kCtrlShift, C::SaveAs},
        {F::Other, Qt::Key_S, kCtrlAlt, C::Save},
        {F::FileList, Qt::Key_Return, kNone, C::OpenSelected},
        {F::FileList, Qt::Key_Enter, Qt::KeypadModifier, C::OpenSelected},
        // Without Ctrl, letters are letters.
        {F::Other, Qt::Key_S, kNone, kNothing},
        {F::FileList, Qt::Key_S, kShift, kNothing},
        {F::Other, Qt::Key_N, kNone, kNothing},
        {F::Other, Qt::Key_O, kAlt, kNothing},
        {F::Other, Qt::Key_B, kNone, kNothing},
        {F::Other, Qt::Key_E, kShift, kNothing},
        // Not in the table.
        {F::Other, Qt::Key_Return, kNone, kNothing},
        {F::FileList, Qt::Key_A, kCtrl, kNothing},
        {F::FileList, Qt::Key_F5, kNone, kNothing},
        {F::Other, Qt::Key_Escape, kNone, kNothing},
        // A text box keeps every key.
        {F::TextBox, Qt::Key_S, kCtrl, kNothing},
        {F::TextBox, Qt::Key_S, kCtrlShift, kNothing},
        {F::TextBox, Qt::Key_Backspace, kNone, kNothing},
        {F::TextBox, Qt::Key_Delete, kNone, kNothing},
        {F::TextBox, Qt::Key_F2, kNone, kNothing},
        {F::TextBox, Qt::Key_Return, kNone, kNothing},
        {F::TextBox, Qt::Key_O, kCtrl, kNothing},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, since the line number is the same for all of them.
        // The key is in hex, the way Qt writes its key codes.
        SCOPED_TRACE(testing::Message() << "focus " << static_cast<int>(c.focus) << ", key 0x" << std::hex << c.key
                                        << ", modifiers 0x" << c.modifiers.toInt());
        // Not fatal, so one wrong row doesn't hide the ones after it.
        EXPECT_EQ(KeyCommand(c.focus, c.key, c.modifiers), c.command);
    }
}

TEST(KeyCommand, FocusKinds) {
    // The window is never shown. It is there to own the widgets, which become its children through
    // the layout and are deleted with it.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* label = new QLineEdit;
    auto* log = new QPlainTextEdit;
    log->setReadOnly(true);
    auto* list = new QListView;
    auto* button = new QPushButton("Save");
    auto* combo = new QComboBox;
    // Only an editable combo box has a line edit; without this, lineEdit() would return null and
    // the check below would get Other.
    combo->setEditable(true);
    // The casts give the list a single element type, which the braces need in order to be deduced.
    for (QWidget* w : {static_cast<QWidget*>(label), static_cast<QWidget*>(log), static_cast<QWidget*>(list),
                       static_cast<QWidget*>(button), static_cast<QWidget*>(combo)})
        layout->addWidget(w);
    EXPECT_EQ(FocusKindOf(label, list), F::TextBox);
    EXPECT_EQ(FocusKindOf(log, list), F::TextBox) << "the read-only log box is a text box too";
    // Typing in an editable combo box puts the focus on its inner line edit, so that is the widget
    // to test.
    EXPECT_EQ(FocusKindOf(combo->lineEdit(), list), F::TextBox);
    EXPECT_EQ(FocusKindOf(list, list), F::FileList);
    // The viewport is a child widget inside the list view, and focus there has to count as the
    // list itself.
    EXPECT_EQ(FocusKindOf(list->viewport(), list), F::FileList);
    EXPECT_EQ(FocusKindOf(button, list), F::Other);
    // Without a file list to compare with, a list view is just another widget.
    EXPECT_EQ(FocusKindOf(list, nullptr), F::Other);
    // Null stands for no widget having the focus.
    EXPECT_EQ(FocusKindOf(nullptr, list), F::Other);
}

}  // namespace
