// Fonts by the logical pixel sizes the layouts are written in.
#pragma once

class QFont;
class QWidget;

namespace Quorvantilexis::Ui {

// px logical pixels at 96 dpi (a style sheet would drop fractional pixel
// sizes); weight 600 is DemiBold, 700 Bold, anything else Normal.
void SetFontPx(QFont& font, double px, int weight = 400);
void SetFontPx(QWidget* widget, double px, int weight = 400);

}  // namespace Quorvantilexis::Ui
