// The program's look: the light and dark palettes, the accent colours, the
// button classes, the logo and the path icons, switched at run time.
//
// Colours reach widgets only through resource keys: AppTheme::Res tags a
// widget with the palette key of one of its colour roles, and the one
// application style sheet generated for the current palette colours every
// tagged widget, so a switch recolours every open window without
// rebuilding anything. Fixed colours are used only for the accent colours.
//
// Colours set by the style sheet pass on to child widgets, as foregrounds
// do in the layouts: a label or an icon inside an "accent" button is white
// without a key of its own. A widget tagged with Role::BorderBrush gets
// only the border's colour; it sets its own border width.
#pragma once

#include <QColor>
#include <QIcon>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class QApplication;
class QWidget;

namespace Quorvantilexis {

// Ten named colours; each is published under its own name as a key.
struct Palette {
    QColor Bg, Sidebar, Surface, SurfaceAlt, SurfaceHover, SurfaceSelected, Border, Text, SubText, Input;
    // The colour of a key ("Bg" ... "Input"); an unknown key gives an
    // invalid colour.
    QColor value(const QString& key) const;
};

class AppTheme : public QObject {
    Q_OBJECT
public:
    // The colour roles a widget can take from a key.
    enum class Role { Background, Foreground, BorderBrush };

    static AppTheme& instance();

    static QColor Rgb(quint32 rgb);
    static QColor WithAlpha(const QColor& colour, int alpha);
    static QColor Blend(const QColor& a, const QColor& b, double t);

    static const Palette& Light();
    static const Palette& Dark();
    static const Palette& Current();
    // The colour published under a key in the current theme: a palette key
    // or one of the control keys ("ButtonBackground", "ToolTipForeground", ...).
    static QColor Resource(const QString& key);
    // Every key a colour is published under: the ten palette keys, then the
    // control keys.
    static QStringList ResourceKeys();

    static const QColor AccentColor;
    static const QColor AccentHoverColor;
    static const QColor AccentPressedColor;
    static const QColor SuccessColor;
    static const QColor WarningColor;
    static const QColor DangerColor;

    // Once, after the QApplication exists and before any window: Fusion,
    // the palette and the style sheet of the current theme.
    static void Install(QApplication& application);
    // Binds one colour role of the widget to a key and returns the widget.
    static QWidget* Res(QWidget* widget, Role role, const QString& key);
    // "accent", "danger", "ghost" or empty for a plain button.
    static void SetButtonClass(QWidget* button, const QString& styleClass);

    static bool IsDark();
    // Stores the value, restyles the application when it exists, and
    // emits ThemeChanged, also when the value did not change.
    static void SetIsDark(bool dark);

    static QWidget* LogoMark(double size, QWidget* parent = nullptr);
    // Where LogoMark reads the logo picture: the program's embedded
    // ":/logo.png" unless changed (tests). Changing it drops the cached one.
    static void SetLogoAsset(const QString& path);
    // A path icon on the 24x24 square; without a colour it follows the
    // foreground of its surroundings (the palette's text colour).
    static QWidget* Icon(const QString& path, double size, std::optional<QColor> colour = std::nullopt,
                         QWidget* parent = nullptr);
    // The same icon for buttons, menus and item views.
    static QIcon IconImage(const QString& path, double size, const QColor& colour);

signals:
    void ThemeChanged();
};

}  // namespace Quorvantilexis
