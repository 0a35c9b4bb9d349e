#include "theme_proxy_style.h"

#include "app/theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>

namespace Quorvantilexis {
namespace {

// The faded look of a disabled control, as the style sheet draws it.
QColor Shown(const QColor& colour, const QStyleOption* option) {
    if (option->state & QStyle::State_Enabled) return colour;
    return AppTheme::Blend(AppTheme::Current().Bg, colour, 0.45);
}

// The outline of an empty box or circle: the hover border of text fields
// is too faint to find one against its own fill, so it takes the secondary
// text colour, which stands out by more than 3 to 1 in both themes.
QPen EmptyIndicatorPen(const QStyleOption* option) { return QPen(Shown(AppTheme::Current().SubText, option), 1.0); }

// On whole pixels, so that an outline drawn half a pixel inside it covers
// whole pixels rather than two half-lit ones.
QRectF Square(const QRect& rect) {
    const int side = std::min(rect.width(), rect.height());
    return QRectF(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2, side, side);
}

void DrawCheckBox(const QStyleOption* option, QPainter* painter) {
    const Palette& palette = AppTheme::Current();
    const QRectF box = Square(option->rect);
    const bool on = option->state & (QStyle::State_On | QStyle::State_NoChange);
    painter->setPen(on ? QPen(Qt::NoPen) : EmptyIndicatorPen(option));
    painter->setBrush(on ? Shown(AppTheme::AccentColor, option) : Shown(palette.Input, option));
    painter->drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 3.5, 3.5);
    if (!on) return;
    QPen mark(Shown(QColor(Qt::white), option), std::max<qreal>(1.5, box.width() / 8.0), Qt::SolidLine, Qt::RoundCap,
              Qt::RoundJoin);
    painter->setPen(mark);
    painter->setBrush(Qt::NoBrush);
    const qreal s = box.width();
    const QPointF o = box.topLeft();
    if (option->state & QStyle::State_NoChange) {
        painter->drawLine(o + QPointF(s * 0.28, s * 0.5), o + QPointF(s * 0.72, s * 0.5));
        return;
    }
    QPainterPath check;
    check.moveTo(o + QPointF(s * 0.25, s * 0.52));
    check.lineTo(o + QPointF(s * 0.43, s * 0.70));
    check.lineTo(o + QPointF(s * 0.76, s * 0.32));
    painter->drawPath(check);
}

void DrawRadioButton(const QStyleOption* option, QPainter* painter) {
    const Palette& palette = AppTheme::Current();
    const QRectF circle = Square(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    if (option->state & QStyle::State_On) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(Shown(AppTheme::AccentColor, option));
        painter->drawEllipse(circle);
        painter->setBrush(Shown(QColor(Qt::white), option));
        const qreal inset = circle.width() * 0.3;
        painter->drawEllipse(circle.adjusted(inset, inset, -inset, -inset));
        return;
    }
    painter->setPen(EmptyIndicatorPen(option));
    painter->setBrush(Shown(palette.Input, option));
    painter->drawEllipse(circle);
}

}  // namespace

ThemeProxyStyle::ThemeProxyStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void ThemeProxyStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                    const QWidget* widget) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    switch (element) {
        case PE_IndicatorCheckBox:
        case PE_IndicatorItemViewItemCheck:
            DrawCheckBox(option, painter);
            break;
        case PE_IndicatorRadioButton:
            DrawRadioButton(option, painter);
            break;
        default:
            painter->restore();
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
    }
    painter->restore();
}

}  // namespace Quorvantilexis
