#include "elided_label.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace Quorvantilexis::Ui {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setMinimumWidth(0);
    SetFullText(text);
}

void ElidedLabel::SetFullText(const QString& text) {
    if (text == full_ && !text.isEmpty()) return;
    full_ = text;
    Elide();
}

namespace {
// The text's width rounded up: the rounded-to-nearest width of the integer
// metrics can be a fraction short of the text, and a label given exactly
// that width then showed "Dark" as "D…".
int WholeWidth(const QFont& font, const QString& text) {
    return static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}
}  // namespace

QSize ElidedLabel::sizeHint() const {
    const QMargins m = contentsMargins();
    return QSize(WholeWidth(font(), full_) + m.left() + m.right() + 2 * margin(), QLabel::sizeHint().height());
}

QSize ElidedLabel::minimumSizeHint() const { return QSize(0, QLabel::minimumSizeHint().height()); }

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    Elide();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) Elide();
}

void ElidedLabel::Elide() {
    const int width = std::max(0, contentsRect().width());
    setText(WholeWidth(font(), full_) <= width ? full_ : fontMetrics().elidedText(full_, Qt::ElideRight, width));
}

}  // namespace Quorvantilexis::Ui
