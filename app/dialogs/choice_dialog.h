// A message with a row of buttons: every question, confirmation, error and
// information box of the program.
#pragma once

#include "dialog_base.h"

#include <QStringList>

#include <vector>

namespace Quorvantilexis {

class ChoiceDialog : public DialogBase {
    Q_OBJECT
public:
    // Shows the message over owner and returns the index in buttons of the
    // one clicked, or -1 when the dialog was closed any other way. The first
    // button stands at the far right; with danger it is styled "danger" and
    // the leftmost (the last) one has the focus, so that Enter is safe.
    // Runs a nested modal loop and returns when the dialog has closed.
    static int ShowAsync(QWidget* owner, const QString& title, const QString& message, bool danger,
                         const QStringList& buttons);
    // ShowAsync with the single button "OK".
    static int ShowInfoAsync(QWidget* owner, const QString& title, const QString& message);

    ChoiceDialog(const QString& title, const QString& message, bool danger, const QStringList& buttons);

    // The index in the caller's list of the button focused on opening.
    int FocusedChoice() const { return focusChoice_; }
    // The buttons in the caller's order.
    const std::vector<QPushButton*>& Buttons() const { return buttons_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    static int Show(QWidget* owner, Ui::AskKind kind, const QString& title, const QString& message, bool danger,
                    const QStringList& buttons);

    QString message_;
    bool danger_;
    std::vector<QPushButton*> buttons_;
    int focusChoice_ = 0;
};

}  // namespace Quorvantilexis
