// The theme: colour helpers, palettes and keys, the style sheet that colours
// tagged widgets and button classes, run-time switching, icons and the logo.
#include "app/icons.h"
#include "app/theme.h"

#include "tests/support/app/screenshot.h"
#include "tests/support/temp_dir.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionButton>
#include <QSvgRenderer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>

namespace Quorvantilexis {
namespace {

// HexArgb puts the alpha first, so an opaque colour reads "#FF" and then its red, green and blue.
// A wrong alpha shows up in the text as well.
QString Hex(const QColor& colour) { return colour.name(QColor::HexArgb).toUpper(); }

// The widget is drawn into a picture, children included, so this also works for one that was not
// shown. The coordinates count from the widget's own top left corner.
QColor PixelAt(QWidget& widget, int x, int y) { return widget.grab().toImage().pixelColor(x, y); }

// The theme is shared by the whole process. Install runs once for the suite, and each test begins
// and ends in the dark theme, so one that switches to light does not affect the next.
class ThemeTest : public testing::Test {
protected:
    static void SetUpTestSuite() { AppTheme::Install(*qApp); }
    void SetUp() override { AppTheme::SetIsDark(true); }
    void TearDown() override { AppTheme::SetIsDark(true); }
};

TEST(ThemeColours, RgbGivesOpaqueColourFromTheLowThreeBytes) {
    EXPECT_EQ(Hex(AppTheme::Rgb(0x0D1117)), "#FF0D1117");
    // The highest byte is not an alpha: 0xAB is ignored and the colour is opaque all the same.
    EXPECT_EQ(Hex(AppTheme::Rgb(0xAB0D1117)), "#FF0D1117");
    EXPECT_EQ(Hex(AppTheme::Rgb(0)), "#FF000000");
}

TEST(ThemeColours, WithAlphaKeepsTheColourAndClampsTheAlpha) {
    const QColor warning = AppTheme::Rgb(0xF59E0B);
    // 28 is 1C in hexadecimal, which takes the place of FF in front of the unchanged colour.
    // Values outside 0 to 255 go to the nearer end.
    EXPECT_EQ(Hex(AppTheme::WithAlpha(warning, 28)), "#1CF59E0B");
    EXPECT_EQ(AppTheme::WithAlpha(warning, 300).alpha(), 255);
    EXPECT_EQ(AppTheme::WithAlpha(warning, -4).alpha(), 0);
}

TEST(ThemeColours, BlendCutsTowardZeroAndClampsItsAmount) {
    struct Case {
        quint32 a, b;
        double t;
        const char* expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The amount is the share of the second colour. For the first row's red, 220 + (15 - 220) *
    // 0.25 is 168.75, cut to 168 or A8; half of 255 is 127.5, cut to 7F. Rounding would give A9
    // and 80. Amounts below 0 count as 0 and those above 1 as 1, and one that is not a number
    // gives the first colour.
    const Case cases[] = {
        {0xDCE3F0, 0x0F172A, 0.25, "#FFA8B0BE"},  // the light theme's hover border
        {0x262F42, 0xF1F5F9, 0.25, "#FF58606F"},  // the dark theme's
        {0x000000, 0xFFFFFF, 0.5, "#FF7F7F7F"},
        {0x102030, 0x405060, 0.0, "#FF102030"},
        {0x102030, 0x405060, 1.0, "#FF405060"},
        {0x102030, 0x405060, -3.0, "#FF102030"},
        {0x102030, 0x405060, 7.5, "#FF405060"},
        {0x102030, 0x405060, nan, "#FF102030"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Hex(AppTheme::Blend(AppTheme::Rgb(c.a), AppTheme::Rgb(c.b), c.t)), c.expected) << c.t;
    }
    // Whatever the inputs' alphas, the blend is opaque.
    EXPECT_EQ(AppTheme::Blend(QColor(10, 10, 10, 0), QColor(20, 20, 20, 7), 0.5).alpha(), 255);
}

TEST(ThemePalettes, TheTenKeysOfBothPalettes) {
    struct Case {
        const char* key;
        quint32 light, dark;
    };
    const Case cases[] = {
        {"Bg", 0xF3F5FA, 0x0D1117},           {"Sidebar", 0xFFFFFF, 0x131822},
        {"Surface", 0xFFFFFF, 0x171D29},      {"SurfaceAlt", 0xF8FAFC, 0x111620},
        {"SurfaceHover", 0xEFF4FF, 0x1F2737}, {"SurfaceSelected", 0xE0EAFF, 0x1D2B48},
        {"Border", 0xDCE3F0, 0x262F42},       {"Text", 0x0F172A, 0xF1F5F9},
        {"SubText", 0x64748B, 0x94A3B8},      {"Input", 0xFFFFFF, 0x121721},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AppTheme::Light().value(c.key), AppTheme::Rgb(c.light)) << c.key;
        EXPECT_EQ(AppTheme::Dark().value(c.key), AppTheme::Rgb(c.dark)) << c.key;
    }
    // A name that a palette lacks gives an invalid colour and no substitute. The accent is not a
    // palette key, and case counts: "Bg" exists, "bg" does not.
    EXPECT_FALSE(AppTheme::Light().value("Accent").isValid());
    EXPECT_FALSE(AppTheme::Dark().value("bg").isValid());
}

TEST(ThemePalettes, AccentColours) {
    EXPECT_EQ(AppTheme::AccentColor, AppTheme::Rgb(0x3B82F6));
    EXPECT_EQ(AppTheme::AccentHoverColor, AppTheme::Rgb(0x60A5FA));
    EXPECT_EQ(AppTheme::AccentPressedColor, AppTheme::Rgb(0x4F46E5));
    EXPECT_EQ(AppTheme::SuccessColor, AppTheme::Rgb(0x10B981));
    EXPECT_EQ(AppTheme::WarningColor, AppTheme::Rgb(0xF59E0B));
    EXPECT_EQ(AppTheme::DangerColor, AppTheme::Rgb(0xEF4444));
}

TEST_F(ThemeTest, EveryKeyIsPublishedOnceAndFollowsTheTheme) {
    const QStringList keys = AppTheme::ResourceKeys();
    // Ten keys come from the palette itself and 92 are made for the controls. Adding or dropping a
    // key means changing this number too.
    EXPECT_EQ(keys.size(), 10 + 92);
    // A set drops repeated names, so equal sizes mean that no key occurs twice.
    EXPECT_EQ(std::set<QString>(keys.begin(), keys.end()).size(), static_cast<size_t>(keys.size()));
    EXPECT_EQ(keys.mid(0, 3), (QStringList{"Bg", "Sidebar", "Surface"}));
    for (const QString& key : keys) EXPECT_TRUE(AppTheme::Resource(key).isValid()) << key.toStdString();

    struct Case {
        const char* key;
        quint32 light, dark;
    };
    const quint32 accent = 0x3B82F6;
    // These are samples of the control keys with their value in each theme. The two pointer-over
    // borders are the results of the blend test above, a quarter of the text colour mixed into the
    // border, while the focus and pressed borders keep the accent in both themes.
    const Case cases[] = {
        {"ButtonBackground", 0xFFFFFF, 0x171D29},
        {"ButtonBackgroundPressed", 0xE0EAFF, 0x1D2B48},
        {"ButtonForegroundDisabled", 0x64748B, 0x94A3B8},
        {"TextControlBorderBrushPointerOver", 0xA8B0BE, 0x58606F},
        {"ComboBoxBorderBrushPointerOver", 0xA8B0BE, 0x58606F},
        {"TextControlBorderBrushFocused", accent, accent},
        {"ComboBoxBorderBrushPressed", accent, accent},
        {"ComboBoxBackgroundUnfocused", 0xFFFFFF, 0x121721},
        {"ComboBoxItemForegroundSelectedPressed", 0x0F172A, 0xF1F5F9},
        {"TreeViewItemBackgroundSelectedPressed", 0xE0EAFF, 0x1D2B48},
        {"CheckBoxForegroundIndeterminatePressed", 0x0F172A, 0xF1F5F9},
        {"MenuFlyoutPresenterBackground", 0xFFFFFF, 0x171D29},
        {"ToolTipBorderBrush", 0xDCE3F0, 0x262F42},
        {"ProgressBarBackground", 0xDCE3F0, 0x262F42},
    };
    // The fixture has already chosen the dark theme, so the dark column is compared first. The
    // same keys must give the light column after the switch, without being registered again.
    for (const Case& c : cases) EXPECT_EQ(AppTheme::Resource(c.key), AppTheme::Rgb(c.dark)) << c.key;
    AppTheme::SetIsDark(false);
    for (const Case& c : cases) EXPECT_EQ(AppTheme::Resource(c.key), AppTheme::Rgb(c.light)) << c.key;
    EXPECT_FALSE(AppTheme::Resource("ButtonBackgroundHover").isValid());
}

TEST_F(ThemeTest, InstallSetsThePaletteAndTheControlFontSize) {
    EXPECT_EQ(qApp->palette().color(QPalette::Window), AppTheme::Dark().Bg);
    // 13 * 0.75 is 9.75 points, which at 96 dots to the inch is 13 pixels.
    EXPECT_DOUBLE_EQ(QApplication::font().pointSizeF(), 13 * 0.75);
    EXPECT_FALSE(qApp->styleSheet().isEmpty());
}

TEST_F(ThemeTest, SettingTheSameValueStillSignals) {
    QSignalSpy spy(&AppTheme::instance(), &AppTheme::ThemeChanged);
    AppTheme::SetIsDark(true);
    AppTheme::SetIsDark(true);
    AppTheme::SetIsDark(false);
    // Only the last call changes the value, yet all three are announced. A listener has to cope
    // with a signal that brings the same theme again.
    EXPECT_EQ(spy.count(), 3);
    EXPECT_FALSE(AppTheme::IsDark());
    // The addresses are compared: Current hands out the very palette object of the theme and not a
    // copy with equal colours.
    EXPECT_EQ(&AppTheme::Current(), &AppTheme::Light());
}

TEST_F(ThemeTest, SwitchRecoloursAnOpenDialogAndKeepsWhatWasTyped) {
    QDialog dialog;
    AppTheme::Res(&dialog, AppTheme::Role::Background, "Bg");
    auto* layout = new QVBoxLayout(&dialog);
    // The margin of 20 leaves a bare strip around the field, so the point 3, 3 shows the dialog's
    // background.
    layout->setContentsMargins(20, 20, 20, 20);
    auto* box = new QLineEdit(&dialog);
    layout->addWidget(box);
    dialog.resize(300, 120);
    dialog.show();
    box->setFocus();
    box->setText("Tên ảnh đĩa");
    // Four characters from position 2 are "n", the blank, "ả" and "n", which is the text expected
    // after the switch.
    box->setSelection(2, 4);

    EXPECT_EQ(PixelAt(dialog, 3, 3), AppTheme::Dark().Bg);
    const QColor darkInput = PixelAt(dialog, box->x() + 8, box->y() + box->height() / 2);
    EXPECT_EQ(darkInput, AppTheme::Dark().Input);

    // The dialog is open and in use at this point. The new colours have to reach it without any
    // call on the dialog itself.
    AppTheme::SetIsDark(false);
    EXPECT_EQ(PixelAt(dialog, 3, 3), AppTheme::Light().Bg);
    EXPECT_EQ(PixelAt(dialog, box->x() + 8, box->y() + box->height() / 2), AppTheme::Light().Input);
    EXPECT_EQ(box->text(), "Tên ảnh đĩa");
    EXPECT_EQ(box->selectionStart(), 2);
    EXPECT_EQ(box->selectedText(), "n ản");
    // The layout still holds the same field. Colours, text and selection could otherwise also come
    // from a field that was built anew and filled again.
    EXPECT_EQ(layout->itemAt(0)->widget(), box);
}

TEST_F(ThemeTest, TaggedWidgetsTakeTheirKeysAndATagCanChangeLater) {
    QWidget panel;
    panel.resize(60, 40);
    AppTheme::Res(&panel, AppTheme::Role::Background, "Sidebar");
    // The panel has not been shown yet, so the tag must already have its effect when the widget is
    // drawn into a picture.
    EXPECT_EQ(PixelAt(panel, 30, 20), AppTheme::Dark().Sidebar);
    panel.show();
    // The second tag meets a widget that is already styled and visible, and must replace the first
    // one at once.
    AppTheme::Res(&panel, AppTheme::Role::Background, "SurfaceSelected");
    EXPECT_EQ(PixelAt(panel, 30, 20), AppTheme::Dark().SurfaceSelected);

    // A label's text colour comes from its foreground key.
    QLabel label("██████");
    label.resize(label.sizeHint());
    AppTheme::Res(&label, AppTheme::Role::Foreground, "SubText");
    // The colour is read from the label's palette and not from a pixel, so the check does not
    // depend on how the font draws the blocks.
    EXPECT_EQ(label.palette().color(QPalette::WindowText), AppTheme::Dark().SubText);
}

TEST_F(ThemeTest, ButtonClassesColourTheirButtons) {
    QWidget window;
    AppTheme::Res(&window, AppTheme::Role::Background, "Bg");
    auto* layout = new QVBoxLayout(&window);
    auto* plain = new QPushButton("Plain", &window);
    auto* accent = new QPushButton("Save", &window);
    auto* danger = new QPushButton("Delete", &window);
    auto* ghost = new QPushButton("Clear", &window);
    auto* disabled = new QPushButton("Off", &window);
    for (QPushButton* button : {plain, accent, danger, ghost, disabled}) layout->addWidget(button);
    AppTheme::SetButtonClass(accent, "accent");
    AppTheme::SetButtonClass(danger, "danger");
    AppTheme::SetButtonClass(ghost, "ghost");
    // The disabled button has the accent class too, so the difference between the two comes from
    // the disabled state alone.
    AppTheme::SetButtonClass(disabled, "accent");
    disabled->setEnabled(false);
    window.resize(200, 260);
    window.show();

    const QImage image = window.grab().toImage();
    // The point lies 12 pixels in and 4 down: past the border and the rounded corner, and above
    // the caption.
    const auto inside = [&](QPushButton* button) { return image.pixelColor(button->x() + 12, button->y() + 4); };
    EXPECT_EQ(inside(plain), AppTheme::Dark().Surface);
    EXPECT_EQ(inside(accent), AppTheme::AccentColor);
    // 32 of 255 of the danger colour over the dark background.
    const QColor bg = AppTheme::Dark().Bg;
    // For red this is (239 * 32 + 13 * 223) / 255 = 10547 / 255, cut to 41. The style does its own
    // mixing and may round differently, so the comparison allows 2 steps either way.
    const QColor expected((0xEF * 32 + bg.red() * 223) / 255, (0x44 * 32 + bg.green() * 223) / 255,
                          (0x44 * 32 + bg.blue() * 223) / 255);
    EXPECT_NEAR(inside(danger).red(), expected.red(), 2);
    EXPECT_NEAR(inside(danger).green(), expected.green(), 2);
    // A ghost button has no fill of its own at rest, so the window's background shows through.
    EXPECT_EQ(inside(ghost), bg);
    // The disabled look is computed here as 45 percent of the normal fill mixed into the
    // background.
    EXPECT_EQ(inside(disabled), AppTheme::Blend(bg, AppTheme::AccentColor, 0.45));
    EXPECT_EQ(accent->palette().color(QPalette::ButtonText), QColor(Qt::white));
}

// A window in the background colour of one theme, the theme switched to
// first, with a column to put the widgets under test in.
struct ThemedWindow {
    // The theme is set before the tag and before any widget is added, so everything put in the
    // column starts out in the wanted theme. The layout belongs to the window and goes with it.
    explicit ThemedWindow(bool dark) {
        AppTheme::SetIsDark(dark);
        AppTheme::Res(&window, AppTheme::Role::Background, "Bg");
        layout = new QVBoxLayout(&window);
    }
    QWidget window;
    QVBoxLayout* layout = nullptr;
};

TEST_F(ThemeTest, ADisabledDangerButtonKeepsItsTextApartFromItsTint) {
    for (bool dark : {true, false}) {
        ThemedWindow themed(dark);
        QWidget& window = themed.window;
        QVBoxLayout* layout = themed.layout;
        auto* danger = new QPushButton("Cancel", &window);
        layout->addWidget(danger);
        AppTheme::SetButtonClass(danger, "danger");
        danger->setEnabled(false);
        window.resize(200, 60);
        window.show();
        const QColor bg = AppTheme::Current().Bg;
        const QColor text = AppTheme::Blend(bg, AppTheme::DangerColor, 0.45);
        // The tint is faded twice: first 32 of 255 of the danger colour over the background, then
        // 45 percent of that. In the dark theme red goes from 13 to 41 and then to 25, while the
        // caption, faded once, has about 114.
        const QColor tint = AppTheme::Blend(bg, AppTheme::Blend(bg, AppTheme::DangerColor, 32 / 255.0), 0.45);
        const QImage image = window.grab().toImage();
        EXPECT_EQ(image.pixelColor(danger->x() + 6, danger->y() + 4), tint) << dark;
        // Were the two colours equal, the search below would find the tint itself and take it for
        // the caption.
        EXPECT_NE(tint, text);
        bool textDrawn = false;
        for (int y = danger->y(); y < danger->y() + danger->height(); ++y) {
            for (int x = danger->x(); x < danger->x() + danger->width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Letters are drawn with soft edges, so few pixels have the exact colour. A sum of
                // the three differences below 12 counts as the caption.
                textDrawn = textDrawn || std::abs(c.red() - text.red()) + std::abs(c.green() - text.green()) +
                                                 std::abs(c.blue() - text.blue()) < 12;
            }
        }
        EXPECT_TRUE(textDrawn) << dark;
    }
}

// Contrast of two colours as the accessibility guidelines measure it; the
// outline of a control a user must find wants at least 3 to 1.
double Contrast(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& c) {
        // Stored colour values are not proportional to light. This turns one channel from 0 to 1
        // into linear light, with a straight piece near black and a power curve above it.
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        // The weights add up to 1, as the eye takes green for much brighter than blue. White gives
        // 1 and black 0.
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // The lighter colour goes on top whatever the order of the arguments, so the result is at
    // least 1. White on black gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST_F(ThemeTest, CheckBoxesAndRadioButtonsStandOutInBothThemes) {
    for (bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        ThemedWindow themed(dark);
        QWidget& window = themed.window;
        QVBoxLayout* layout = themed.layout;
        auto* on = new QCheckBox("on");
        on->setChecked(true);
        auto* off = new QCheckBox("off");
        auto* radio = new QRadioButton("radio");
        radio->setChecked(true);
        auto* radioOff = new QRadioButton("radio off");
        // The buttons were made without a parent. Adding them to the layout hands them to the
        // window, which deletes them.
        for (QWidget* w : std::initializer_list<QWidget*>{on, off, radio, radioOff}) layout->addWidget(w);
        window.show();
        const QImage image = window.grab().toImage();
        // The style reports the rectangle of the box or circle within its button, so it is moved
        // by the button's position to match the picture of the whole window.
        const auto indicator = [&](QAbstractButton* button, QStyle::SubElement element) {
            QStyleOptionButton option;
            option.initFrom(button);
            return window.style()->subElementRect(element, &option, button).translated(button->pos());
        };
        const QRect onBox = indicator(on, QStyle::SE_CheckBoxIndicator);
        EXPECT_EQ(image.pixelColor(onBox.left() + 3, onBox.top() + 3), AppTheme::AccentColor);
        const QRect radioBox = indicator(radio, QStyle::SE_RadioButtonIndicator);
        // The sample is taken at half height, because a corner of the rectangle around a circle
        // lies outside the circle.
        EXPECT_EQ(image.pixelColor(radioBox.left() + 3, radioBox.center().y()), AppTheme::AccentColor);
        // An empty box and an empty circle: their outline against what is
        // inside them and against the window around them.
        const Palette& palette = AppTheme::Current();
        for (QAbstractButton* empty : {static_cast<QAbstractButton*>(off), static_cast<QAbstractButton*>(radioOff)}) {
            const QRect box = indicator(empty, empty == off ? QStyle::SE_CheckBoxIndicator : QStyle::SE_RadioButtonIndicator);
            // The outline may be softened over neighbouring rows, so the strongest contrast among
            // the top three rows is taken and not one fixed row.
            double strongest = 0;
            for (int y = box.top(); y <= box.top() + 2; ++y)
                strongest = std::max(strongest, Contrast(image.pixelColor(box.center().x(), y), palette.Input));
            EXPECT_GE(strongest, 3.0) << empty->text().toStdString();
            // The centre must show the plain field colour, which means that neither a tick nor a
            // dot was drawn in a button that is off.
            EXPECT_EQ(image.pixelColor(box.center()), palette.Input) << empty->text().toStdString();
        }
    }
}

// Around its arrow a drop-down field is its own fill: no raised button of
// the base style, whose shadow showed as a dark corner in the field.
TEST_F(ThemeTest, ADropDownFieldHasNoCornerAroundItsArrow) {
    for (bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        ThemedWindow themed(dark);
        QWidget& window = themed.window;
        QVBoxLayout* layout = themed.layout;
        auto* combo = new QComboBox;
        combo->addItem("MBR");
        combo->setFixedWidth(200);
        layout->addWidget(combo);
        window.show();
        const QImage image = window.grab().toImage();
        const QColor fill = AppTheme::Current().Input;
        // The edges of the arrow's area just inside the field's border:
        // where the raised button's light and shadow lines were drawn.
        const QRect field = combo->geometry();
        // The area runs from 24 pixels left of the field's right edge to 2 short of it, and stays
        // 2 away from the top and bottom as well. The border itself is therefore left out.
        const QRect arrow(field.right() - 24, field.top() + 2, 23, field.height() - 4);
        int foreign = 0;
        std::string map;
        for (int y = arrow.top(); y <= arrow.bottom(); ++y) {
            for (int x = arrow.left(); x <= arrow.right(); ++x) {
                // Clear of the rounded corners of the border itself.
                const bool edge = ((y == arrow.top() || y == arrow.bottom()) && x < arrow.right() - 4) ||
                                  (x == arrow.right() && y > arrow.top() + 4 && y < arrow.bottom() - 4);
                // Any pixel that is not exactly the fill counts. On the edges it is an error;
                // further in it is the arrow or its soft rim.
                const bool other = image.pixelColor(x, y) != fill;
                foreign += other && edge;
                // The map draws the area row by row, with # for a foreign pixel, so a failed check
                // shows where the stray line is.
                map += other ? '#' : '.';
            }
            map += '\n';
        }
        EXPECT_EQ(foreign, 0) << map;
        // An area without any arrow would pass the check above, so at least 21 foreign pixels are
        // wanted inside it.
        EXPECT_GT(std::count(map.begin(), map.end(), '#'), 20) << "the arrow is drawn\n" << map;
    }
}

// The arrow's pictures are in the glyph colour of each theme, and faded for
// a disabled field the way every disabled control is.
TEST_F(ThemeTest, TheDropDownArrowPicturesTakeTheGlyphColourOfTheirTheme) {
    for (bool dark : {true, false}) {
        AppTheme::SetIsDark(dark);
        const QColor glyph = AppTheme::Resource("ComboBoxDropDownGlyphForeground");
        const QString base = dark ? ":/style/combo-arrow-dark" : ":/style/combo-arrow-light";
        // Each theme has two pictures: the plain one in the glyph colour and the disabled one with
        // 45 percent of it mixed into the background.
        for (const auto& [suffix, colour] : {std::pair{QString(".svg"), glyph},
                                             std::pair{QString("-disabled.svg"),
                                                       AppTheme::Blend(AppTheme::Current().Bg, glyph, 0.45)}}) {
            QFile file(base + suffix);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << (base + suffix).toStdString();
            const QString text = QString::fromUtf8(file.readAll());
            // The colour is part of the picture's text, as in stroke="#RRGGBB" in capitals. A
            // change to the glyph key or the background in the theme therefore needs the same
            // change in these files.
            EXPECT_TRUE(text.contains(QStringLiteral("stroke=\"%1\"").arg(colour.name().toUpper())))
                    << (base + suffix).toStdString() << " wants " << colour.name().toStdString();
        }
    }
}

TEST(ThemeIcons, OneParsedDrawingPerPathText) {
    QSvgRenderer& folder = Icons::Get(Icons::Folder);
    // The second text is a new string with the same characters. Getting the same object back shows
    // that drawings are found by their text and not by its address.
    EXPECT_EQ(&Icons::Get(QString::fromLatin1(Icons::Folder)), &folder);
    EXPECT_NE(&Icons::Get(Icons::File), &folder);
}

// Both the drawing test and the screenshot go through this list, so an icon missing here is
// covered by neither. The drawing test also fixes the number of entries at 29.
const char* const kAllIcons[] = {
        Icons::Eject,       Icons::Download,  Icons::SwapArrows, Icons::Moon,      Icons::ArrowUp,   Icons::Bin,
        Icons::File,        Icons::Folder,    Icons::Exclamation, Icons::TwoSheets, Icons::Tag,       Icons::NewImage,
        Icons::FolderPlus,  Icons::OpenFolder, Icons::AddFiles,  Icons::Pencil,    Icons::Save,      Icons::Chip,
        Icons::Refresh,     Icons::Power,     Icons::Hash,       Icons::Disc,      Icons::SaveAs,    Icons::Eraser,
        Icons::Sun,         Icons::Usb,       Icons::Letters,    Icons::Flame,     Icons::DiskDrive,
};

TEST(ThemeIcons, EveryIconOfTheProgramDrawsInsideItsSquare) {
    EXPECT_EQ(std::size(kAllIcons), 29u);
    std::set<std::string> distinct;
    for (const char* path : kAllIcons) {
        // A path used for two icons by mistake would be counted once, and the last check would
        // find fewer than 29.
        distinct.insert(path);
        QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        Icons::Paint(painter, QRectF(0, 0, 48, 48), path, Qt::red);
        // The painter has to finish before the picture is read.
        painter.end();
        int inked = 0;
        // A pixel counts as ink when it is more than half opaque, which leaves out most of the
        // soft rims.
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 48; ++x) inked += image.pixelColor(x, y).alpha() > 128;
        // Some ink, and not a filled square (a hole or a shape of its own).
        EXPECT_GT(inked, 48 * 48 / 12) << path;
        // Of 2304 pixels more than 192 and fewer than 2073 must be inked. A drawing outside its
        // square would stay under the first bound, and one that fills it would pass the second.
        EXPECT_LT(inked, 48 * 48 * 9 / 10) << path;
    }
    EXPECT_EQ(distinct.size(), 29u);
}

TEST_F(ThemeTest, ScreenshotOfEveryIconAndButtonClassInBothThemes) {
    for (bool dark : {true, false}) {
        AppTheme::SetIsDark(dark);
        QWidget sheet;
        AppTheme::Res(&sheet, AppTheme::Role::Background, "Bg");
        auto* grid = new QGridLayout(&sheet);
        int index = 0;
        for (const char* path : kAllIcons) {
            // Ten icons go in a row, so the 29 take rows 0 to 2 and end at column 8 of the last
            // one. The logo goes into the free cell beside them; one more icon would land on it.
            grid->addWidget(AppTheme::Icon(path, 32), index / 10, index % 10);
            ++index;
        }
        grid->addWidget(AppTheme::LogoMark(32), 2, 9);
        int column = 0;
        for (const char* styleClass : {"", "accent", "danger", "ghost"}) {
            // The empty class stands for an ordinary button, which gets "plain" as its caption so
            // that it can be told apart in the picture.
            auto* button = new QPushButton(styleClass[0] ? styleClass : "plain");
            AppTheme::SetButtonClass(button, styleClass);
            grid->addWidget(button, 3, column, 1, 2);
            column += 2;
        }
        auto* box = new QLineEdit("Tiếng Việt: ảnh đĩa");
        grid->addWidget(box, 4, 0, 1, 6);
        auto* empty = new QLineEdit;
        empty->setPlaceholderText("Nhãn đĩa");
        grid->addWidget(empty, 4, 6, 1, 4);
        auto* combo = new QComboBox;
        combo->addItems({"FAT32", "NTFS", "exFAT"});
        grid->addWidget(combo, 5, 0, 1, 3);
        auto* check = new QCheckBox("Kiểm tra sau khi ghi");
        check->setChecked(true);
        grid->addWidget(check, 5, 3, 1, 4);
        grid->addWidget(new QRadioButton("MBR"), 5, 7, 1, 3);
        auto* list = new QListWidget;
        list->addItems({"boot", "efi", "sources", "setup.exe"});
        // One row is selected, here as in the tree below, so the picture also shows the colour of
        // a selection.
        list->setCurrentRow(1);
        list->setFixedHeight(90);
        grid->addWidget(list, 6, 0, 1, 5);
        auto* tree = new QTreeWidget;
        tree->setHeaderHidden(true);
        auto* root = new QTreeWidgetItem(tree, {"CDROM"});
        // An item made with a parent adds itself to it and is deleted with it, so the pointer need
        // not be kept.
        new QTreeWidgetItem(root, {"boot"});
        tree->setCurrentItem(new QTreeWidgetItem(root, {"efi"}));
        tree->expandAll();
        tree->setFixedHeight(90);
        grid->addWidget(tree, 6, 5, 1, 5);
        auto* bar = new QProgressBar;
        bar->setValue(40);
        bar->setTextVisible(false);
        bar->setFixedHeight(8);
        grid->addWidget(bar, 7, 0, 1, 10);
        sheet.show();
        qvx::test::SaveScreenshot(sheet, dark ? "theme_icons_dark" : "theme_icons_light");
    }
}

TEST(ThemeIcons, TextsThatAreNotPathsAreRefused) {
    // The texts are empty, begin with a number instead of a drawing command, or contain < or &,
    // which have a meaning of their own in the XML of a drawing. Each has to be refused by an
    // exception, not drawn as a blank.
    for (const char* bad : {"", "12,4L5,5", "M0,0L<script>", "M1,1 & M2,2"})
        EXPECT_THROW(Icons::Get(bad), std::invalid_argument) << bad;
}

TEST_F(ThemeTest, AnIconPaintsInItsColourOrInItsSurroundings) {
    // The centre of the chip icon is solid.
    std::unique_ptr<QWidget> warning(AppTheme::Icon(Icons::Chip, 24, AppTheme::WarningColor));
    EXPECT_EQ(warning->size(), QSize(24, 24));
    // The mouse passes through the icon, so a click on it reaches the button or row it lies on.
    EXPECT_TRUE(warning->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(PixelAt(*warning, 12, 12), AppTheme::WarningColor);

    QWidget row;
    AppTheme::Res(&row, AppTheme::Role::Foreground, "SubText");
    auto* layout = new QVBoxLayout(&row);
    // No colour is given this time, so the icon has to take the foreground key of the row around
    // it.
    QWidget* plain = AppTheme::Icon(Icons::Chip, 24);
    layout->addWidget(plain);
    row.show();
    EXPECT_EQ(PixelAt(*plain, 12, 12), AppTheme::Dark().SubText);
    AppTheme::SetIsDark(false);
    // The same icon is drawn again after the switch. A colour looked up once when it was made
    // would still be the dark theme's.
    EXPECT_EQ(PixelAt(*plain, 12, 12), AppTheme::Light().SubText);
}

TEST_F(ThemeTest, IconImagesDrawAtAnySize) {
    const QIcon icon = AppTheme::IconImage(Icons::Chip, 16, AppTheme::SuccessColor);
    // An icon made from one fixed picture does not grow beyond it, so the exact sizes 32 and 64
    // show that it is drawn anew for each request.
    for (int size : {16, 32, 64}) {
        const QImage image = icon.pixmap(size, size).toImage();
        EXPECT_EQ(image.size(), QSize(size, size));
        EXPECT_EQ(image.pixelColor(size / 2, size / 2), AppTheme::SuccessColor) << size;
        // The corner stays fully transparent, so the icon brings no background of its own.
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << size;
    }
    const QImage disabled = icon.pixmap(QSize(16, 16), QIcon::Disabled).toImage();
    // The centre is solid in the normal state, so less than half opaque here can only come from
    // the fading for disabled controls.
    EXPECT_LT(disabled.pixelColor(8, 8).alpha(), 128);
}

TEST_F(ThemeTest, WithoutTheLogoPictureTheMarkIsDrawn) {
    AppTheme::SetLogoAsset(":/no-such-logo.png");
    std::unique_ptr<QWidget> mark(AppTheme::LogoMark(40));
    EXPECT_EQ(mark->size(), QSize(40, 40));
    // The corner grows with the mark: 9.6 is 0.24 of 40. In the same way the disc inside, 22 wide,
    // is 0.55 of it.
    EXPECT_DOUBLE_EQ(mark->property("cornerRadius").toDouble(), 9.6);
    const QList<QWidget*> children = mark->findChildren<QWidget*>();
    ASSERT_EQ(children.size(), 1);
    EXPECT_EQ(children[0]->size(), QSize(22, 22));
    EXPECT_EQ(children[0]->property("iconPath").toString(), Icons::Disc);
    EXPECT_EQ(children[0]->property("iconColour").value<QColor>(), QColor(Qt::white));

    // The style is applied before the picture is taken, since the mark was never shown.
    mark->ensurePolished();
    const QImage image = mark->grab().toImage();
    EXPECT_EQ(image.pixelColor(20, 1), AppTheme::AccentColor);
    EXPECT_NE(image.pixelColor(0, 0), AppTheme::AccentColor);  // the rounded corner
    EXPECT_EQ(image.pixelColor(20, 20), QColor(Qt::white));     // the disc's hub
    EXPECT_EQ(image.pixelColor(20, 15), AppTheme::AccentColor);  // between hub and ring
}

TEST_F(ThemeTest, TheLogoPictureIsLoadedOnceFound) {
    qvx::test::TempDir dir;
    const QString path = QString::fromStdString((dir.path() / "logo.png").string());
    // The path is set while the file does not exist yet. The first mark must therefore be the
    // drawn one, and that failure must not be remembered, or the picture saved next would not be
    // noticed.
    AppTheme::SetLogoAsset(path);
    std::unique_ptr<QWidget> before(AppTheme::LogoMark(36));
    EXPECT_EQ(qobject_cast<QLabel*>(before.get()), nullptr);  // not there yet: the mark

    QImage picture(128, 128, QImage::Format_ARGB32);
    picture.fill(AppTheme::SuccessColor);
    ASSERT_TRUE(picture.save(path, "PNG"));
    std::unique_ptr<QWidget> after(AppTheme::LogoMark(36));
    auto* label = qobject_cast<QLabel*>(after.get());
    // A label means that the picture was used, as the drawn mark is no label. The test stops here
    // otherwise, because the next lines use the pointer.
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->size(), QSize(36, 36));
    EXPECT_EQ(label->pixmap().toImage().pixelColor(18, 18), AppTheme::SuccessColor);

    // Cached: a picture removed later still shows.
    QFile::remove(path);
    // The size differs from the one asked for before, so what is kept must be the picture itself
    // and not just the finished label of 36.
    std::unique_ptr<QWidget> cached(AppTheme::LogoMark(20));
    EXPECT_NE(qobject_cast<QLabel*>(cached.get()), nullptr);
    // The path is shared by the whole process, so it is set away from the test's own folder, which
    // is deleted at the end.
    AppTheme::SetLogoAsset(":/logo.png");
}

}  // namespace
}  // namespace Quorvantilexis
