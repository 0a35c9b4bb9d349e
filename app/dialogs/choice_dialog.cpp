/*
 * Turns a message and a list of captions into a modal question and returns the index of the button
 * clicked. Both static entry points go through Show, which builds the dialog on the stack,
 * describes the question in Ui::Asked and runs it through DialogBase::Ask. Each button closes with
 * its own index, which travels back inside a std::any.
 */
#include "choice_dialog.h"

#include "app/theme.h"
#include "selectable_text.h"

#include <QPushButton>

namespace Quorvantilexis {

ChoiceDialog::ChoiceDialog(const QString& title, const QString& message, bool danger, const QStringList& buttons)
    : DialogBase(title, buttons.size() < 4 ? 520 : 580), message_(message), danger_(danger) {
    auto* text = new SelectableText(message, 20);
    AppTheme::Res(text, AppTheme::Role::Foreground, QStringLiteral("SubText"));
    Compose(title, {}, text);

    // Added from the last to the first, so that the first stands far right.
    buttons_.resize(buttons.size());
    // For {"Save", "Discard", "Cancel"} the buttons are added as Cancel, Discard, Save, yet each
    // is stored and answers under the caller's index, so Save is still 0.
    for (qsizetype i = buttons.size() - 1; i >= 0; --i) {
        const QString styleClass = i == 0 ? (danger ? QStringLiteral("danger") : QStringLiteral("accent")) : QString();
        const int index = static_cast<int>(i);
        buttons_[i] = AddButton(buttons[i], styleClass, [this, index] { CloseWith(index); });
    }
    // The right group's leftmost button is the caller's last.
    focusChoice_ = danger && buttons.size() > 1 ? static_cast<int>(buttons.size()) - 1 : 0;
}

int ChoiceDialog::ShowAsync(QWidget* owner, const QString& title, const QString& message, bool danger,
                            const QStringList& buttons) {
    return Show(owner, Ui::AskKind::Question, title, message, danger, buttons);
}

int ChoiceDialog::ShowInfoAsync(QWidget* owner, const QString& title, const QString& message) {
    return Show(owner, Ui::AskKind::Info, title, message, false, {QStringLiteral("OK")});
}

int ChoiceDialog::Show(QWidget* owner, Ui::AskKind kind, const QString& title, const QString& message, bool danger,
                       const QStringList& buttons) {
    ChoiceDialog dialog(title, message, danger, buttons);
    Ui::Asked asked;
    asked.kind = kind;
    asked.title = title;
    asked.message = message;
    asked.buttons = buttons;
    asked.danger = danger;
    // With three buttons and danger this names the third, otherwise the first. An empty list has
    // no caption to index.
    if (!buttons.isEmpty()) asked.focused = buttons[dialog.FocusedChoice()];
    const std::any answer = dialog.Ask(owner, std::move(asked));
    // An empty std::any, left by Escape or the window's close button, makes the cast null and the
    // answer -1.
    const int* index = std::any_cast<int>(&answer);
    return index ? *index : -1;
}

void ChoiceDialog::showEvent(QShowEvent* event) {
    DialogBase::showEvent(event);
    // The bounds check covers a dialog without buttons, where focusChoice_ is still 0.
    if (focusChoice_ < static_cast<int>(buttons_.size())) buttons_[focusChoice_]->setFocus(Qt::OtherFocusReason);
}

}  // namespace Quorvantilexis
