#include "screen_fit.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QMainWindow>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Quorvantilexis::Ui {
namespace {

constexpr const char* kStateName = "qvxScreenFitState";
constexpr double kNotSet = std::numeric_limits<double>::quiet_NaN();

// The per-window flags, a child of the window: it lives exactly as long as
// the window and never keeps it alive.
class FitState : public QObject {
public:
    explicit FitState(QWidget* window) : QObject(window) { setObjectName(QLatin1String(kStateName)); }
    bool hooked = false;
    bool applying = false;
    bool wrapped = false;
    QPointer<QWindow> screenWatch;  // the native window whose screen changes are followed
};

FitState* StateOf(QWidget* window) {
    if (auto* state = window->findChild<FitState*>(QLatin1String(kStateName), Qt::FindDirectChildrenOnly))
        return state;
    return new FitState(window);
}

bool IsFittedKind(const QWidget* widget) {
    if (!widget->isWindow()) return false;
    const Qt::WindowType type = widget->windowType();
    return type == Qt::Window || type == Qt::Dialog || type == Qt::Sheet;
}

bool IsSpecialState(const QWidget* window) {
    return (window->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) != 0;
}

// Some windows keep their own sizing rules and publish them as properties
// (the dialogs: a fixed size while they may not be resized); the others are
// read from Qt's own state.
class Target {
public:
    explicit Target(QWidget* window) : w_(window) {}

    bool SizeToContent() const {
        const QVariant own = w_->property("sizeToContent");
        if (own.isValid()) return own.toBool();
        return AutoSized();
    }
    void MakeManual() {
        if (w_->property("sizeToContent").isValid()) {
            w_->setProperty("sizeToContent", false);
            return;
        }
        if (QLayout* layout = w_->layout(); layout && layout->sizeConstraint() == QLayout::SetFixedSize)
            layout->setSizeConstraint(QLayout::SetDefaultConstraint);
        w_->setAttribute(Qt::WA_Resized, true);
    }

    // The size given by code, or not a number while it follows the content.
    double Width() const {
        if (FixedWidth()) return w_->width();
        if (w_->property("sizeToContent").isValid()) return w_->testAttribute(Qt::WA_Resized) ? w_->width() : kNotSet;
        return AutoSized() ? kNotSet : w_->width();
    }
    double Height() const { return SizeToContent() ? kNotSet : w_->height(); }
    void SetWidth(int width) {
        if (FixedWidth()) w_->setFixedWidth(width);
        else w_->resize(width, w_->height());
    }
    void SetHeight(int height) {
        if (FixedHeight()) w_->setFixedHeight(height);
        else w_->resize(w_->width(), height);
    }

    int MinWidth() const { return Own("minWidth", w_->minimumWidth()); }
    int MinHeight() const { return Own("minHeight", w_->minimumHeight()); }
    void SetMinWidth(int width) {
        if (!SetOwn("minWidth", width)) w_->setMinimumWidth(width);
    }
    void SetMinHeight(int height) {
        if (!SetOwn("minHeight", height)) w_->setMinimumHeight(height);
    }
    // Only a real limit: the maximum of a fixed size is the size itself.
    bool HasMaxWidth() const { return w_->maximumWidth() < QWIDGETSIZE_MAX && !FixedWidth(); }
    bool HasMaxHeight() const { return w_->maximumHeight() < QWIDGETSIZE_MAX && !FixedHeight(); }

    bool CanResize() const {
        const QVariant own = w_->property("canResize");
        if (own.isValid()) return own.toBool();
        const QLayout* layout = w_->layout();
        return !(FixedWidth() && FixedHeight()) && !(layout && layout->sizeConstraint() == QLayout::SetFixedSize);
    }
    void AllowResize() {
        if (SetOwn("canResize", true)) return;
        if (QLayout* layout = w_->layout(); layout && layout->sizeConstraint() == QLayout::SetFixedSize)
            layout->setSizeConstraint(QLayout::SetDefaultConstraint);
        if (FixedWidth()) w_->setMaximumWidth(QWIDGETSIZE_MAX);
        if (FixedHeight()) w_->setMaximumHeight(QWIDGETSIZE_MAX);
    }

    // What the content asks for.
    QSize Desired() const {
        QSize desired = w_->sizeHint().expandedTo(w_->minimumSizeHint());
        if (const QLayout* layout = w_->layout(); layout && layout->hasHeightForWidth())
            desired.setHeight(std::max(desired.height(), layout->totalHeightForWidth(w_->width())));
        return desired;
    }

private:
    bool AutoSized() const {
        const QLayout* layout = w_->layout();
        return !w_->testAttribute(Qt::WA_Resized) || (layout && layout->sizeConstraint() == QLayout::SetFixedSize);
    }
    bool FixedWidth() const { return w_->minimumWidth() == w_->maximumWidth(); }
    bool FixedHeight() const { return w_->minimumHeight() == w_->maximumHeight(); }
    int Own(const char* name, int otherwise) const {
        const QVariant own = w_->property(name);
        return own.isValid() ? own.toInt() : otherwise;
    }
    template <typename T>
    bool SetOwn(const char* name, T value) {
        if (!w_->property(name).isValid()) return false;
        w_->setProperty(name, value);
        return true;
    }

    QWidget* w_;
};

// The room the title bar and the borders take: measured once the window
// system has told us, else the usual decoration of a desktop.
void Decoration(const QWidget* window, double* fw, double* fh) {
    if (window->windowFlags() & Qt::FramelessWindowHint) {
        *fw = *fh = 0;
        return;
    }
    const QSize frame = window->frameGeometry().size();
    const QSize client = window->size();
    const double w = frame.width() - client.width();
    const double h = frame.height() - client.height();
    if (frame.width() > 0 && frame.height() > 0 && client.width() > 0 && client.height() > 0 && w >= 0 && h >= 16) {
        *fw = w;
        *fh = h;
        return;
    }
    *fw = 16;
    *fh = 38;
}

int ToPixels(double value) {
    if (std::isnan(value)) return 0;
    const double up = std::ceil(value);
    if (up >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    return static_cast<int>(up);
}

void Post(QWidget* window, bool centre) {
    QTimer::singleShot(0, window, [window, centre] { ScreenFit::Apply(window, centre); });
}

bool ApplyNow(QWidget* window, bool centre) {
    // The screen under the window's centre: Qt keeps the screen a window
    // was created on until the window system moves it, even when its first
    // size and place put it on another.
    QScreen* screen = QGuiApplication::screenAt(window->frameGeometry().center());
    if (!screen) screen = window->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return false;
    // Qt's geometry is in logical pixels already: the screen's scaling is
    // not applied a second time, so a screen at ratio 2 is not halved.
    const QRect area = screen->availableGeometry();
    const int W = area.width(), H = area.height();
    if (W <= 0 || H <= 0) return false;
    double fw = 0, fh = 0;
    Decoration(window, &fw, &fh);

    const int maxW = static_cast<int>(std::max(320.0, W - fw - 4));
    const int maxH = static_cast<int>(std::max(240.0, H - fh - 4));

    Target target(window);
    if (target.MinWidth() > maxW) target.SetMinWidth(maxW);
    if (target.MinHeight() > maxH) target.SetMinHeight(maxH);
    if (target.HasMaxWidth() && window->maximumWidth() > maxW) window->setMaximumWidth(maxW);
    if (target.HasMaxHeight() && window->maximumHeight() > maxH) window->setMaximumHeight(maxH);

    bool changed = false;
    if (!std::isnan(target.Width()) && target.Width() > maxW) {
        target.SetWidth(maxW);
        changed = true;
    }
    if (!std::isnan(target.Height()) && target.Height() > maxH) {
        target.SetHeight(maxH);
        changed = true;
    }

    if (target.SizeToContent()) {
        const QSize desired = target.Desired();
        const double w = ScreenFit::BestMeasure(window->width(), window->width(), target.Width(), desired.width(), true);
        const double h =
            ScreenFit::BestMeasure(window->height(), window->height(), target.Height(), desired.height(), true);
        if (w > maxW + 0.5 || h > maxH + 0.5) {
            const int width = std::max(std::min(target.MinWidth(), maxW), std::min(w > 0 ? ToPixels(w) : maxW, maxW));
            const int height =
                std::max(std::min(target.MinHeight(), maxH), std::min(h > 0 ? ToPixels(h) : maxH, maxH));
            target.MakeManual();
            target.SetWidth(width);
            target.SetHeight(height);
            if (!target.CanResize()) target.AllowResize();
            ScreenFit::WrapContentIfNeeded(window);
            changed = true;
        }
    }

    // Where the size follows the content, the window's current size is the
    // best known one; the limit stands in only when nothing is known, so a
    // small window is not taken for one as large as the screen.
    const double ow = target.Width() > 0 ? target.Width()
                                         : ScreenFit::BestMeasure(window->width(), window->width(), kNotSet, maxW, false);
    const double oh = target.Height() > 0
                          ? target.Height()
                          : ScreenFit::BestMeasure(window->height(), window->height(), kNotSet, maxH, false);
    const int pw = ToPixels(fw + ow);
    const int ph = ToPixels(fh + oh);
    const int x0 = area.x(), y0 = area.y();

    if (changed && centre) {
        window->move(x0 + std::max(0, (W - pw) / 2), y0 + std::max(0, (H - ph) / 2));
        return true;
    }
    const QPoint now = window->pos();
    const int x = std::clamp(now.x(), x0, std::max(x0, x0 + W - pw));
    const int y = std::clamp(now.y(), y0, std::max(y0, y0 + H - ph));
    if (x != now.x() || y != now.y()) window->move(x, y);
    return false;
}

class WindowWatcher : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::Show && type != QEvent::Resize && type != QEvent::WindowStateChange) return false;
        if (!object->isWidgetType()) return false;
        auto* window = static_cast<QWidget*>(object);
        if (!IsFittedKind(window)) return false;
        if (type == QEvent::Show) {
            ScreenFit::OnWindowShown(window);
            return false;
        }
        FitState* state = window->findChild<FitState*>(QLatin1String(kStateName), Qt::FindDirectChildrenOnly);
        if (!state || !state->hooked) return false;
        if (type == QEvent::Resize) {
            if (!state->applying && Target(window).SizeToContent()) ScreenFit::Apply(window, false);
        } else if (!IsSpecialState(window)) {
            // Restored: the normal geometry comes back after this event.
            Post(window, false);
        }
        return false;
    }
};

}  // namespace

void ScreenFit::Install() {
    static bool installed = false;
    if (installed || !QCoreApplication::instance()) return;
    installed = true;
    QCoreApplication::instance()->installEventFilter(new WindowWatcher(QCoreApplication::instance()));
}

void ScreenFit::OnWindowShown(QWidget* window) {
    if (!window) return;
    FitState* state = StateOf(window);
    state->hooked = true;
    // A window gets a new native window when it changes parent: follow the
    // screen of the one it has now.
    if (QWindow* native = window->windowHandle(); native && state->screenWatch != native) {
        state->screenWatch = native;
        // Never at once: the screen changes in the middle of a move, whose
        // own geometry is applied after the signal and would undo a fit.
        QObject::connect(native, &QWindow::screenChanged, state, [window] { Post(window, false); });
    }
    // This runs before the window takes its first place (a dialog centres
    // itself over its owner as it is shown, unless it was moved): a window
    // not placed yet that was only kept inside the screen here still takes
    // it, or every dialog opened in the corner of the screen. The fit posted
    // below keeps that place inside the screen.
    const bool placed = window->testAttribute(Qt::WA_Moved);
    if (!Apply(window, true) && !placed) window->setAttribute(Qt::WA_Moved, false);
    Post(window, true);
}

bool ScreenFit::Apply(QWidget* window, bool centre) {
    if (Disabled || !window || IsSpecialState(window)) return false;
    FitState* state = StateOf(window);
    if (state->applying) return false;
    state->applying = true;
    bool centred = false;
    try {
        centred = ApplyNow(window, centre);
    } catch (...) {
        // Fitting is a courtesy: a window it cannot fit stays as it is.
    }
    state->applying = false;
    return centred;
}

double ScreenFit::BestMeasure(double client, double bounds, double explicitExtent, double desired, bool preferDesired) {
    double r = 0;
    if (client > 0) r = client;
    if (bounds > 0) r = std::max(r, bounds);
    if (!std::isnan(explicitExtent) && explicitExtent > 0) r = std::max(r, explicitExtent);
    if ((preferDesired || r <= 0) && std::isfinite(desired) && desired > 0 && desired < 100000) r = std::max(r, desired);
    return r;
}

bool ScreenFit::HasBuiltInScroll(const QWidget* window) {
    return window && window->property("hasBuiltInScroll").toBool();
}

void ScreenFit::SetHasBuiltInScroll(QWidget* window, bool on) {
    if (window) window->setProperty("hasBuiltInScroll", on);
}

bool ScreenFit::HasBuiltInScrollBody(const QWidget* control) {
    if (!control) return false;
    return !control->findChildren<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly).isEmpty();
}

void ScreenFit::WrapContentIfNeeded(QWidget* window) {
    if (!window) return;
    FitState* state = StateOf(window);
    if (state->wrapped || HasBuiltInScroll(window)) return;

    QPointer<QWidget> focus = window->focusWidget();
    const auto newArea = [window] {
        auto* area = new QScrollArea(window);
        area->setWidgetResizable(true);
        area->setFrameShape(QFrame::NoFrame);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        return area;
    };

    if (auto* main = qobject_cast<QMainWindow*>(window)) {
        QWidget* content = main->centralWidget();
        if (!content || qobject_cast<QScrollArea*>(content) || HasBuiltInScrollBody(content)) return;
        QScrollArea* area = newArea();
        area->setWidget(main->takeCentralWidget());
        main->setCentralWidget(area);
    } else {
        QLayout* layout = window->layout();
        if (!layout) return;
        for (int i = 0; i < layout->count(); ++i) {
            if (qobject_cast<QScrollArea*>(layout->itemAt(i)->widget())) return;
        }
        // The layout moves with every widget in it, so what the user typed
        // or chose stays as it was.
        QScrollArea* area = newArea();
        auto* body = new QWidget;
        area->setWidget(body);
        body->setLayout(layout);
        auto* outer = new QVBoxLayout(window);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(area);
        if (window->isVisible()) area->show();
    }
    if (focus) focus->setFocus();
    state->wrapped = true;
}

}  // namespace Quorvantilexis::Ui
