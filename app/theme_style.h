// What the theme hands to Qt for one palette: the colour of every resource
// key, the application palette and the application style sheet.
#pragma once

#include "app/theme.h"

#include <QPalette>
#include <QString>

#include <utility>
#include <vector>

namespace Quorvantilexis::ThemeStyle {

// The dynamic properties the style sheet matches: AppTheme::Res stores a
// key under the property of its role, SetButtonClass the class.
inline constexpr const char* kBackgroundProperty = "qvxBackground";
inline constexpr const char* kForegroundProperty = "qvxForeground";
inline constexpr const char* kBorderProperty = "qvxBorder";
inline constexpr const char* kButtonClassProperty = "buttonClass";

const char* PropertyOf(AppTheme::Role role);

// Every key with its colour in this palette, palette keys first.
std::vector<std::pair<QString, QColor>> Resources(const Palette& palette);

QPalette QtPalette(const Palette& palette);
QString StyleSheet(const Palette& palette);

}  // namespace Quorvantilexis::ThemeStyle
