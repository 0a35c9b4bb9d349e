/*
 * Lets a text edit take part in a layout like a wrapping label. The constructor turns off frame,
 * margins and scroll bars, so the height of the laid-out text is the height the widget needs. Both
 * size hints get that height from heightForWidth, and a resize makes the layout ask for them
 * again.
 */
#include "selectable_text.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>
#include <memory>

namespace Quorvantilexis {

SelectableText::SelectableText(const QString& text, double lineHeightPx, QWidget* parent) : QTextEdit(parent) {
    setObjectName(QStringLiteral("SelectableText"));
    setReadOnly(true);
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Selecting is by the mouse; Tab goes from button to button.
    setFocusPolicy(Qt::ClickFocus);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setStyleSheet(QStringLiteral("#SelectableText { background: transparent; border: none; padding: 0px; }"));
    viewport()->setAutoFillBackground(false);
    document()->setDocumentMargin(0);
    setPlainText(text);

    // Line height belongs to the paragraphs, so it is merged into the whole document once the text
    // is in place.
    QTextBlockFormat format;
    format.setLineHeight(lineHeightPx, QTextBlockFormat::FixedHeight);
    QTextCursor all(document());
    all.select(QTextCursor::Document);
    all.mergeBlockFormat(format);

    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int SelectableText::heightForWidth(int width) const {
    // Measuring works on a clone, because setting a width on the live document would lay out the
    // visible text anew. The width is kept at 1 or more, since QTextDocument takes -1 as "do not
    // wrap".
    std::unique_ptr<QTextDocument> copy(document()->clone());
    copy->setTextWidth(std::max(1, width - 2 * frameWidth()));
    return static_cast<int>(std::ceil(copy->size().height())) + 2 * frameWidth();
}

QSize SelectableText::sizeHint() const {
    const int width = this->width() > 0 ? this->width() : 400;
    return QSize(width, heightForWidth(width));
}

QSize SelectableText::minimumSizeHint() const { return QSize(40, heightForWidth(width())); }

void SelectableText::resizeEvent(QResizeEvent* event) {
    QTextEdit::resizeEvent(event);
    // A new width can wrap the text into more or fewer lines, so the layout has to ask for the
    // height again.
    updateGeometry();
}

}  // namespace Quorvantilexis
