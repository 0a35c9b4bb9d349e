// A check box or radio button whose caption wraps like a text block: Qt's
// own buttons keep their caption on one line, however narrow the dialog.
#pragma once

#include <QString>

class QAbstractButton;
class QWidget;

namespace Quorvantilexis {

// The button (its own caption left empty; the text becomes its accessible
// name) beside a wrapping caption that a click toggles as the button's own
// would. Returns the row that holds both.
QWidget* WrapButton(QAbstractButton* button, const QString& text);

// The caption given to WrapButton.
QString WrapButtonText(const QAbstractButton* button);

}  // namespace Quorvantilexis
