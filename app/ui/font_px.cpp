/*
 * Writes size and weight into a font, or into a copy of a widget's font that is then set back.
 */
#include "font_px.h"

#include <QFont>
#include <QWidget>

namespace Quorvantilexis::Ui {

void SetFontPx(QFont& font, double px, int weight) {
    // 72 / 96 = 0.75 points per pixel: 16 px becomes 12 pt.
    font.setPointSizeF(px * 0.75);
    font.setWeight(weight == 600 ? QFont::DemiBold : weight == 700 ? QFont::Bold : QFont::Normal);
}

void SetFontPx(QWidget* widget, double px, int weight) {
    QFont font = widget->font();
    SetFontPx(font, px, weight);
    widget->setFont(font);
}

}  // namespace Quorvantilexis::Ui
