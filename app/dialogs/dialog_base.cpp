/*
 * The common frame of the dialogs: header, body and a footer of buttons, plus sizing, keyboard
 * handling and the modal run. A subclass passes its body to Compose or ComposeFill and adds its
 * buttons; ShowDialog or Ask then runs it, and CloseWith or CloseWithoutResult ends the run and
 * decides what Ask returns. The height follows the content: a layout request reaches event, which
 * calls FitSize. The remaining methods build small styled pieces for the bodies, and Refuse and
 * Missing report bad input without closing the dialog.
 */
#include "dialog_base.h"

#include "app/theme.h"
#include "app/ui/language.h"
#include "choice_dialog.h"
#include "app/ui/flow_layout.h"
#include "app/ui/font_px.h"
#include "app/ui/guarded_slot.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace Quorvantilexis {
namespace {

constexpr auto kWarningIcon =
    "M13,9H11V7H13M13,17H11V11H13M12,2A10,10 0 0,0 2,12A10,10 0 0,0 12,22A10,10 0 0,0 22,12A10,10 0 0,0 12,2Z";
constexpr auto kBrowseIcon =
    "M19,20H4C2.89,20 2,19.1 2,18V6C2,4.89 2.89,4 4,4H10L12,6H19A2,2 0 0,1 21,8H21L4,8V18L6.14,10H23.21L20.93,"
    "18.5C20.7,19.37 19.92,20 19,20Z";

// A vertical scroll area whose height, for the size-to-content rule, is the
// height its content needs at the given width.
class ContentScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        const QWidget* content = widget();
        if (!content) return 0;
        // The frame takes its width from both sides: at width 500 with a frame of 1 the content is
        // measured at 498, and 2 is added back to its height.
        const int inner = std::max(0, width - 2 * frameWidth());
        const int height = content->hasHeightForWidth() ? content->heightForWidth(inner) : content->sizeHint().height();
        return height + 2 * frameWidth();
    }
    QSize sizeHint() const override { return QSize(QScrollArea::sizeHint().width(), heightForWidth(width())); }

protected:
    // A body that changes while the dialog is open (cards added, a text
    // that wraps anew) asks the dialog for its new height: the scroll area
    // would otherwise keep the old one to itself.
    bool eventFilter(QObject* watched, QEvent* event) override {
        // QScrollArea installs itself as event filter on the widget it is given, so the content's
        // layout requests arrive here. updateGeometry passes the change to the dialog's layout,
        // and through it to FitSize.
        if (watched == widget() && event->type() == QEvent::LayoutRequest) updateGeometry();
        return QScrollArea::eventFilter(watched, event);
    }
};

// Plain text keeps file names and messages with "<" in them from being read as markup. A null
// colourKey leaves the label's colour alone.
QLabel* TextBlock(const QString& text, double px, int weight, const char* colourKey) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    Ui::SetFontPx(label, px, weight);
    if (colourKey) AppTheme::Res(label, AppTheme::Role::Foreground, QString::fromLatin1(colourKey));
    return label;
}

// A window asked for over a window that a modal dialog now covers goes
// over that dialog instead, so that it never opens behind it: the drive
// tools run the main window's commands, whose questions name the main
// window as their owner.
QWidget* UncoveredOwner(QWidget* owner, const QWidget* asking) {
    QWidget* top = QApplication::activeModalWidget();
    // The owner stands when there is none, when no modal dialog is open, when that dialog is the
    // one asking, or when it is the owner's own window.
    if (!owner || !top || top == asking || top == owner->window()) return owner;
    // Walks up the parents of the active modal dialog. Ask makes the owner the parent while a
    // dialog is open, so reaching the owner's window means the dialog covers it.
    for (const QWidget* below = top->parentWidget(); below; below = below->parentWidget())
        if (below->window() == owner->window()) return top;
    return owner;
}

QString Rgba(const QColor& colour) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alpha());
}

}  // namespace

DialogBase::DialogBase(const QString& title, double width, QWidget* parent) : QDialog(parent) {
    // Both button groups exist from the start, so AddButton works before Compose too. BuildFooter
    // later moves them into the footer.
    rightGroup_ = new QWidget(this);
    new Ui::FlowLayout(Qt::AlignRight, QMargins(8, 3, 0, 3), rightGroup_);
    leftGroup_ = new QWidget(this);
    new Ui::FlowLayout(Qt::AlignLeft, QMargins(0, 3, 8, 3), leftGroup_);

    setWindowTitle(title);
    const int w = static_cast<int>(std::lround(width));
    // The minimum width never exceeds the starting one: 560 gives 340, 300 gives 300.
    minWidth_ = std::min(340, w);
    resize(w, minHeight_);
    // Holds until FitSize sets the limits of a resizable dialog.
    setFixedWidth(w);
    setSizeGripEnabled(false);
    AppTheme::Res(this, AppTheme::Role::Background, QStringLiteral("Bg"));
}

std::any DialogBase::ShowDialog(QWidget* owner) {
    Ui::Asked asked;
    asked.kind = Ui::AskKind::Dialog;
    return Ask(owner, std::move(asked));
}

std::any DialogBase::Ask(QWidget* owner, Ui::Asked asked) {
    // Must come before the owner is stored in the question and captured for the showing, so that
    // both use the same window.
    owner = UncoveredOwner(owner, this);
    asked.owner = owner;
    if (asked.title.isEmpty()) asked.title = windowTitle();
    return Ui::Ask(asked, *this, [this, owner]() -> std::any {
        // The owner only for the showing: the dialog stays the caller's
        // object, never deleted along with the owner.
        QWidget* const before = parentWidget();
        // The flags are passed along because setParent without them would turn the dialog into a
        // child widget inside the owner.
        setParent(owner, windowFlags());
        // Drops the answer of an earlier showing; otherwise a dialog shown twice could return the
        // old one.
        result_.reset();
        exec();
        setParent(before, windowFlags());
        return result_;
    });
}

void DialogBase::CloseWith(std::any result) {
    // Stored before done(), which ends the exec() in Ask; Ask then returns result_ and ignores the
    // accepted or rejected code.
    result_ = std::move(result);
    done(QDialog::Accepted);
}

void DialogBase::CloseWithoutResult() {
    result_.reset();
    done(QDialog::Rejected);
}

// QDialog also comes here when its window is closed by the title bar, so that way out leaves an
// empty result as well.
void DialogBase::reject() { CloseWithoutResult(); }

void DialogBase::SetSizeToContent(bool on) {
    // The setters refit at once and may be called before Compose: without a layout FitSize keeps
    // the present height.
    sizeToContent_ = on;
    FitSize();
}

void DialogBase::SetCanResize(bool on) {
    canResize_ = on;
    FitSize();
}

void DialogBase::SetMinWidth(int width) {
    minWidth_ = width;
    FitSize();
}

void DialogBase::SetMinHeight(int height) {
    minHeight_ = height;
    FitSize();
}

// Qt knows "not resizable" only as a fixed size, so the dialog's own limits
// are kept apart and applied once it may be resized.
void DialogBase::FitSize() {
    // Changing limits and size can send events that lead back here; the flag stops that recursion.
    if (fitting_) return;
    fitting_ = true;
    int height = this->height();
    if (sizeToContent_ && layout()) {
        // Wrapping text makes the height depend on the width, so the height is asked for at the
        // present width when the layout supports it.
        const int needed = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width())
                                                         : layout()->totalSizeHint().height();
        // With a minimum of 200, content that needs 260 gives 260 and content that needs 150 gives
        // 200. Without size-to-content the present height is kept.
        height = std::max(minHeight_, needed);
    }
    if (canResize_) {
        setMinimumSize(minWidth_, minHeight_);
        // Lifts the fixed width set in the constructor, which would otherwise remain as the
        // maximum.
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        resize(std::max(width(), minWidth_), std::max(height, minHeight_));
    } else {
        setFixedSize(width(), height);
    }
    fitting_ = false;
}

bool DialogBase::event(QEvent* event) {
    // The base class handles the event first; the fit afterwards measures the layout's new needs.
    const bool handled = QDialog::event(event);
    if (event->type() == QEvent::LayoutRequest) Ui::RunGuarded([this] { FitSize(); });
    return handled;
}

void DialogBase::showEvent(QShowEvent* event) {
    // Fitted before the base class runs, because QDialog::showEvent places the dialog from the
    // size it has by then.
    Ui::RunGuarded([this] { FitSize(); });
    QDialog::showEvent(event);
}

void DialogBase::keyPressEvent(QKeyEvent* event) {
    // Enter on the number pad carries the keypad modifier and still counts as plain. With Ctrl,
    // Shift or Alt neither Enter nor Escape is handled here.
    const bool plain = event->modifiers() == Qt::NoModifier ||
                       (event->modifiers() == Qt::KeypadModifier && event->key() == Qt::Key_Enter);
    if (event->key() == Qt::Key_Escape && plain) {
        // Without CanEscape the key does nothing: Qt's own answer would be
        // to reject the dialog.
        if (CanEscape()) Ui::RunGuarded([this] { CloseWithoutResult(); });
        event->accept();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && plain) {
        // Only the focused button answers Enter: no button is a default, so
        // Enter in a text box never presses one behind the user's back.
        auto* button = qobject_cast<QAbstractButton*>(focusWidget());
        if (button && button->isEnabled() && button->isVisible()) Ui::RunGuarded([button] { button->click(); });
        // Accepted even when no button was pressed, so the key ends here.
        event->accept();
        return;
    }
    // Skips QDialog's own handler on purpose: it would press the default button on Enter or reject
    // the dialog on a cancel key.
    QWidget::keyPressEvent(event);
}

QWidget* DialogBase::BuildHeader(const QString& title, const QString& subtitle) {
    auto* header = new QWidget;
    auto* stack = new QVBoxLayout(header);
    stack->setSpacing(4);
    stack->setContentsMargins(0, 0, 0, 12);
    stack->addWidget(TextBlock(title, 16, 700, "Text"));
    if (!subtitle.isEmpty()) stack->addWidget(TextBlock(subtitle, 12, 400, "SubText"));
    return header;
}

QFrame* DialogBase::BuildFooter() {
    auto* footer = new QFrame;
    // The name limits the style rule to this frame; a bare rule would put the top border on the
    // widgets inside as well.
    footer->setObjectName(QStringLiteral("DialogFooter"));
    footer->setStyleSheet(QStringLiteral("#DialogFooter { border-style: solid; border-width: 1px 0 0 0; }"));
    AppTheme::Res(footer, AppTheme::Role::Background, QStringLiteral("Surface"));
    AppTheme::Res(footer, AppTheme::Role::BorderBrush, QStringLiteral("Border"));
    footerGrid_ = new QGridLayout(footer);
    footerGrid_->setContentsMargins(18, 12, 18, 12);
    footerGrid_->setSpacing(0);
    // Adding the groups to the grid makes the footer their parent in place of the dialog, along
    // with any buttons they already hold.
    footerGrid_->addWidget(leftGroup_, 0, 0);
    footerGrid_->addWidget(rightGroup_, 0, 1);
    SetFooterColumns(false);
    return footer;
}

// "Auto,*" (the right group takes the room) or "*,Auto".
void DialogBase::SetFooterColumns(bool leftStretches) {
    // Exactly one column has a stretch, and that column takes the spare width of the footer.
    footerGrid_->setColumnStretch(0, leftStretches ? 1 : 0);
    footerGrid_->setColumnStretch(1, leftStretches ? 0 : 1);
}

// Call either this or ComposeFill, and only once: a widget takes a single layout, and both install
// the dialog's.
void DialogBase::Compose(const QString& title, const QString& subtitle, QWidget* body) {
    QFrame* footer = BuildFooter();
    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(20, 16, 20, 16);
    stack->setSpacing(0);
    stack->addWidget(BuildHeader(title, subtitle));
    stack->addWidget(body);
    // Takes up spare height, so a short body stays at the top and is not pulled apart.
    stack->addStretch(1);

    auto* scroll = new ContentScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // With the width tied to the viewport, text has to wrap; a body that is too wide gets no
    // sideways scrolling.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    // The scroll area shows the dialog's background, not a panel of its own.
    scroll->viewport()->setAutoFillBackground(false);
    // Has to follow setWidget, which turns automatic background filling on for the widget it is
    // given.
    content->setAutoFillBackground(false);

    auto* dock = new QVBoxLayout(this);
    dock->setContentsMargins(0, 0, 0, 0);
    dock->setSpacing(0);
    // Leaves the size limits to FitSize; by default the layout would impose its own minimum on the
    // window.
    dock->setSizeConstraint(QLayout::SetNoConstraint);
    // Only the scroll area stretches, so the buttons stay in view when the content is taller than
    // the dialog.
    dock->addWidget(scroll, 1);
    dock->addWidget(footer);
}

void DialogBase::ComposeFill(const QString& title, const QString& subtitle, QWidget* body) {
    QFrame* footer = BuildFooter();
    auto* inner = new QVBoxLayout;
    inner->setContentsMargins(20, 16, 20, 16);
    inner->setSpacing(0);
    inner->addWidget(BuildHeader(title, subtitle));
    // The body itself takes all spare height here and gets no scroll area around it, which suits a
    // body that fills the dialog, such as a list.
    inner->addWidget(body, 1);

    auto* dock = new QVBoxLayout(this);
    dock->setContentsMargins(0, 0, 0, 0);
    dock->setSpacing(0);
    dock->setSizeConstraint(QLayout::SetNoConstraint);
    dock->addLayout(inner, 1);
    dock->addWidget(footer);
}

QPushButton* DialogBase::AddButton(const QString& text, const QString& styleClass, std::function<void()> action,
                                   bool left) {
    auto* button = new QPushButton(text);
    // Keeps the button from becoming the dialog's default; keyPressEvent clicks only the focused
    // one.
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setMinimumWidth(88);
    button->setFixedHeight(32);
    button->setStyleSheet(QStringLiteral("QPushButton { padding: 0px 14px; }"));
    if (!styleClass.isEmpty()) AppTheme::SetButtonClass(button, styleClass);
    if (styleClass == QLatin1String("accent") || styleClass == QLatin1String("danger")) {
        QFont font = button->font();
        font.setWeight(QFont::DemiBold);
        button->setFont(font);
    }
    connect(button, &QPushButton::clicked, this, Ui::Guarded([action = std::move(action)] {
                // An empty action gives a button that does nothing by itself; a caller can connect
                // the returned button.
                if (action) action();
            }));
    if (left) {
        leftGroup_->layout()->addWidget(button);
        // The grid exists only once a footer has been built. The first left button then gives the
        // spare width to the left column.
        if (footerGrid_) SetFooterColumns(true);
    } else {
        rightGroup_->layout()->addWidget(button);
    }
    return button;
}

QLabel* DialogBase::Label(const QString& text) {
    QLabel* label = TextBlock(text, 12, 600, "Text");
    label->setContentsMargins(0, 0, 0, 5);
    return label;
}

QLabel* DialogBase::WrapText(const QString& text) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QLabel* DialogBase::Hint(const QString& text) {
    QLabel* hint = TextBlock(text, 11.5, 400, "SubText");
    hint->setContentsMargins(0, 4, 0, 0);
    return hint;
}

// The control goes into the field's layout and belongs to it from then on. The gaps are 5 below
// the label and 12 below the whole field.
QWidget* DialogBase::Field(const QString& label, QWidget* control, const QString& hint) {
    auto* field = new QWidget;
    auto* stack = new QVBoxLayout(field);
    stack->setContentsMargins(0, 0, 0, 12);
    stack->setSpacing(0);
    stack->addWidget(Label(label));
    stack->addWidget(control);
    if (!hint.isEmpty()) stack->addWidget(Hint(hint));
    return field;
}

QFrame* DialogBase::Card(QWidget* child, std::optional<QColor> accent) {
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("DialogCard"));
    QString sheet = QStringLiteral("#DialogCard { border-style: solid; border-width: 1px; border-radius: 10px; "
                                   "margin: 0px 0px 12px 0px;");
    // An accent is written into the style sheet as fixed colours, with a faint fill and a stronger
    // border. Without one the card names theme resources instead.
    if (accent) {
        sheet += QStringLiteral(" background-color: %1; border-color: %2;")
                     .arg(Rgba(AppTheme::WithAlpha(*accent, 28)), Rgba(AppTheme::WithAlpha(*accent, 85)));
    } else {
        AppTheme::Res(card, AppTheme::Role::Background, QStringLiteral("SurfaceAlt"));
        AppTheme::Res(card, AppTheme::Role::BorderBrush, QStringLiteral("Border"));
    }
    // Closes the rule opened above, so further properties have to be appended before this point.
    card->setStyleSheet(sheet + QStringLiteral(" }"));
    auto* layout = new QVBoxLayout(card);
    // The padding; the style sheet's border and margin come on top of it.
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(0);
    layout->addWidget(child);
    return card;
}

QFrame* DialogBase::Warning(const QString& text) {
    auto* dock = new QWidget;
    auto* row = new QHBoxLayout(dock);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(AppTheme::Icon(QString::fromLatin1(kWarningIcon), 18, AppTheme::WarningColor), 0, Qt::AlignTop);
    row->addWidget(TextBlock(text, 12, 400, "Text"), 1);
    return Card(dock, AppTheme::WarningColor);
}

QWidget* DialogBase::Browse(QLineEdit* box, std::function<std::optional<QString>()> picker) {
    auto* dock = new QWidget;
    auto* row = new QHBoxLayout(dock);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* button = new QPushButton;
    button->setAutoDefault(false);
    button->setFixedSize(40, 32);
    auto* inside = new QHBoxLayout(button);
    inside->setContentsMargins(0, 0, 0, 0);
    QWidget* icon = AppTheme::Icon(QString::fromLatin1(kBrowseIcon), 15);
    // Lets a click on the icon reach the button beneath it.
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    inside->addWidget(icon, 0, Qt::AlignCenter);
    connect(button, &QPushButton::clicked, this, Ui::Guarded([box, picker = std::move(picker)] {
                const std::optional<QString> path = picker();
                // A cancelled picker or an empty path leaves the box as it was. Setting the text
                // fires textChanged, which is how a picked source brings a new suggestion in the
                // convert dialog.
                if (path && !path->isEmpty()) box->setText(*path);
            }));
    row->addWidget(box, 1);
    row->addWidget(button);
    return dock;
}

void DialogBase::Refuse(const QString& title, const QString& message, QWidget* focus) {
    // Returns only after the message box has closed, so the focus set below lands on the field to
    // correct and not behind an open box.
    ChoiceDialog::ShowInfoAsync(this, title, message);
    if (focus) focus->setFocus(Qt::OtherFocusReason);
}

void DialogBase::Missing(const QString& message, QWidget* focus) {
    Refuse(L::T("Missing information", "Thiếu thông tin"), message, focus);
}

}  // namespace Quorvantilexis
