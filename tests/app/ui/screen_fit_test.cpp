// Screen fitting on offscreen screens of known sizes: a 1024x600 screen at
// ratio 1 (the primary one), a 2560x1440 screen at ratio 2 to its right,
// and a tiny 300x200 one below them.
#include "app/ui/screen_fit.h"

#include "app/dialogs/dialog_base.h"

#include "tests/support/app/offscreen_screens.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

// Checks how ScreenFit shrinks, places and, where needed, scrolls top-level windows to suit their
// screen. Most tests build a window, show it, call Settle so that the fit made during event
// handling is finished, then compare size and position with literal pixels. Those rest on the
// screens declared here and on a frame that adds 16 pixels to the width and 38 to the height, with
// 4 more kept free: 1024 - 16 - 4 = 1004 and 600 - 38 - 4 = 558. ScreenFit::Disabled is shared
// state, which the fixture resets around each of its tests.
QVX_OFFSCREEN_SCREENS({"Screen1", 0, 0, 1024, 600, 1}, {"Screen2", 1024, 0, 2560, 1440, 2},
                      {"Screen3", 0, 1440, 300, 200, 1});

namespace Quorvantilexis::Ui {
namespace {

// Stands for an extent that was not set; BestMeasure has to skip it and not let it spread through
// the arithmetic.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A widget that asks for a size of its own and may be squeezed below it.
QWidget* Block(int width, int height) {
    auto* block = new QLabel(QStringLiteral("content"));
    // Set as a minimum, the extent enters the size hint of any layout that holds the block,
    // whatever the short text would ask for.
    block->setMinimumSize(width, height);
    return block;
}

// A dialog whose content (with the layout's margins) is width by height.
std::unique_ptr<QDialog> ContentDialog(int width, int height) {
    auto dialog = std::make_unique<QDialog>();
    auto* layout = new QVBoxLayout(dialog.get());
    // Without this the style's default margins would be added, and ContentDialog(300, 200) would
    // no longer open at exactly 300 by 200.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Block(width, height));
    return dialog;
}

// Handling one event can post others, such as layout requests, so a single pass may stop halfway.
// The three passes are a fixed number, not a wait for a condition.
void Settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// A fixed size is one whose minimum and maximum are equal. The sizes differ as soon as one
// direction does, so a window that can only grow in height counts as resizable too.
bool Resizable(const QWidget& window) { return window.minimumSize() != window.maximumSize(); }

class ScreenFitTest : public testing::Test {
protected:
    // Runs once for the suite. Only tests written with TEST_F on this fixture can count on it; the
    // two plain TEST suites below do not install anything.
    static void SetUpTestSuite() { ScreenFit::Install(); }
    void SetUp() override { ScreenFit::Disabled = false; }
    // Also runs after a failed assertion has left a test early, so a test that switches fitting
    // off cannot pass that on to the next.
    void TearDown() override { ScreenFit::Disabled = false; }
};

TEST(ScreenFitScreens, TheConfiguredScreensAreThere) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    // Stops the test here if a screen is missing, since screens[1] is read below.
    ASSERT_EQ(screens.size(), 3);
    EXPECT_EQ(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 1024, 600));
    // The configured size is the logical one: ratio 2 does not halve it to 1280 by 720. The limits
    // expected on the large screen depend on this.
    EXPECT_EQ(screens[1]->availableGeometry(), QRect(1024, 0, 2560, 1440));
    EXPECT_DOUBLE_EQ(screens[1]->devicePixelRatio(), 2.0);
}

TEST(ScreenFitMeasure, BestMeasureTable) {
    struct Case {
        double client, bounds, explicitExtent, desired;
        bool prefer;
        double expected;
    };
    // Zero, negative and NaN extents count as unknown, so -5, -1, -2, -3 gives 0. With client 300
    // and bounds 420 the result is 420, and an explicit 500 takes it to 500. A desired 700 is used
    // only with prefer set or when the other three are unknown. A desired 99999.5 is still
    // accepted, while 100000 and infinity are dropped.
    const Case cases[] = {
        {0, 0, kNaN, 0, true, 0},             // nothing known
        {0, 0, kNaN, kNaN, false, 0},
        {-5, -1, -2, -3, true, 0},
        {300, 0, kNaN, 0, false, 300},
        {300, 420, kNaN, 0, false, 420},
        {300, 420, 500, 0, false, 500},
        {300, 420, 500, 700, false, 500},      // desired only when asked for
        {300, 420, 500, 700, true, 700},
        {0, 0, kNaN, 700, false, 700},         // or when nothing else is known
        {0, 0, kNaN, 100000, true, 0},         // absurd desired extents
        {250, 0, kNaN, 99999.5, true, 99999.5},
        {250, 0, kNaN, std::numeric_limits<double>::infinity(), true, 250},
        {250, 0, kNaN, kNaN, true, 250},
    };
    for (const Case& c : cases) {
        // An expectation does not stop the loop, so the inputs are streamed to tell which row
        // failed.
        EXPECT_DOUBLE_EQ(ScreenFit::BestMeasure(c.client, c.bounds, c.explicitExtent, c.desired, c.prefer), c.expected)
            << c.client << " " << c.bounds << " " << c.explicitExtent << " " << c.desired << " " << c.prefer;
    }
}

TEST_F(ScreenFitTest, ADialogTallerThanTheScreenBecomesManualResizableAndCentred) {
    // Content 600 wide and 700 high on 1024x600: maxH = 600 - 38 - 4.
    auto dialog = ContentDialog(600, 700);
    // Marks the content as scrolling by itself. Without the mark an oversized layout is wrapped in
    // a scroll area, as a later test shows, and the last check here would fail.
    ScreenFit::SetHasBuiltInScroll(dialog.get(), true);
    dialog->show();
    Settle();
    EXPECT_EQ(dialog->height(), 558);
    EXPECT_EQ(dialog->width(), 600);
    // Qt sets this attribute once a size was given explicitly; a window without it is sized to its
    // content hint when it is first shown.
    EXPECT_TRUE(dialog->testAttribute(Qt::WA_Resized));
    EXPECT_TRUE(Resizable(*dialog));
    // The frame makes the outer size 616 by 596, which leaves 408 and 4 pixels to share: the
    // dialog lands at (204, 2).
    EXPECT_EQ(dialog->pos(), QPoint((1024 - 616) / 2, (600 - 596) / 2));
    // It scrolls by itself: no scroll area of ours.
    EXPECT_TRUE(dialog->findChildren<QScrollArea*>().isEmpty());
}

// A dialog that keeps its own sizing rules, as the program's dialogs do: a
// fixed size while it may not be resized, its height following its content
// until it is made manual.
class OwnSizing : public QObject {
public:
    // Being a child of the dialog, the object is deleted with it, so the tests create it with new
    // and keep no pointer.
    explicit OwnSizing(QDialog* dialog, int width) : QObject(dialog), dialog_(dialog) {
        dialog->setProperty("minWidth", 340);
        dialog->setProperty("minHeight", 160);
        dialog->setProperty("canResize", false);
        dialog->setProperty("sizeToContent", true);
        ScreenFit::SetHasBuiltInScroll(dialog, true);
        dialog->resize(width, 160);
        // Installed after the properties are set; otherwise each setProperty above would already
        // run Fit on a half-configured dialog. The single call below then applies them together.
        dialog->installEventFilter(this);
        Fit();
    }
    bool eventFilter(QObject*, QEvent* event) override {
        // A property changed from outside, as the fitting does with canResize and sizeToContent,
        // takes effect at once through this event. A layout request means the content may want
        // another height.
        if (event->type() == QEvent::DynamicPropertyChange || event->type() == QEvent::LayoutRequest) Fit();
        // The event is only watched: returning true would keep it from the dialog and so from its
        // layout.
        return false;
    }

private:
    void Fit() {
        // While sizeToContent holds, the height is the layout's hint but at least 160, so content
        // of 700 gives 700. Once it is cleared, the height the dialog has now is kept.
        const int height = dialog_->property("sizeToContent").toBool()
                               ? std::max(160, dialog_->layout() ? dialog_->layout()->totalSizeHint().height() : 0)
                               : dialog_->height();
        if (dialog_->property("canResize").toBool()) {
            // The limits are opened before the resize, because an earlier setFixedSize left
            // minimum and maximum equal and would clamp the new size.
            dialog_->setMinimumSize(340, 160);
            dialog_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
            dialog_->resize(dialog_->width(), height);
        } else {
            dialog_->setFixedSize(dialog_->width(), height);
        }
    }
    QDialog* dialog_;
};

TEST_F(ScreenFitTest, ADialogWithItsOwnSizingRulesIsFittedThroughThem) {
    auto dialog = ContentDialog(560, 700);
    new OwnSizing(dialog.get(), 600);
    // Fit has already fixed the height at 700 in the constructor, so the dialog starts out too
    // tall for the screen before it is shown.
    ASSERT_EQ(dialog->height(), 700);
    dialog->show();
    Settle();
    // Both properties have to change: with sizeToContent still true the next Fit would bring back
    // 700, and without canResize the dialog would be fixed in size.
    EXPECT_FALSE(dialog->property("sizeToContent").toBool());
    EXPECT_TRUE(dialog->property("canResize").toBool());
    EXPECT_EQ(dialog->height(), 558);
    EXPECT_EQ(dialog->width(), 600);
    EXPECT_TRUE(Resizable(*dialog));
    EXPECT_EQ(dialog->pos(), QPoint((1024 - 616) / 2, (600 - 596) / 2));

    // One that fits keeps its rules and its place.
    auto small = ContentDialog(300, 200);
    new OwnSizing(small.get(), 400);
    small->move(500, 300);
    small->show();
    Settle();
    EXPECT_TRUE(small->property("sizeToContent").toBool());
    EXPECT_FALSE(small->property("canResize").toBool());
    // The width of 400 comes from OwnSizing and the height of 200 from the content, which is above
    // the floor of 160.
    EXPECT_EQ(small->size(), QSize(400, 200));
    EXPECT_EQ(small->pos(), QPoint(500, 300));
}

// The program's own dialogs, as the dialog framework builds them.
class TallDialog : public DialogBase {
public:
    explicit TallDialog(int contentHeight) : DialogBase(QStringLiteral("Tall"), 600) {
        // The content height alone decides the case: 900 overflows the 558 available, 100 does
        // not.
        Compose(QStringLiteral("Tall"), {}, Block(400, contentHeight));
        AddButton(QStringLiteral("OK"), QStringLiteral("accent"), [this] { CloseWithoutResult(); });
    }
};

TEST_F(ScreenFitTest, TheProgramsDialogsAreFittedAndScrollByThemselves) {
    TallDialog tall(900);
    tall.show();
    Settle();
    // No test code marks this dialog with SetHasBuiltInScroll, so the single scroll area found
    // below shows that its own one was recognised.
    EXPECT_FALSE(tall.SizeToContent());
    EXPECT_TRUE(tall.CanResize());
    EXPECT_EQ(tall.height(), 558);
    EXPECT_EQ(tall.width(), 600);
    // Its own scroll area only.
    EXPECT_EQ(tall.findChildren<QScrollArea*>().size(), 1);
    EXPECT_EQ(tall.pos(), QPoint((1024 - 616) / 2, (600 - 596) / 2));

    TallDialog small(100);
    small.show();
    Settle();
    EXPECT_TRUE(small.SizeToContent());
    EXPECT_FALSE(small.CanResize());
    // Only an upper bound, since the height includes what the dialog framework adds around the
    // content.
    EXPECT_LT(small.height(), 558);
}

TEST_F(ScreenFitTest, ContentTooLargeIsWrappedInAScrollAreaOnceKeepingWhatWasTyped) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* box = new QLineEdit(&window);
    layout->addWidget(box);
    layout->addWidget(Block(500, 900));
    // Typed before the window is shown, so the text survives only if wrapping moves this very
    // widget and does not build a new one.
    box->setText("đĩa khởi động");
    window.show();
    box->setFocus();
    Settle();
    // Has to hold before the area is dereferenced below.
    ASSERT_EQ(window.findChildren<QScrollArea*>().size(), 1);
    auto* area = window.findChild<QScrollArea*>();
    EXPECT_TRUE(area->widget()->isAncestorOf(box));
    EXPECT_EQ(box->text(), "đĩa khởi động");
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(window.height(), 558);

    // Repeated fits and a direct request must find the content already wrapped. findChildren
    // searches the whole tree, so an area nested inside the first would be counted as well.
    for (int i = 0; i < 5; ++i) ScreenFit::Apply(&window, true);
    ScreenFit::WrapContentIfNeeded(&window);
    Settle();
    EXPECT_EQ(window.findChildren<QScrollArea*>().size(), 1);
}

TEST_F(ScreenFitTest, ALayoutThatFixesTheSizeIsReleasedWhenTheContentDoesNotFit) {
    auto dialog = ContentDialog(500, 800);
    // Taken before the fit, so the check below follows this layout object even if wrapping has put
    // it on another widget.
    QLayout* own = dialog->layout();
    // With this constraint the layout holds the window at its size hint, here 500 by 800, so no
    // smaller size could last until the constraint is lifted.
    own->setSizeConstraint(QLayout::SetFixedSize);
    dialog->show();
    Settle();
    EXPECT_EQ(own->sizeConstraint(), QLayout::SetDefaultConstraint);
    EXPECT_EQ(dialog->height(), 558);
    EXPECT_TRUE(Resizable(*dialog));
    EXPECT_EQ(dialog->findChildren<QScrollArea*>().size(), 1);

    // One that fits keeps its fixed size.
    auto small = ContentDialog(300, 200);
    small->layout()->setSizeConstraint(QLayout::SetFixedSize);
    small->show();
    Settle();
    EXPECT_EQ(small->layout()->sizeConstraint(), QLayout::SetFixedSize);
    EXPECT_EQ(small->size(), QSize(300, 200));
    EXPECT_FALSE(Resizable(*small));
}

TEST_F(ScreenFitTest, AMainWindowsCentralContentIsWrappedOnlyWhenItSizesToContent) {
    QMainWindow sized;
    // No resize is made, so the window takes its size from the 800 by 900 content. That is the
    // case in which the scroll area replaces the central widget.
    sized.setCentralWidget(Block(800, 900));
    sized.show();
    Settle();
    ASSERT_EQ(sized.findChildren<QScrollArea*>().size(), 1);
    EXPECT_EQ(sized.centralWidget(), sized.findChild<QScrollArea*>());

    QMainWindow manual;
    manual.setCentralWidget(new QLabel("centre"));
    manual.setMinimumSize(680, 440);
    // An explicit size larger than the screen is only lowered, from 1200 by 780 to 1004 by 558.
    // The minimum of 680 by 440 lies below that and does not stand in the way.
    manual.resize(1200, 780);
    manual.show();
    Settle();
    EXPECT_EQ(manual.size(), QSize(1004, 558));
    EXPECT_TRUE(manual.findChildren<QScrollArea*>().isEmpty());
}

TEST_F(ScreenFitTest, LimitsAndExplicitSizesAreLoweredButNeverBelow320By240) {
    QWidget limited;
    // The minimum has to come down as well, since Qt does not let a window become smaller than it.
    // Minimum and maximum both exceed 1004 by 558 here, so they meet at that size.
    limited.setMinimumSize(1100, 700);
    limited.setMaximumSize(1500, 1000);
    limited.resize(1200, 800);
    limited.show();
    Settle();
    EXPECT_EQ(limited.minimumSize(), QSize(1004, 558));
    EXPECT_EQ(limited.maximumSize(), QSize(1004, 558));
    EXPECT_EQ(limited.size(), QSize(1004, 558));

    QWidget unlimited;
    unlimited.resize(900, 500);
    unlimited.show();
    Settle();
    // QWIDGETSIZE_MAX is Qt's value for no maximum, and it must not be turned into a real limit.
    EXPECT_EQ(unlimited.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    EXPECT_EQ(unlimited.size(), QSize(900, 500));

    // On the 300x200 screen the limits stop at 320 by 240.
    QWidget tiny;
    tiny.resize(700, 500);
    tiny.move(10, 1450);
    tiny.show();
    Settle();
    ASSERT_EQ(tiny.screen(), QGuiApplication::screens()[2]);
    // The usual sum gives 300 - 20 = 280 by 200 - 42 = 158, below the floor in both directions.
    EXPECT_EQ(tiny.size(), QSize(320, 240));
    // The window is larger than its screen, so it is held at the top left corner of the working
    // area. Centring would give a negative offset: (300 - 336) / 2 = -18.
    EXPECT_EQ(tiny.pos(), QPoint(0, 1440));
}

TEST_F(ScreenFitTest, OnTheLargeScreenTheLimitsAreItsLogicalSizeNotHalved) {
    QWidget window;
    window.resize(3000, 2000);
    // Moved before it is shown, so that the first fit already uses the second screen.
    window.move(1100, 50);
    window.show();
    Settle();
    ASSERT_EQ(window.screen(), QGuiApplication::screens()[1]);
    // This is 2540 by 1398. Dividing by the ratio first would give 1260 by 678.
    EXPECT_EQ(window.size(), QSize(2560 - 20, 1440 - 42));
    // Resized, so centred: the outer size is the size and the decoration.
    EXPECT_EQ(window.pos(), QPoint(1024 + (2560 - 2556) / 2, (1440 - 1436) / 2));
}

TEST_F(ScreenFitTest, MovingToAnotherScreenFitsAgainWithoutCentring) {
    QWidget window;
    window.resize(800, 1000);
    window.move(1200, 100);
    window.show();
    Settle();
    ASSERT_EQ(window.screen(), QGuiApplication::screens()[1]);
    // A height of 1000 is below the 1398 allowed on this screen, so nothing changes until the
    // move.
    EXPECT_EQ(window.size(), QSize(800, 1000));

    window.move(50, 80);
    Settle();
    ASSERT_EQ(window.screen(), QGuiApplication::primaryScreen());
    EXPECT_EQ(window.size(), QSize(800, 558));
    // Kept inside the working area, not centred (that would be x 104).
    EXPECT_EQ(window.pos(), QPoint(50, 600 - 596));

    // Nothing is given back when it returns to the large screen.
    window.move(1300, 100);
    Settle();
    EXPECT_EQ(window.size(), QSize(800, 558));
}

TEST_F(ScreenFitTest, AWindowPartlyOutsideIsMovedBackAndASmallOneStaysWhereItIs) {
    auto dialog = ContentDialog(300, 150);
    dialog->move(800, 520);  // its centre still on the small screen
    dialog->show();
    Settle();
    EXPECT_EQ(dialog->size(), QSize(300, 150));
    // The outer size is 316 by 188, so the nearest place fully inside the screen is (708, 412).
    EXPECT_EQ(dialog->pos(), QPoint(1024 - 316, 600 - 188));

    // A window that fits, in the middle of the screen, is not pushed to a
    // corner because its size follows its content.
    auto middle = ContentDialog(300, 150);
    middle->move(400, 200);
    middle->show();
    Settle();
    EXPECT_EQ(middle->pos(), QPoint(400, 200));
}

// A dialog that fits and was never placed takes the place it takes without
// fitting, over its owner; the fit made as it is shown is no place of its
// own, so it no longer opens in the corner of the screen.
TEST_F(ScreenFitTest, ADialogThatFitsOpensOverItsOwnerAsWithoutFitting) {
    QMainWindow owner;
    owner.setCentralWidget(Block(700, 500));
    owner.move(100, 20);
    owner.show();
    Settle();
    QPoint places[2];
    // The run without fitting comes first and gives the reference; the bool serves as the index, 0
    // for unfitted and 1 for fitted.
    for (bool fitted : {false, true}) {
        SCOPED_TRACE(fitted);
        ScreenFit::Disabled = !fitted;
        auto dialog = ContentDialog(300, 150);
        // The window flag keeps the dialog a window of its own despite the parent. The unique_ptr
        // deletes it at the end of each round, before the owner could.
        dialog->setParent(&owner, Qt::Dialog);
        dialog->show();
        Settle();
        places[fitted] = dialog->frameGeometry().center();
        // Two pixels of slack allow for rounding when odd and even sizes are centred on each
        // other.
        EXPECT_LE(std::abs(places[fitted].x() - owner.frameGeometry().center().x()), 2);
        EXPECT_LE(std::abs(places[fitted].y() - owner.frameGeometry().center().y()), 2);
    }
    EXPECT_EQ(places[1], places[0]);
}

TEST_F(ScreenFitTest, MaximizedMinimizedAndFullScreenWindowsAreLeftAloneUntilRestored) {
    for (Qt::WindowState state : {Qt::WindowMaximized, Qt::WindowMinimized, Qt::WindowFullScreen}) {
        QWidget window;
        // A minimum height of 700 is above the limit of 558, so this value alone tells whether the
        // window was fitted.
        window.setMinimumSize(300, 700);
        window.resize(600, 800);
        window.setWindowState(state);
        window.show();
        Settle();
        EXPECT_EQ(window.minimumHeight(), 700) << state;
        // A direct request has to respect the window state too, not only the fit made on showing.
        ScreenFit::Apply(&window, true);
        EXPECT_EQ(window.minimumHeight(), 700) << state;

        // Going back to the normal state must start the fit by itself; Apply is not called again.
        window.setWindowState(Qt::WindowNoState);
        Settle();
        EXPECT_EQ(window.minimumHeight(), 558) << state;
        EXPECT_LE(window.height(), 558) << state;
    }
}

TEST_F(ScreenFitTest, MenusPopUpsToolWindowsAndInnerWidgetsAreNotTouched) {
    QMenu menu;
    for (int i = 0; i < 60; ++i) menu.addAction(QStringLiteral("Item %1").arg(i));
    // Far above 558, so a fit would be visible as a lowered minimum.
    menu.setMinimumHeight(900);
    menu.popup(QPoint(100, 100));
    Settle();
    EXPECT_EQ(menu.minimumHeight(), 900);
    menu.hide();

    QWidget tool(nullptr, Qt::Tool);
    tool.setMinimumHeight(900);
    tool.show();
    Settle();
    EXPECT_EQ(tool.minimumHeight(), 900);

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* combo = new QComboBox(&window);
    for (int i = 0; i < 80; ++i) combo->addItem(QStringLiteral("Choice %1").arg(i));
    auto* inner = new QLabel("inner", &window);
    inner->setMinimumHeight(50);
    layout->addWidget(combo);
    layout->addWidget(inner);
    window.show();
    combo->showPopup();
    Settle();
    QWidget* popup = combo->view()->window();
    // The list opens in a window of its own; were it the main window, the search below would look
    // in the wrong place.
    ASSERT_NE(popup, &window);
    // The tests take a child object of this name as the trace that a widget was fitted.
    EXPECT_EQ(popup->findChildren<QObject*>(QStringLiteral("qvxScreenFitState")).size(), 0);
    EXPECT_EQ(inner->findChildren<QObject*>(QStringLiteral("qvxScreenFitState")).size(), 0);
    combo->hidePopup();
}

TEST_F(ScreenFitTest, SwitchedOffNothingIsChanged) {
    ScreenFit::Disabled = true;
    QWidget window;
    window.setMinimumSize(1100, 700);
    window.resize(1200, 900);
    window.move(300, 300);
    window.show();
    Settle();
    // The switch also covers direct calls, not just the fit made when a window is shown.
    ScreenFit::Apply(&window, true);
    EXPECT_EQ(window.minimumSize(), QSize(1100, 700));
    EXPECT_EQ(window.size(), QSize(1200, 900));
    EXPECT_EQ(window.pos(), QPoint(300, 300));
    EXPECT_TRUE(window.findChildren<QScrollArea*>().isEmpty());
}

TEST_F(ScreenFitTest, ScrollBodiesAreRecognised) {
    QWidget panel;
    EXPECT_FALSE(ScreenFit::HasBuiltInScrollBody(&panel));
    auto* holder = new QWidget(&panel);
    // A scroll area one level down may be just one part of the panel, so it does not count as the
    // panel's scroll body.
    new QScrollArea(holder);
    EXPECT_FALSE(ScreenFit::HasBuiltInScrollBody(&panel));  // only direct children count
    new QScrollArea(&panel);
    EXPECT_TRUE(ScreenFit::HasBuiltInScrollBody(&panel));
    EXPECT_FALSE(ScreenFit::HasBuiltInScrollBody(nullptr));

    QWidget window;
    EXPECT_FALSE(ScreenFit::HasBuiltInScroll(&window));
    // This is a mark set on the window, separate from the search through children above: the
    // window has no scroll area and still reports true.
    ScreenFit::SetHasBuiltInScroll(&window, true);
    EXPECT_TRUE(ScreenFit::HasBuiltInScroll(&window));
}

}  // namespace
}  // namespace Quorvantilexis::Ui
