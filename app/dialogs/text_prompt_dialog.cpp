/*
 * Asks for one line of text and returns it trimmed. ShowAsync builds the dialog on the stack,
 * waits in Ask and unpacks the answer; the accept button and the Enter key both end in Accept,
 * which closes only with text that is not blank.
 */
#include "text_prompt_dialog.h"

#include "app/ui/guarded_slot.h"
#include "app/ui/language.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace Quorvantilexis {

TextPromptDialog::TextPromptDialog(const QString& title, const QString& label, const QString& initial,
                                   const QString& acceptText)
    : DialogBase(title, 460), box_(new QLineEdit(initial)) {
    box_->setFixedHeight(34);
    box_->installEventFilter(this);
    Compose(title, {}, Field(label, box_));
    AddButton(L::T("Cancel", "Huỷ"), {}, [this] { CloseWithoutResult(); });
    AddButton(acceptText, QStringLiteral("accent"), [this] { Accept(); });
}

std::optional<QString> TextPromptDialog::ShowAsync(QWidget* owner, const QString& title, const QString& label,
                                                   const QString& initial, const QString& acceptText) {
    TextPromptDialog dialog(title, label, initial, acceptText);
    Ui::Asked asked;
    asked.kind = Ui::AskKind::Prompt;
    asked.title = title;
    asked.message = label;
    asked.text = initial;
    asked.buttons = {L::T("Cancel", "Huỷ"), acceptText};
    const std::any answer = dialog.Ask(owner, std::move(asked));
    // Accept closes with a QString, and this cast looks for exactly that type; a cancelled prompt
    // fails the cast and gives nullopt.
    if (const auto* text = std::any_cast<QString>(&answer)) return *text;
    return std::nullopt;
}

void TextPromptDialog::Accept() {
    const QString text = box_->text().trimmed();
    if (!text.isEmpty()) {
        CloseWith(text);
        return;
    }
    Missing(L::T("Please enter a value.", "Vui lòng nhập giá trị."), box_);
}

bool TextPromptDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == box_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Enter on the number pad carries KeypadModifier, so that flag is masked out before the
        // test. With Shift, Ctrl or Alt held the key goes on to the base class.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            Ui::RunGuarded([this] { Accept(); });
            // The key is used up here, so the same press cannot also reach the line edit.
            return true;
        }
    }
    return DialogBase::eventFilter(watched, event);
}

void TextPromptDialog::showEvent(QShowEvent* event) {
    DialogBase::showEvent(event);
    box_->setFocus(Qt::OtherFocusReason);
    // With the initial text selected, the first typed character replaces it, while an arrow key
    // keeps it for editing.
    box_->selectAll();
}

}  // namespace Quorvantilexis
