// Fusion with the theme's own check boxes and radio buttons. Fusion draws
// their outlines a shade darker than the window, which vanishes on the dark
// background, and a style sheet cannot draw a check mark without a picture
// file.
#pragma once

#include <QProxyStyle>

namespace Quorvantilexis {

class ThemeProxyStyle : public QProxyStyle {
public:
    ThemeProxyStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};

}  // namespace Quorvantilexis
