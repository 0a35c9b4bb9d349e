#include "device_choice.h"

#include "app/icons.h"
#include "app/theme.h"
#include "app/ui/font_px.h"
#include "app/ui/guarded_slot.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

namespace Quorvantilexis {
namespace {

// A caption beside its button: a click anywhere on the caption is a click
// of the button, as on the button's own text.
class CaptionRow : public QWidget {
public:
    CaptionRow(QAbstractButton* button, const QString& caption) : button_(button) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 8);
        row->setSpacing(8);
        auto* text = new QLabel(caption);
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
        AppTheme::Res(text, AppTheme::Role::Foreground, QStringLiteral("Text"));
        button->setAccessibleName(caption);
        row->addWidget(button, 0, Qt::AlignTop);
        row->addWidget(text, 1);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && button_->isEnabled() && rect().contains(event->position().toPoint()) &&
            !button_->geometry().contains(event->position().toPoint()))
            Ui::RunGuarded([this] { button_->click(); });
        QWidget::mouseReleaseEvent(event);
    }

private:
    QAbstractButton* button_;
};

class FirstShow : public QObject {
public:
    FirstShow(QWidget* window, std::function<void()> action) : QObject(window), action_(std::move(action)) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched == parent()) {
            watched->removeEventFilter(this);
            Ui::RunGuarded(action_);
            deleteLater();
        }
        return false;
    }

private:
    std::function<void()> action_;
};

}  // namespace

void OnFirstShow(QWidget* window, std::function<void()> action) { new FirstShow(window, std::move(action)); }

QWidget* RefreshRow(QComboBox* combo, std::function<void()> refresh, QPushButton** button) {
    auto* dock = new QWidget;
    auto* row = new QHBoxLayout(dock);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* reload = new QPushButton;
    reload->setAutoDefault(false);
    reload->setFixedSize(40, 34);
    auto* inside = new QHBoxLayout(reload);
    inside->setContentsMargins(0, 0, 0, 0);
    inside->addWidget(AppTheme::Icon(QString::fromLatin1(Icons::Refresh), 15), 0, Qt::AlignCenter);
    QObject::connect(reload, &QPushButton::clicked, reload, Ui::Guarded([refresh = std::move(refresh)] { refresh(); }));
    row->addWidget(combo, 1);
    row->addWidget(reload);
    if (button) *button = reload;
    return dock;
}

QComboBox* DeviceCombo() {
    auto* combo = new QComboBox;
    combo->setFixedHeight(34);
    combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Long disk names must not widen the dialog.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(10);
    return combo;
}

QLabel* MediaLabel() {
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    Ui::SetFontPx(label, 12);
    AppTheme::Res(label, AppTheme::Role::Foreground, QStringLiteral("SubText"));
    return label;
}

QWidget* Captioned(QAbstractButton* button, const QString& caption) { return new CaptionRow(button, caption); }

}  // namespace Quorvantilexis
