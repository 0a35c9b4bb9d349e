/*
 * Turns a palette into the two things Qt draws from: a QPalette and one style sheet for the whole
 * application. Resources expands the palette and a table of control keys into a flat list of key
 * and colour; SheetWriter looks colours up in that list while the Write functions append their
 * rules to its text. The order of the rules matters, because of two rules with equal weight the
 * later one wins, so states and button classes are written in a deliberate sequence. The rules for
 * single keys, which match the properties set by AppTheme::Res, close the sheet.
 */
#include "theme_style.h"

#include <QHash>
#include <QStringList>

#include <initializer_list>

namespace Quorvantilexis::ThemeStyle {
namespace {

// Where a control key takes its colour from: a palette key, or one of the
// two colours that are not in the palette.
constexpr const char* kAccent = "=Accent";
// SourceColour recognises these two markers by address, not by text, so a table row has to name
// the constant; the same characters typed out again need not match. The leading "=" keeps them
// apart from palette keys for a reader.
constexpr const char* kBorderHover = "=BorderHover";

// One row publishes a key for each suffix, all in the same colour: "ButtonBorderBrush" with "",
// "PointerOver" and "Pressed" gives ButtonBorderBrush, ButtonBorderBrushPointerOver and
// ButtonBorderBrushPressed.
struct KeyRule {
    const char* prefix;
    std::initializer_list<const char*> suffixes;  // "" stands for the prefix alone
    // A palette key, kAccent or kBorderHover. Any other text ends in Palette::value, which answers
    // with an invalid colour.
    const char* source;
};

// The control keys the layouts of other windows may name, in the order the
// look of each control is described.
const std::initializer_list<KeyRule> kControlKeys = {
    {"ButtonBackground", {""}, "Surface"},
    {"ButtonBackgroundPointerOver", {""}, "SurfaceHover"},
    {"ButtonBackgroundPressed", {""}, "SurfaceSelected"},
    {"ButtonBorderBrush", {"", "PointerOver", "Pressed"}, "Border"},
    {"ButtonForeground", {"", "PointerOver", "Pressed"}, "Text"},
    {"ButtonBackgroundDisabled", {""}, "SurfaceAlt"},
    {"ButtonBorderBrushDisabled", {""}, "Border"},
    {"ButtonForegroundDisabled", {""}, "SubText"},
    {"TextControlBackground", {"", "PointerOver", "Focused"}, "Input"},
    {"TextControlForeground", {"", "PointerOver", "Focused"}, "Text"},
    {"TextControlPlaceholderForeground", {"", "PointerOver", "Focused"}, "SubText"},
    {"TextControlBorderBrush", {""}, "Border"},
    {"TextControlBorderBrushPointerOver", {""}, kBorderHover},
    {"TextControlBorderBrushFocused", {""}, kAccent},
    {"TextControlBackgroundDisabled", {""}, "SurfaceAlt"},
    {"TextControlForegroundDisabled", {""}, "SubText"},
    {"ComboBoxBackground", {"", "Unfocused", "PointerOver"}, "Input"},
    {"ComboBoxBackgroundPressed", {""}, "SurfaceHover"},
    {"ComboBoxBackgroundDisabled", {""}, "SurfaceAlt"},
    {"ComboBoxBorderBrush", {""}, "Border"},
    {"ComboBoxBorderBrushPointerOver", {""}, kBorderHover},
    {"ComboBoxBorderBrushPressed", {""}, kAccent},
    {"ComboBoxForeground", {""}, "Text"},
    {"ComboBoxForegroundDisabled", {""}, "SubText"},
    {"ComboBoxDropDownBackground", {""}, "Surface"},
    {"ComboBoxDropDownBorderBrush", {""}, "Border"},
    {"ComboBoxDropDownGlyphForeground", {""}, "SubText"},
    {"ComboBoxItemBackgroundPointerOver", {""}, "SurfaceHover"},
    {"ComboBoxItemBackground", {"Selected", "SelectedPointerOver", "Pressed"}, "SurfaceSelected"},
    {"ComboBoxItemForeground", {"", "PointerOver", "Pressed", "Selected", "SelectedPointerOver", "SelectedPressed"}, "Text"},
    {"ListBoxItemBackgroundPointerOver", {""}, "SurfaceHover"},
    {"ListBoxItemBackground", {"Pressed", "Selected", "SelectedPointerOver", "SelectedPressed"}, "SurfaceSelected"},
    {"ListBoxItemForeground", {"", "PointerOver", "Pressed", "Selected", "SelectedPointerOver", "SelectedPressed"}, "Text"},
    {"TreeViewItemBackgroundPointerOver", {""}, "SurfaceHover"},
    {"TreeViewItemBackground", {"Pressed", "Selected", "SelectedPointerOver", "SelectedPressed"}, "SurfaceSelected"},
    {"TreeViewItemForeground", {"", "PointerOver", "Pressed", "Selected", "SelectedPointerOver", "SelectedPressed"}, "Text"},
    {"CheckBoxForeground",
     {"Unchecked", "UncheckedPointerOver", "UncheckedPressed", "Checked", "CheckedPointerOver", "CheckedPressed",
      "Indeterminate", "IndeterminatePointerOver", "IndeterminatePressed"},
     "Text"},
    {"RadioButtonForeground", {"", "PointerOver", "Pressed"}, "Text"},
    {"MenuFlyoutPresenterBackground", {""}, "Surface"},
    {"MenuFlyoutPresenterBorderBrush", {""}, "Border"},
    {"MenuFlyoutItemBackgroundPointerOver", {""}, "SurfaceHover"},
    {"MenuFlyoutItemForeground", {"", "PointerOver"}, "Text"},
    {"ToolTipBackground", {""}, "Surface"},
    {"ToolTipForeground", {""}, "Text"},
    {"ToolTipBorderBrush", {""}, "Border"},
    {"ProgressBarBackground", {""}, "Border"},
};

// These names have to be ones Palette::value knows, or the key is published with an invalid
// colour. Their order is the order in which AppTheme::ResourceKeys lists them.
const char* const kPaletteKeys[] = {"Bg",     "Sidebar", "Surface", "SurfaceAlt", "SurfaceHover", "SurfaceSelected",
                                    "Border", "Text",    "SubText", "Input"};

// The markers are tested before the palette is asked, since Palette::value does not know them.
QColor SourceColour(const Palette& palette, const char* source) {
    if (source == kAccent) return AppTheme::AccentColor;
    // A quarter of the way from the border to the text colour, so the hover border gets darker in
    // the light theme and lighter in the dark one. Light: #DCE3F0 towards #0F172A gives #A8B0BE.
    if (source == kBorderHover) return AppTheme::Blend(palette.Border, palette.Text, 0.25);
    return palette.value(QLatin1String(source));
}

// Opaque colours become "#RRGGBB", others "rgba(r, g, b, a)" with alpha on Qt's scale of 0 to 255,
// not 0 to 1: the danger colour at alpha 32 is "rgba(239, 68, 68, 32)". An invalid colour counts
// as opaque and comes out as #000000, so a misspelt key shows up as black and raises no error.
QString Css(const QColor& colour) {
    if (colour.alpha() == 255) return colour.name(QColor::HexRgb).toUpper();
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alpha());
}

// The look of a disabled control is drawn at 45 % over the window's
// background: style sheets have no opacity of their own.
// A translucent colour is first laid over the background, as the window
// would show it, so a faded tint stays apart from the faded text on it.
QColor Faded(const Palette& palette, const QColor& colour) {
    // Blend ignores alpha, so the alpha is passed as the amount instead: an opaque colour comes
    // back unchanged, a fully transparent one becomes the background.
    const QColor shown = AppTheme::Blend(palette.Bg, colour, colour.alphaF());
    // White over the dark Bg #0D1117 gives #797C7F. The check boxes and radio buttons of
    // ThemeProxyStyle fade by the same amount; change both together, or a disabled box no longer
    // matches its label.
    return AppTheme::Blend(palette.Bg, shown, 0.45);
}

// Gathers the sheet as text in the order of the calls to Rule, and answers for the colour of a
// key. The Write functions name keys rather than palette fields, so a change in kControlKeys
// reaches the sheet without touching them.
class SheetWriter {
public:
    explicit SheetWriter(const Palette& palette) : palette_(palette) {
        // A hash in place of the list, because keys are looked up by name many times while the
        // sheet is written.
        for (const auto& [key, colour] : Resources(palette)) colours_.insert(key, colour);
    }

    // The colour of a key as style-sheet text.
    QString operator()(const char* key) const { return Css(colours_.value(QLatin1String(key))); }
    // Two forms: a string is taken as a key, a QColor as the colour itself. The second serves the
    // accent and danger colours, which have no key of their own.
    QString Fade(const char* key) const { return Css(Faded(palette_, colours_.value(QLatin1String(key)))); }
    QString Fade(const QColor& colour) const { return Css(Faded(palette_, colour)); }

    // Nothing is checked or escaped: the selector and the body go into the sheet as given, and the
    // body brings its own semicolons.
    void Rule(const QString& selector, const QString& body) { sheet_ += selector + QStringLiteral(" { ") + body + QStringLiteral(" }\n"); }
    QString Text() const { return sheet_; }

private:
    // Held by reference, so the palette has to outlive the writer; in StyleSheet it is the
    // caller's argument and does.
    const Palette& palette_;
    QHash<QString, QColor> colours_;
    QString sheet_;
};

// Writes the plain look first, then the accent, danger and ghost classes. Within each group the
// order is rest, hover, pressed, disabled.
void WriteButtons(SheetWriter& s) {
    const QString buttons = QStringLiteral("QPushButton, QToolButton");
    s.Rule(buttons, QStringLiteral("background-color: %1; color: %2; border: 1px solid %3; border-radius: 7px; "
                                   "padding: 5px 11px;")
                        .arg(s("ButtonBackground"), s("ButtonForeground"), s("ButtonBorderBrush")));
    s.Rule(QStringLiteral("QPushButton:hover, QToolButton:hover"),
           QStringLiteral("background-color: %1; color: %2; border-color: %3;")
               .arg(s("ButtonBackgroundPointerOver"), s("ButtonForegroundPointerOver"), s("ButtonBorderBrushPointerOver")));
    // After the hover rule, because a button being pressed with the mouse is also hovered and both
    // rules weigh the same. A checked button shares this look and keeps it under the pointer.
    s.Rule(QStringLiteral("QPushButton:pressed, QToolButton:pressed, QPushButton:checked, QToolButton:checked"),
           QStringLiteral("background-color: %1; color: %2; border-color: %3;")
               .arg(s("ButtonBackgroundPressed"), s("ButtonForegroundPressed"), s("ButtonBorderBrushPressed")));
    // The disabled keys are faded on top of their own colours, so a disabled button recedes
    // towards the window's background.
    s.Rule(QStringLiteral("QPushButton:disabled, QToolButton:disabled"),
           QStringLiteral("background-color: %1; color: %2; border-color: %3;")
               .arg(s.Fade("ButtonBackgroundDisabled"), s.Fade("ButtonForegroundDisabled"),
                    s.Fade("ButtonBorderBrushDisabled")));

    // Builds the selector for both button types, for example
    // QPushButton[buttonClass="accent"]:hover. A class weighs as much as a state, so the class
    // rule at rest, written later, beats the plain :hover rule; that is why each class brings its
    // own states. The property name is spelled out here and has to agree with
    // kButtonClassProperty, which SetButtonClass sets.
    const auto classed = [](const char* styleClass, const char* state) {
        return QStringLiteral("QPushButton[buttonClass=\"%1\"]%2, QToolButton[buttonClass=\"%1\"]%2")
            .arg(QLatin1String(styleClass), QLatin1String(state));
    };
    const QString white = QStringLiteral("#FFFFFF");
    // The states below leave the border out: rules are merged property by property, so "border:
    // none" from here still holds for them.
    s.Rule(classed("accent", ""), QStringLiteral("background-color: %1; color: %2; border: none;")
                                      .arg(Css(AppTheme::AccentColor), white));
    s.Rule(classed("accent", ":hover"), QStringLiteral("background-color: %1; color: %2;")
                                            .arg(Css(AppTheme::AccentHoverColor), white));
    s.Rule(classed("accent", ":pressed"), QStringLiteral("background-color: %1; color: %2;")
                                              .arg(Css(AppTheme::AccentPressedColor), white));
    s.Rule(classed("accent", ":disabled"), QStringLiteral("background-color: %1; color: %2;")
                                               .arg(s.Fade(AppTheme::AccentColor), s.Fade(QColor(Qt::white))));
    // A translucent red tint with a stronger red outline: alpha 32 of 255 is about 13 %, alpha 85
    // is a third. The surface below shines through, so one rule serves both themes.
    s.Rule(classed("danger", ""), QStringLiteral("background-color: %1; color: %2; border: 1px solid %3;")
                                      .arg(Css(AppTheme::WithAlpha(AppTheme::DangerColor, 32)),
                                           Css(AppTheme::DangerColor), Css(AppTheme::WithAlpha(AppTheme::DangerColor, 85))));
    s.Rule(classed("danger", ":hover"), QStringLiteral("background-color: %1; color: %2;")
                                            .arg(Css(AppTheme::DangerColor), white));
    // Same as hover, but needed: a button pressed from the keyboard need not be under the pointer,
    // and would otherwise keep the pale tint.
    s.Rule(classed("danger", ":pressed"), QStringLiteral("background-color: %1; color: %2;")
                                              .arg(Css(AppTheme::DangerColor), white));
    // Fade lays the translucent tint over the background before fading it, so the result is
    // opaque. The outline turns from red to the faded neutral border.
    s.Rule(classed("danger", ":disabled"), QStringLiteral("background-color: %1; color: %2; border-color: %3;")
                                               .arg(s.Fade(AppTheme::WithAlpha(AppTheme::DangerColor, 32)),
                                                    s.Fade(AppTheme::DangerColor), s.Fade("Border")));
    // Sets no text colour, so the one from the plain button rules stays in force at rest, under
    // the pointer and when pressed.
    s.Rule(classed("ghost", ""), QStringLiteral("background-color: transparent; border: none;"));
    s.Rule(classed("ghost", ":hover"), QStringLiteral("background-color: %1;").arg(s("ButtonBackgroundPointerOver")));
    s.Rule(classed("ghost", ":pressed"), QStringLiteral("background-color: %1;").arg(s("ButtonBackgroundPressed")));
    s.Rule(classed("ghost", ":disabled"), QStringLiteral("background-color: transparent; color: %1;")
                                              .arg(s.Fade("ButtonForegroundDisabled")));
}

// Single-line, multi-line and spin box fields share one look. The border is 1px wide from the
// start and the states change only its colour, so the text does not shift when a field gains
// focus.
void WriteTextControls(SheetWriter& s) {
    const QString boxes = QStringLiteral("QLineEdit, QTextEdit, QPlainTextEdit, QAbstractSpinBox");
    s.Rule(boxes, QStringLiteral("background-color: %1; color: %2; border: 1px solid %3; border-radius: 7px; "
                                 "padding: 3px 6px; selection-background-color: %4; selection-color: #FFFFFF;")
                      .arg(s("TextControlBackground"), s("TextControlForeground"), s("TextControlBorderBrush"),
                           Css(AppTheme::AccentColor)));
    s.Rule(QStringLiteral("QLineEdit:hover, QTextEdit:hover, QPlainTextEdit:hover, QAbstractSpinBox:hover"),
           QStringLiteral("background-color: %1; color: %2; border-color: %3;")
               .arg(s("TextControlBackgroundPointerOver"), s("TextControlForegroundPointerOver"),
                    s("TextControlBorderBrushPointerOver")));
    // After hover, so that a focused field keeps its accent border while the pointer is over it.
    s.Rule(QStringLiteral("QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QAbstractSpinBox:focus"),
           QStringLiteral("background-color: %1; color: %2; border-color: %3;")
               .arg(s("TextControlBackgroundFocused"), s("TextControlForegroundFocused"),
                    s("TextControlBorderBrushFocused")));
    // Uses the disabled keys as they stand, without Fade, unlike the buttons. The border is not
    // named, so it keeps the colour of the rest rule.
    s.Rule(QStringLiteral("QLineEdit:disabled, QTextEdit:disabled, QPlainTextEdit:disabled, QAbstractSpinBox:disabled"),
           QStringLiteral("background-color: %1; color: %2;")
               .arg(s("TextControlBackgroundDisabled"), s("TextControlForegroundDisabled")));
}

// Takes the palette as well as the writer, because the arrow is a picture and has to be chosen by
// theme, not coloured by a rule.
void WriteComboBoxes(SheetWriter& s, const Palette& palette) {
    s.Rule(QStringLiteral("QComboBox"),
           QStringLiteral("background-color: %1; color: %2; border: 1px solid %3; border-radius: 7px; "
                          "padding: 3px 8px;")
               .arg(s("ComboBoxBackground"), s("ComboBoxForeground"), s("ComboBoxBorderBrush")));
    s.Rule(QStringLiteral("QComboBox:hover"), QStringLiteral("background-color: %1; border-color: %2;")
                                                  .arg(s("ComboBoxBackgroundPointerOver"),
                                                       s("ComboBoxBorderBrushPointerOver")));
    // The state of a field whose list is open. It follows hover, since the pointer is often still
    // over the field at that moment.
    s.Rule(QStringLiteral("QComboBox:on"), QStringLiteral("background-color: %1; border-color: %2;")
                                               .arg(s("ComboBoxBackgroundPressed"), s("ComboBoxBorderBrushPressed")));
    s.Rule(QStringLiteral("QComboBox:disabled"), QStringLiteral("background-color: %1; color: %2;")
                                                     .arg(s("ComboBoxBackgroundDisabled"),
                                                          s("ComboBoxForegroundDisabled")));
    // A drop-down drawn by a rule of its own: without one the arrow sits on
    // the base style's raised button, whose light and shadow lines make a
    // dark corner inside the rounded field. The arrow is a picture in the
    // glyph colour of each theme, the faded one for a disabled field.
    const QString arrow = palette.Bg == AppTheme::Dark().Bg ? QStringLiteral(":/style/combo-arrow-dark")
                                                             : QStringLiteral(":/style/combo-arrow-light");
    s.Rule(QStringLiteral("QComboBox::drop-down"),
           QStringLiteral("subcontrol-origin: padding; subcontrol-position: center right; width: 20px; "
                          "border: none; background: transparent;"));
    // The ending is added here, so the same base name gives "combo-arrow-dark.svg" and, in the
    // next rule, "combo-arrow-dark-disabled.svg". A palette whose Bg is not the dark theme's gets
    // the light pictures.
    s.Rule(QStringLiteral("QComboBox::down-arrow"),
           QStringLiteral("image: url(%1.svg); width: 12px; height: 7px;").arg(arrow));
    // Replaces the picture only; width and height come from the rule above.
    s.Rule(QStringLiteral("QComboBox::down-arrow:disabled"), QStringLiteral("image: url(%1-disabled.svg);").arg(arrow));
    // The open list is a child of the combo box, so this selector reaches it. Naming two types, it
    // outweighs the plain QListView rule written later by WriteItemViews.
    s.Rule(QStringLiteral("QComboBox QAbstractItemView"),
           QStringLiteral("background-color: %1; color: %2; border: 1px solid %3; outline: 0; "
                          "selection-background-color: %4; selection-color: %5;")
               .arg(s("ComboBoxDropDownBackground"), s("ComboBoxItemForeground"), s("ComboBoxDropDownBorderBrush"),
                    s("ComboBoxItemBackgroundSelected"), s("ComboBoxItemForegroundSelected")));
    s.Rule(QStringLiteral("QComboBox QAbstractItemView::item:hover"),
           QStringLiteral("background-color: %1; color: %2;")
               .arg(s("ComboBoxItemBackgroundPointerOver"), s("ComboBoxItemForegroundPointerOver")));
}

// The rows of lists and tables take the list keys, the rows of trees the
// tree keys.
void WriteItemViews(SheetWriter& s, const char* views, const char* keyPrefix) {
    // Joins prefix, part and state: "ListBoxItem", "Background" and "Selected" give
    // ListBoxItemBackgroundSelected. The combination has to exist in kControlKeys for both
    // prefixes in use. The temporary bytes live until the call to s returns, which is long enough.
    const auto key = [&](const char* part, const char* state) {
        return s(QStringLiteral("%1%2%3").arg(QLatin1String(keyPrefix), QLatin1String(part), QLatin1String(state))
                     .toLatin1()
                     .constData());
    };
    // Adds the item part and the state to each view by itself, because in a comma list a suffix
    // belongs to its own entry only: "QListView, QTableView" with ":hover" becomes
    // "QListView::item:hover, QTableView::item:hover".
    const auto select = [&](const char* state) {
        QStringList selectors;
        for (const QString& view : QString::fromLatin1(views).split(QLatin1Char(',')))
            selectors << view.trimmed() + QStringLiteral("::item") + QLatin1String(state);
        return selectors.join(QStringLiteral(", "));
    };
    s.Rule(QString::fromLatin1(views), QStringLiteral("selection-background-color: %1; selection-color: %2;")
                                           .arg(key("Background", "Selected"), key("Foreground", "Selected")));
    s.Rule(select(":hover"), QStringLiteral("background-color: %1; color: %2;")
                                 .arg(key("Background", "PointerOver"), key("Foreground", "PointerOver")));
    // After hover, with the same weight, so selection wins where both apply.
    s.Rule(select(":selected"), QStringLiteral("background-color: %1; color: %2;")
                                    .arg(key("Background", "Selected"), key("Foreground", "Selected")));
    // Two states outweigh one, so this rule decides for a selected row under the pointer wherever
    // it stands.
    s.Rule(select(":selected:hover"), QStringLiteral("background-color: %1; color: %2;")
                                          .arg(key("Background", "SelectedPointerOver"),
                                               key("Foreground", "SelectedPointerOver")));
}

// Colours the label text and leaves the indicator alone: a rule for ::indicator would take its
// drawing away from ThemeProxyStyle, which paints the box, the mark and the circle.
void WriteChecks(SheetWriter& s) {
    s.Rule(QStringLiteral("QCheckBox"), QStringLiteral("color: %1;").arg(s("CheckBoxForegroundUnchecked")));
    s.Rule(QStringLiteral("QCheckBox:hover"), QStringLiteral("color: %1;").arg(s("CheckBoxForegroundUncheckedPointerOver")));
    s.Rule(QStringLiteral("QCheckBox:checked"), QStringLiteral("color: %1;").arg(s("CheckBoxForegroundChecked")));
    s.Rule(QStringLiteral("QCheckBox:checked:hover"),
           QStringLiteral("color: %1;").arg(s("CheckBoxForegroundCheckedPointerOver")));
    s.Rule(QStringLiteral("QCheckBox:indeterminate"),
           QStringLiteral("color: %1;").arg(s("CheckBoxForegroundIndeterminate")));
    s.Rule(QStringLiteral("QRadioButton"), QStringLiteral("color: %1;").arg(s("RadioButtonForeground")));
    s.Rule(QStringLiteral("QRadioButton:hover"), QStringLiteral("color: %1;").arg(s("RadioButtonForegroundPointerOver")));
    // After the checked and indeterminate rules, which weigh the same, so a disabled box fades
    // whatever its value.
    s.Rule(QStringLiteral("QCheckBox:disabled, QRadioButton:disabled"),
           QStringLiteral("color: %1;").arg(s.Fade("Text")));
}

void WritePopups(SheetWriter& s) {
    s.Rule(QStringLiteral("QMenu"), QStringLiteral("background-color: %1; border: 1px solid %2; padding: 4px;")
                                        .arg(s("MenuFlyoutPresenterBackground"), s("MenuFlyoutPresenterBorderBrush")));
    // Transparent, so that the menu's own background shows behind an entry that is not
    // highlighted.
    s.Rule(QStringLiteral("QMenu::item"), QStringLiteral("color: %1; background-color: transparent; "
                                                         "padding: 6px 24px 6px 10px; border-radius: 5px;")
                                              .arg(s("MenuFlyoutItemForeground")));
    // In a menu the highlighted entry is the selected one, whether the mouse or the keyboard led
    // there, so the pointer-over keys are used for it.
    s.Rule(QStringLiteral("QMenu::item:selected"), QStringLiteral("background-color: %1; color: %2;")
                                                       .arg(s("MenuFlyoutItemBackgroundPointerOver"),
                                                            s("MenuFlyoutItemForegroundPointerOver")));
    // After the selected rule, so a disabled entry keeps its muted text even while highlighted.
    s.Rule(QStringLiteral("QMenu::item:disabled"), QStringLiteral("color: %1;").arg(s("SubText")));
    s.Rule(QStringLiteral("QMenu::separator"),
           QStringLiteral("height: 1px; background-color: %1; margin: 4px 6px;").arg(s("Border")));
    s.Rule(QStringLiteral("QToolTip"), QStringLiteral("background-color: %1; color: %2; border: 1px solid %3; "
                                                      "padding: 4px 6px;")
                                           .arg(s("ToolTipBackground"), s("ToolTipForeground"), s("ToolTipBorderBrush")));
    s.Rule(QStringLiteral("QProgressBar"), QStringLiteral("background-color: %1; color: %2; border: none; "
                                                          "border-radius: 4px; text-align: center;")
                                               .arg(s("ProgressBarBackground"), s("Text")));
    // The filled part. Its radius repeats that of the bar, so the two outlines agree at the ends.
    s.Rule(QStringLiteral("QProgressBar::chunk"),
           QStringLiteral("background-color: %1; border-radius: 4px;").arg(Css(AppTheme::AccentColor)));
}

// One rule per key and role: a widget tagged by AppTheme::Res matches the
// rule of its key.
void WriteKeyRules(SheetWriter& s, const Palette& palette) {
    // A selector such as *[property="key"] weighs more than a bare type like QPushButton and less
    // than a type with a state or a class. Each key gets three rules because the same key may
    // serve as background, text or border. Resources is built anew here since SheetWriter keeps
    // its colours in a hash, which has no fixed order.
    for (const auto& [key, colour] : Resources(palette)) {
        const QString value = Css(colour);
        s.Rule(QStringLiteral("*[%1=\"%2\"]").arg(QLatin1String(kBackgroundProperty), key),
               QStringLiteral("background-color: %1;").arg(value));
        s.Rule(QStringLiteral("*[%1=\"%2\"]").arg(QLatin1String(kForegroundProperty), key),
               QStringLiteral("color: %1;").arg(value));
        s.Rule(QStringLiteral("*[%1=\"%2\"]").arg(QLatin1String(kBorderProperty), key),
               QStringLiteral("border-color: %1;").arg(value));
    }
}

}  // namespace

// Res writes the property named here and WriteKeyRules matches the same constants, so a new role
// needs a case here and a rule there.
const char* PropertyOf(AppTheme::Role role) {
    switch (role) {
        case AppTheme::Role::Background:
            return kBackgroundProperty;
        case AppTheme::Role::Foreground:
            return kForegroundProperty;
        case AppTheme::Role::BorderBrush:
            return kBorderProperty;
    }
    // Reached only with a value outside the enum; it keeps a return on every path.
    return kBackgroundProperty;
}

// Gives the palette keys first, then the control keys in table order. Keys and order do not depend
// on the palette, so the lists of both themes differ only in their colours.
std::vector<std::pair<QString, QColor>> Resources(const Palette& palette) {
    std::vector<std::pair<QString, QColor>> resources;
    for (const char* key : kPaletteKeys) resources.emplace_back(QLatin1String(key), palette.value(QLatin1String(key)));
    for (const KeyRule& rule : kControlKeys) {
        // Worked out once per row, since its suffixes share the colour; the suffix "" publishes
        // the prefix itself.
        const QColor colour = SourceColour(palette, rule.source);
        for (const char* suffix : rule.suffixes)
            resources.emplace_back(QLatin1String(rule.prefix) + QLatin1String(suffix), colour);
    }
    return resources;
}

// Covers what the style paints from the palette rather than from the sheet, with the same theme
// colours, so both sources agree.
QPalette QtPalette(const Palette& p) {
    QPalette palette;
    // Without a group, setColor fills the active, inactive and disabled groups alike. The disabled
    // overrides below therefore have to come after these calls.
    const auto all = [&](QPalette::ColorRole role, const QColor& colour) { palette.setColor(role, colour); };
    all(QPalette::Window, p.Bg);
    all(QPalette::WindowText, p.Text);
    all(QPalette::Base, p.Input);
    all(QPalette::AlternateBase, p.SurfaceAlt);
    all(QPalette::ToolTipBase, p.Surface);
    all(QPalette::ToolTipText, p.Text);
    all(QPalette::PlaceholderText, p.SubText);
    all(QPalette::Text, p.Text);
    all(QPalette::Button, p.Surface);
    all(QPalette::ButtonText, p.Text);
    all(QPalette::BrightText, QColor(Qt::white));
    all(QPalette::Light, p.SurfaceHover);
    // Midlight lies halfway between its neighbours Light and Mid.
    all(QPalette::Midlight, AppTheme::Blend(p.SurfaceHover, p.Border, 0.5));
    all(QPalette::Mid, p.Border);
    // The same mix as kBorderHover in SourceColour.
    all(QPalette::Dark, AppTheme::Blend(p.Border, p.Text, 0.25));
    // Half the border colour: #262F42 in the dark theme gives #131721.
    all(QPalette::Shadow, AppTheme::Blend(p.Border, QColor(Qt::black), 0.5));
    all(QPalette::Highlight, AppTheme::AccentColor);
    all(QPalette::HighlightedText, QColor(Qt::white));
    all(QPalette::Link, AppTheme::AccentColor);
    all(QPalette::LinkVisited, AppTheme::AccentPressedColor);
    // These three text roles turn to the secondary colour when disabled; roles not named here look
    // the same in every group.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, p.SubText);
    palette.setColor(QPalette::Disabled, QPalette::Base, p.SurfaceAlt);
    palette.setColor(QPalette::Disabled, QPalette::Button, p.SurfaceAlt);
    return palette;
}

// Builds the whole sheet for one palette. Colours are written in as plain text, so a change of
// theme needs a new sheet, which AppTheme sets in place of the old one.
QString StyleSheet(const Palette& palette) {
    SheetWriter s(palette);
    WriteButtons(s);
    WriteTextControls(s);
    WriteComboBoxes(s, palette);
    // Lists and tables share the ListBoxItem keys and one set of rules; trees get the same rules
    // from keys of their own.
    WriteItemViews(s, "QListView, QTableView", "ListBoxItem");
    WriteItemViews(s, "QTreeView", "TreeViewItem");
    WriteChecks(s);
    WritePopups(s);
    // Last, so that a key given to one widget wins over its control's look
    // at rest; the states above (hover, focus, classes) are more specific.
    WriteKeyRules(s, palette);
    return s.Text();
}

}  // namespace Quorvantilexis::ThemeStyle
