// Sizes that follow the window's size, and the file list's columns that
// follow its panel's width: the tables, and what the window does with them.
#include "app/main_window.h"

#include "app/file_list_model.h"
#include "app/label_box.h"
#include "tests/support/app/main_window_fixture.h"
#include "tests/support/app/scripted_answers.h"
#include "tests/support/peer_tools.h"

#include <QLabel>
#include <QLayout>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>

#include <gtest/gtest.h>

namespace {

using namespace Quorvantilexis;
using qvx::test::MainWindowTest;
using qvx::test::ScriptedAnswers;

class MainWindowLayout : public MainWindowTest {
protected:
    // The tree is the first pane of the splitter, so its width is the first of the sizes.
    int TreeWidth() { return Window().SplitGrid()->sizes().front(); }
};

TEST(ResponsiveValues, WindowSizesToTheirClasses) {
    const struct {
        double width, height;
        bool narrow, shortHeight;
        // The rows fill these by position, so a new value has to go in at the same place here and
        // in all five of them.
        int sidebar, labelBox, labelHeight, tree, toolWidth, sideButton, logBox, infoMargin, headerSpacing;
    } cases[] = {
        {1200, 780, false, false, 250, 230, 32, 250, 36, 34, 92, 18, 8},
        {960, 640, false, false, 250, 230, 32, 250, 36, 34, 92, 18, 8},
        {959.5, 640, true, false, 192, 175, 32, 152, 32, 34, 92, 12, 8},
        {960, 639.5, false, true, 250, 230, 28, 250, 36, 30, 54, 18, 5},
        {900, 600, true, true, 192, 175, 28, 152, 32, 30, 54, 12, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        const ResponsiveValues v = ResponsiveValuesFor(c.width, c.height);
        EXPECT_EQ(v.narrow, c.narrow);
        EXPECT_EQ(v.shortHeight, c.shortHeight);
        EXPECT_EQ(v.sidebarWidth, c.sidebar);
        EXPECT_EQ(v.labelBoxWidth, c.labelBox);
        EXPECT_EQ(v.labelBoxHeight, c.labelHeight);
        EXPECT_EQ(v.treeColumnWidth, c.tree);
        EXPECT_EQ(v.toolButtonWidth, c.toolWidth);
        EXPECT_EQ(v.sideButtonHeight, c.sideButton);
        EXPECT_EQ(v.logBoxHeight, c.logBox);
        EXPECT_EQ(v.infoTextRightMargin, c.infoMargin);
        EXPECT_EQ(v.headerSpacing, c.headerSpacing);
        // The margins have no columns of their own because they follow from the flags: the first
        // two from the width, the section margin from the height. QMargins takes left, top, right,
        // bottom.
        EXPECT_EQ(v.sidebarPadding, c.narrow ? QMargins(8, 10, 8, 10) : QMargins(12, 14, 12, 12));
        EXPECT_EQ(v.contentMargin, c.narrow ? QMargins(12, 8, 12, 6) : QMargins(18, 12, 18, 10));
        EXPECT_EQ(v.sectionMargin, c.shortHeight ? QMargins(6, 7, 0, 3) : QMargins(6, 12, 0, 6));
    }
}

// The limits are 330 and 460. Below 330 the date column has width 0, from 330 it is back at 108,
// and from 460 the wide columns apply. The 329.9 row shows that widths are not rounded up.
TEST(FileColumns, PanelWidthsToColumnSets) {
    const struct {
        double width;
        bool compact, hideDate;
        const char* spec;
    } cases[] = {
        {100, true, true, "*,78,0"},       {329, true, true, "*,78,0"},    {329.9, true, true, "*,78,0"},
        {330, true, false, "*,78,108"},    {459, true, false, "*,78,108"}, {460, false, false, "*,110,140"},
        {2000, false, false, "*,110,140"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        const FileColumns columns = FileColumnsFor(c.width);
        EXPECT_EQ(columns.compactRows, c.compact);
        EXPECT_EQ(columns.hideDate, c.hideDate);
        // The spec is made from the two flags alone, so equal flags always give the same text,
        // whatever the width was.
        EXPECT_EQ(FileColumnSpecOf(columns), c.spec);
    }
}

// Follows one window through four sizes; each block starts from the splitter position and class
// that the one before it left.
TEST_F(MainWindowLayout, ResizingMovesTheInformationAndKeepsADraggedTreeWidthWithinAClass) {
    ScriptedAnswers answers;
    MainWindow& w = Window();
    // The window opens in the large class, so these are the wide values from the table.
    EXPECT_EQ(w.SidebarBorder()->width(), 250);
    EXPECT_EQ(w.VolumeLabelBox()->width(), 230);
    EXPECT_EQ(TreeWidth(), 250);
    // Beside means that the row begins above the label's lower edge and, by the next check, to the
    // right of its right edge. After the window shrinks, it must begin below that edge.
    EXPECT_LT(w.InformationRow()->y(), w.LabelRow()->geometry().bottom()) << "beside the label";
    EXPECT_GT(w.InformationRow()->x(), w.LabelRow()->geometry().right());

    w.resize(900, 600);
    // Lets the resize and layout events run; the geometry read before that could still be the old
    // one.
    Settle(30);
    EXPECT_EQ(w.SidebarBorder()->width(), 192);
    // One value from each class: 175 because the window is narrow, 28 because it is short.
    EXPECT_EQ(w.VolumeLabelBox()->size(), QSize(175, 28));
    EXPECT_EQ(w.LogBox()->height(), 54);
    EXPECT_EQ(w.ToolButtons()[0]->size(), QSize(32, 30));
    // The button ends up two pixels higher than the sideButtonHeight of 30 in the table.
    EXPECT_EQ(w.SideButtons()[0]->height(), 30 + 2);
    EXPECT_EQ(TreeWidth(), 152);
    EXPECT_GT(w.InformationRow()->y(), w.LabelRow()->geometry().bottom()) << "below the label";

    // A width dragged with the splitter stays while the class stays...
    const int total = w.SplitGrid()->sizes()[0] + w.SplitGrid()->sizes()[1];
    // The two sizes add up to the old total, so the splitter can take them as they are and need
    // not scale them.
    w.SplitGrid()->setSizes({200, total - 200});
    // 940 x 620 is still below 960 and 640. The class doesn't change, and the width of 200 must
    // not be set back to 152.
    w.resize(940, 620);
    Settle(30);
    EXPECT_EQ(TreeWidth(), 200);
    // ...and is set again when the window turns wide.
    w.resize(1100, 700);
    Settle(30);
    EXPECT_EQ(TreeWidth(), 250);
    EXPECT_EQ(w.SidebarBorder()->width(), 250);

    // A size of nothing (a minimised window) changes nothing.
    w.ApplyResponsiveLayout(0, 700);
    // Each call has one side of zero. Taken at face value, 800 would be narrow and the sidebar
    // would shrink to 192.
    w.ApplyResponsiveLayout(800, 0);
    EXPECT_EQ(w.SidebarBorder()->width(), 250);
}

// Crossing a column threshold repaints the rows in the new columns without
// replacing them: selection and scroll position stay.
TEST_F(MainWindowLayout, AColumnSwitchKeepsRowsSelectionAndScroll) {
    QVX_REQUIRE_TOOL("xorriso");
    ScriptedAnswers answers;
    std::vector<qvx::test::TreeItem> items;
    // The names run from file1000 to file1119. All have four digits, so sorting by name keeps the
    // order of the numbers.
    for (int i = 0; i < 120; ++i) items.push_back({"file" + std::to_string(1000 + i), 10});
    Open(MakeImage("cols", items));
    MainWindow& w = Window();
    EXPECT_EQ(w.FileColumnSpec(), "*,110,140");
    // Row 60 is scrolled to the top and row 61 selected, so the position and the selection can be
    // checked apart from each other.
    w.FileList()->scrollTo(w.ListModel().index(60), QAbstractItemView::PositionAtTop);
    w.FileList()->selectionModel()->select(w.ListModel().index(61), QItemSelectionModel::Select);
    const int resets = w.FileListResets();
    // The row under a point just inside the corner is the topmost visible one; it stands for the
    // scroll position in the checks below.
    const int top = w.FileList()->indexAt(QPoint(1, 1)).row();

    const struct {
        double width;
        const char* spec;
        bool dateShown;
    } steps[] = {{329, "*,78,0", false}, {330, "*,78,108", true}, {459, "*,78,108", true}, {460, "*,110,140", true}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.width);
        // Passes the width in directly instead of resizing the window, so that the exact limits
        // can be tried: 329 and 330, then 459 and 460.
        w.UpdateFileListColumns(step.width);
        Settle();
        EXPECT_EQ(w.FileColumnSpec(), step.spec);
        EXPECT_EQ(w.DateColumnHeader()->isVisibleTo(&w), step.dateShown);
        EXPECT_EQ(w.FileListResets(), resets) << "the rows are not listed again";
        // Fatal, as the next line reads the first selected entry.
        ASSERT_EQ(w.Selected().size(), 1u);
        EXPECT_EQ(w.Selected()[0].Id, w.ListModel().At(61)->Id);
        EXPECT_EQ(w.FileList()->indexAt(QPoint(1, 1)).row(), top);
    }
    // A width of zero, as before the panel has been laid out, is ignored: the columns of the last
    // step stay, where a real width below 330 would have hidden the date.
    w.UpdateFileListColumns(0);
    EXPECT_EQ(w.FileColumnSpec(), "*,110,140");
}

// The window is resized only once. It is the splitter that makes the panel narrow, so the columns
// have to follow the panel and not the window.
TEST_F(MainWindowLayout, ThePanelsOwnWidthDecidesTheColumns) {
    ScriptedAnswers answers;
    MainWindow& w = Window();
    w.resize(700, 500);
    Settle(30);
    const int total = w.SplitGrid()->sizes()[0] + w.SplitGrid()->sizes()[1];
    // Leaves 300 for the file list, below the limit of 330 for the date column, and gives the rest
    // to the tree.
    w.SplitGrid()->setSizes({total - 300, 300});
    Settle(30);
    // Checks that the splitter really left the panel that narrow, since the three checks below
    // only mean something if it did.
    EXPECT_LT(w.FileListPanel()->width(), 330);
    EXPECT_TRUE(w.HideDateColumn());
    EXPECT_TRUE(w.CompactRows());
    EXPECT_FALSE(w.DateColumnHeader()->isVisibleTo(&w));
}

}  // namespace
