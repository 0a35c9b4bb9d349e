/*
 * Builds the widgets that the device dialogs share and delays their first listing until the window
 * appears. The builders return widgets without a parent, so the layout they are put into takes
 * ownership. OnFirstShow works through an event filter that lives as a child of the window and
 * removes itself after one use.
 */
#include "device_choice.h"

#include "app/icons.h"
#include "app/theme.h"
#include "app/ui/font_px.h"
#include "app/ui/guarded_slot.h"
#include "app/ui/language.h"
#include "wrap_button.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace Quorvantilexis {
namespace {

class FirstShow : public QObject {
public:
    // Being a child of the window, the filter is deleted with it if the window is never shown.
    FirstShow(QWidget* window, std::function<void()> action) : QObject(window), action_(std::move(action)) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched == parent()) {
            // Removed before the action runs, so that a show event raised during the action cannot
            // start it again.
            watched->removeEventFilter(this);
            Ui::RunGuarded(action_);
            // The object is still inside its own event filter here, so its deletion has to wait
            // for the event loop.
            deleteLater();
        }
        // The show event goes on to the window, which handles it after the action has run.
        return false;
    }

private:
    std::function<void()> action_;
};

}  // namespace

QString ImageNotFoundTitle() { return L::T("File not found", "Không tìm thấy tệp"); }

QString ImageNotFoundText(const QString& path) {
    // replace does not search the text it has put in, so a path that itself contains "{0}" comes
    // through unchanged.
    return L::T("Image file not found: {0}", "Không tìm thấy tệp ảnh: {0}").replace(QLatin1String("{0}"), path);
}

void OnFirstShow(QWidget* window, std::function<void()> action) { new FirstShow(window, std::move(action)); }

QWidget* RefreshRow(QComboBox* combo, std::function<void()> refresh, QPushButton** button) {
    auto* dock = new QWidget;
    auto* row = new QHBoxLayout(dock);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* reload = new QPushButton;
    // A push button in a QDialog is auto-default at first, which would let it become the dialog's
    // default button.
    reload->setAutoDefault(false);
    reload->setFixedSize(40, 34);
    auto* inside = new QHBoxLayout(reload);
    inside->setContentsMargins(0, 0, 0, 0);
    inside->addWidget(AppTheme::Icon(QString::fromLatin1(Icons::Refresh), 15), 0, Qt::AlignCenter);
    QObject::connect(reload, &QPushButton::clicked, reload, Ui::Guarded([refresh = std::move(refresh)] { refresh(); }));
    row->addWidget(combo, 1);
    row->addWidget(reload);
    // The caller gets a plain pointer for access; the row keeps ownership of the button.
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
    // Drive names and error texts are shown literally, even when they look like markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    Ui::SetFontPx(label, 12);
    AppTheme::Res(label, AppTheme::Role::Foreground, QStringLiteral("SubText"));
    return label;
}

QWidget* OptionRow(QAbstractButton* button, const QString& caption) {
    QWidget* row = WrapButton(button, caption);
    // Replaces the margins of the layout that WrapButton made, leaving 8 pixels below each option;
    // the row must have a layout.
    row->layout()->setContentsMargins(0, 0, 0, 8);
    return row;
}

}  // namespace Quorvantilexis
