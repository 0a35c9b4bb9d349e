/*
 * Puts a button with no text of its own beside a word-wrapping label and makes the label act for
 * it. The label turns a left click into a click on the button and follows its enabled state
 * through an event filter. The caption also stays on the button as a dynamic property, from which
 * WrapButtonText reads it back.
 */
#include "wrap_button.h"

#include "app/ui/guarded_slot.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>

namespace Quorvantilexis {
namespace {

class Caption : public QLabel {
public:
    Caption(const QString& text, QAbstractButton* button) : QLabel(text), button_(button), alive_(button) {
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        setEnabled(button->isEnabled());
        button->installEventFilter(this);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // A release outside the label is no click, so dragging off before letting go cancels it.
        if (event->button() == Qt::LeftButton && alive_ && button_->isEnabled() && rect().contains(event->pos())) {
            Ui::RunGuarded([this] {
                button_->setFocus(Qt::MouseFocusReason);
                button_->click();
            });
            event->accept();
            return;
        }
        QLabel::mouseReleaseEvent(event);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Also while the button is being destroyed: only its QWidget part is
        // read then.
        if (event->type() == QEvent::EnabledChange && watched == alive_.data())
            setEnabled(static_cast<QWidget*>(watched)->isEnabled());
        return QLabel::eventFilter(watched, event);
    }

private:
    QAbstractButton* button_;
    // Turns null when the button is destroyed; the click handler checks it before it follows
    // button_.
    QPointer<QObject> alive_;
};

constexpr const char* kCaption = "wrapCaption";

}  // namespace

QWidget* WrapButton(QAbstractButton* button, const QString& text) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    button->setText({});
    button->setAccessibleName(text);
    button->setProperty(kCaption, text);
    layout->addWidget(button, 0, Qt::AlignTop);
    // The stretch of 1 gives the caption the spare width; the button stays level with its first
    // line.
    layout->addWidget(new Caption(text, button), 1);
    return row;
}

QString WrapButtonText(const QAbstractButton* button) { return button->property(kCaption).toString(); }

}  // namespace Quorvantilexis
