// One line of text: new folder names and renaming.
#pragma once

#include "dialog_base.h"

#include <optional>

namespace Quorvantilexis {

class TextPromptDialog : public DialogBase {
    Q_OBJECT
public:
    // Returns the accepted text, trimmed and never empty, or none when the
    // prompt was cancelled. Runs a nested modal loop.
    static std::optional<QString> ShowAsync(QWidget* owner, const QString& title, const QString& label,
                                            const QString& initial, const QString& acceptText);

    TextPromptDialog(const QString& title, const QString& label, const QString& initial, const QString& acceptText);

    // Closes with the trimmed text, or says that a value is missing and stays.
    void Accept();

    QLineEdit* Box() const { return box_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QLineEdit* box_;
};

}  // namespace Quorvantilexis
