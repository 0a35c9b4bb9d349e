#include "theme_proxy_style.h"

#include "app/theme.h"

#include <QComboBox>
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

QRectF Square(const QRect& rect) {
    const qreal side = std::min(rect.width(), rect.height()) - 1.0;
    return QRectF(rect.x() + (rect.width() - side) / 2.0, rect.y() + (rect.height() - side) / 2.0, side, side);
}

void DrawCheckBox(const QStyleOption* option, QPainter* painter) {
    const Palette& palette = AppTheme::Current();
    const QRectF box = Square(option->rect);
    const bool on = option->state & (QStyle::State_On | QStyle::State_NoChange);
    painter->setPen(on ? Qt::NoPen : QPen(Shown(AppTheme::Blend(palette.Border, palette.Text, 0.25), option), 1.0));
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
    painter->setPen(QPen(Shown(AppTheme::Blend(palette.Border, palette.Text, 0.25), option), 1.0));
    painter->setBrush(Shown(palette.Input, option));
    painter->drawEllipse(circle);
}

void DrawChevron(const QStyleOption* option, QPainter* painter) {
    const QRectF area = Square(option->rect);
    const qreal w = std::min<qreal>(area.width(), 10.0);
    const QPointF c = area.center();
    painter->setPen(QPen(Shown(AppTheme::Resource(QStringLiteral("ComboBoxDropDownGlyphForeground")), option), 1.5,
                         Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->setBrush(Qt::NoBrush);
    QPainterPath chevron;
    chevron.moveTo(c + QPointF(-w / 2, -w / 4));
    chevron.lineTo(c + QPointF(0, w / 4));
    chevron.lineTo(c + QPointF(w / 2, -w / 4));
    painter->drawPath(chevron);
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
        case PE_IndicatorArrowDown:
            if (qobject_cast<const QComboBox*>(widget)) {
                DrawChevron(option, painter);
                break;
            }
            [[fallthrough]];
        default:
            painter->restore();
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
    }
    painter->restore();
}

}  // namespace Quorvantilexis
