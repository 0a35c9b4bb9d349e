/*
 * Keeps the choice between the light and the dark theme in one flag and turns it into the look of
 * the running application. Install sets the base style and the font, then applies the current
 * palette and the style sheet made from it; SetIsDark stores the flag, applies both again and
 * emits ThemeChanged. Res and SetButtonClass store no colour: they put a property on a widget for
 * the generated sheet to match, so a switch needs no list of widgets. The palettes and their key
 * lists are built on first use and then kept.
 */
#include "theme.h"

#include "app/theme_proxy_style.h"
#include "app/theme_style.h"
#include "app/ui/font_px.h"

#include <QApplication>
#include <QStyle>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace Quorvantilexis {
namespace {

// Dark until SetIsDark says otherwise. That may happen before the application exists; Install then
// starts with the stored value.
bool dark_theme = true;

// The colours go to Palette's fields by position, from Bg to Input. Reordering the fields means
// reordering both lists, and the compiler would not notice a swap.
Palette MakeLight() {
    return {AppTheme::Rgb(0xF3F5FA), AppTheme::Rgb(0xFFFFFF), AppTheme::Rgb(0xFFFFFF), AppTheme::Rgb(0xF8FAFC),
            AppTheme::Rgb(0xEFF4FF), AppTheme::Rgb(0xE0EAFF), AppTheme::Rgb(0xDCE3F0), AppTheme::Rgb(0x0F172A),
            AppTheme::Rgb(0x64748B), AppTheme::Rgb(0xFFFFFF)};
}

Palette MakeDark() {
    return {AppTheme::Rgb(0x0D1117), AppTheme::Rgb(0x131822), AppTheme::Rgb(0x171D29), AppTheme::Rgb(0x111620),
            AppTheme::Rgb(0x1F2737), AppTheme::Rgb(0x1D2B48), AppTheme::Rgb(0x262F42), AppTheme::Rgb(0xF1F5F9),
            AppTheme::Rgb(0x94A3B8), AppTheme::Rgb(0x121721)};
}

QApplication* Application() { return qobject_cast<QApplication*>(QCoreApplication::instance()); }

// A property a style sheet matches is read when the widget is polished;
// a widget already on screen has to be polished again to see a new value.
void Repolish(QWidget* widget) {
    // A widget not polished yet reads the property at its first polish, so there is nothing to
    // redo.
    if (!widget->testAttribute(Qt::WA_WState_Polished)) return;
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

// Both at once, so that every open window is recoloured by one pass.
void Restyle(QApplication& application) {
    const Palette& palette = AppTheme::Current();
    application.setPalette(ThemeStyle::QtPalette(palette));
    application.setStyleSheet(ThemeStyle::StyleSheet(palette));
}

// Both lists are built at the first call, whichever theme is on; after that the flag only picks
// one.
const std::vector<std::pair<QString, QColor>>& CurrentResources() {
    static const auto light = ThemeStyle::Resources(AppTheme::Light());
    static const auto dark = ThemeStyle::Resources(AppTheme::Dark());
    return dark_theme ? dark : light;
}

}  // namespace

QColor Palette::value(const QString& key) const {
    // Key and field are tied together by hand: a colour added to Palette needs an entry here and
    // in kPaletteKeys of theme_style.cpp.
    const std::pair<const char*, const QColor*> colours[] = {
        {"Bg", &Bg},         {"Sidebar", &Sidebar},           {"Surface", &Surface}, {"SurfaceAlt", &SurfaceAlt},
        {"SurfaceHover", &SurfaceHover}, {"SurfaceSelected", &SurfaceSelected}, {"Border", &Border},
        {"Text", &Text},     {"SubText", &SubText},           {"Input", &Input}};
    for (const auto& [name, colour] : colours) {
        if (key == QLatin1String(name)) return *colour;
    }
    return QColor();
}

const QColor AppTheme::AccentColor = AppTheme::Rgb(0x3B82F6);
const QColor AppTheme::AccentHoverColor = AppTheme::Rgb(0x60A5FA);
const QColor AppTheme::AccentPressedColor = AppTheme::Rgb(0x4F46E5);
const QColor AppTheme::SuccessColor = AppTheme::Rgb(0x10B981);
const QColor AppTheme::WarningColor = AppTheme::Rgb(0xF59E0B);
const QColor AppTheme::DangerColor = AppTheme::Rgb(0xEF4444);

AppTheme& AppTheme::instance() {
    static AppTheme theme;
    return theme;
}

QColor AppTheme::Rgb(quint32 rgb) { return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, 255); }

QColor AppTheme::WithAlpha(const QColor& colour, int alpha) {
    QColor result = colour;
    result.setAlpha(std::clamp(alpha, 0, 255));
    return result;
}

QColor AppTheme::Blend(const QColor& a, const QColor& b, double t) {
    // An amount outside 0..1 (or not a number) would leave the channel range.
    const double amount = std::isnan(t) ? 0.0 : std::clamp(t, 0.0, 1.0);
    // The fraction is cut off, not rounded: from 220 to 15 at 0.25 gives 168.75, so 168. The alpha
    // of both inputs is ignored and the result is opaque.
    const auto channel = [amount](int from, int to) { return static_cast<int>(from + (to - from) * amount); };
    return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()), channel(a.blue(), b.blue()), 255);
}

const Palette& AppTheme::Light() {
    static const Palette light = MakeLight();
    return light;
}

const Palette& AppTheme::Dark() {
    static const Palette dark = MakeDark();
    return dark;
}

// A reference kept across SetIsDark still shows the former theme, so ask again after a switch.
const Palette& AppTheme::Current() { return dark_theme ? Dark() : Light(); }

QColor AppTheme::Resource(const QString& key) {
    for (const auto& [name, colour] : CurrentResources()) {
        if (name == key) return colour;
    }
    return QColor();
}

QStringList AppTheme::ResourceKeys() {
    QStringList keys;
    for (const auto& resource : CurrentResources()) keys << resource.first;
    return keys;
}

void AppTheme::Install(QApplication& application) {
    application.setStyle(new ThemeProxyStyle);
    // Colours of a style sheet rule reach the children of the widget it
    // matches, as inherited foregrounds do.
    QCoreApplication::setAttribute(Qt::AA_UseStyleSheetPropagationInWidgetStyles, true);
    QFont font = QApplication::font();
    Ui::SetFontPx(font, 13);
    QApplication::setFont(font);
    // After setStyle, since a change of style may put the application's palette back to its
    // defaults.
    Restyle(application);
}

QWidget* AppTheme::Res(QWidget* widget, Role role, const QString& key) {
    if (!widget) return widget;
    // Without this a plain QWidget never paints a style-sheet background.
    if (role == Role::Background) widget->setAttribute(Qt::WA_StyledBackground, true);
    // Each role has its own property, so one widget can carry three keys; a second call for a role
    // replaces its key.
    widget->setProperty(ThemeStyle::PropertyOf(role), key);
    Repolish(widget);
    return widget;
}

void AppTheme::SetButtonClass(QWidget* button, const QString& styleClass) {
    if (!button) return;
    button->setProperty(ThemeStyle::kButtonClassProperty, styleClass);
    Repolish(button);
}

bool AppTheme::IsDark() { return dark_theme; }

void AppTheme::SetIsDark(bool dark) {
    // Stored first, because Restyle reads the flag through Current. The signal goes out last, so
    // its slots find the new colours in place.
    dark_theme = dark;
    if (QApplication* application = Application()) Restyle(*application);
    emit instance().ThemeChanged();
}

}  // namespace Quorvantilexis
