// A read-only monospace report (checksums, image information) with Copy
// and Close. The caller shows it with ShowDialog and ignores the result.
#pragma once

#include "dialog_base.h"

class QPlainTextEdit;

namespace Quorvantilexis {

class TextViewDialog : public DialogBase {
    Q_OBJECT
public:
    TextViewDialog(const QString& title, const QString& text);

    // Puts the whole text on the clipboard; the button then says so.
    void Copy();

    QPlainTextEdit* View() const { return view_; }
    QPushButton* CopyButton() const { return copy_; }

private:
    QString text_;
    QPlainTextEdit* view_;
    QPushButton* copy_;
};

}  // namespace Quorvantilexis
