// Sizes that follow the window's size, and the file list's columns that
// follow its panel's width.
#include "main_window.h"

#include "app/ui/elided_label.h"
#include "app/ui/flow_layout.h"
#include "file_row_delegate.h"
#include "label_box.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QVBoxLayout>

namespace Quorvantilexis {

namespace {

// Turns the window's size into fixed pixel sizes, and the file list panel's width into column
// widths, then puts both on the widgets. Free functions compute plain value structs from the
// numbers alone, and the MainWindow methods apply them. Window width and height are judged
// separately, each against one limit. The columns follow two stored flags, compactRows_ and
// hideDateColumn_: UpdateFileListColumns changes them when the panel crosses a limit, and
// ApplyFileColumns and FileColumnSpec derive the same widths from them.
constexpr double kNarrowBelow = 960;
constexpr double kShortBelow = 640;
// These two are compared with the panel's width, not the window's. The date limit is the lower
// one, so a width that hides the date also asks for compact rows.
constexpr double kNoDateBelow = 330;
constexpr double kCompactBelow = 460;

// A side button's height, padding and bottom margin. Qt's widgets have no
// outer margin: the margin is the style sheet's, inside the fixed height,
// and the content keeps clear of it.
void StyleSideButton(QPushButton* button, const ResponsiveValues& v) {
    const QMargins p = v.sideButtonPadding;
    button->setStyleSheet(
        QStringLiteral("QPushButton { padding: 0px; margin: 0px 0px %1px 0px; }").arg(v.sideButtonBottomMargin));
    // The fixed height has to include the margin, or the margin would eat into the visible button:
    // 34 + 4 gives a 38 pixel widget with 34 pixels of button.
    button->setFixedHeight(v.sideButtonHeight + v.sideButtonBottomMargin);
    if (QLayout* content = button->layout())
        content->setContentsMargins(p.left(), 0, p.right(), v.sideButtonBottomMargin);
}

}  // namespace

// Each group of values hangs on one flag, so the two combine freely. A window of 900 x 700 is
// narrow but not short: it gets the 192 pixel sidebar together with the 34 pixel side buttons. The
// limits themselves belong to the roomier side, so a width of exactly 960 is not narrow.
ResponsiveValues ResponsiveValuesFor(double width, double height) {
    ResponsiveValues v;
    v.narrow = width < kNarrowBelow;
    v.shortHeight = height < kShortBelow;
    if (v.narrow) {
        v.sidebarWidth = 192;
        v.sidebarPadding = QMargins(8, 10, 8, 10);
        v.sideButtonPadding = QMargins(8, 0, 8, 0);
        v.headerPadding = QMargins(12, 8, 12, 8);
        v.labelBoxWidth = 175;
        v.infoTextRightMargin = 12;
        v.contentMargin = QMargins(12, 8, 12, 6);
        v.toolbarSpacing = 3;
        v.toolButtonWidth = 32;
        v.toolButtonHeight = 30;
        v.treeColumnWidth = 152;
        v.logPadding = QMargins(12, 6, 12, 8);
    } else {
        v.sidebarWidth = 250;
        v.sidebarPadding = QMargins(12, 14, 12, 12);
        v.sideButtonPadding = QMargins(11, 0, 11, 0);
        v.headerPadding = QMargins(18, 12, 18, 10);
        v.labelBoxWidth = 230;
        v.infoTextRightMargin = 18;
        v.contentMargin = QMargins(18, 12, 18, 10);
        v.toolbarSpacing = 4;
        v.toolButtonWidth = 36;
        v.toolButtonHeight = 34;
        v.treeColumnWidth = 250;
        v.logPadding = QMargins(18, 8, 18, 12);
    }
    if (v.shortHeight) {
        v.sideButtonHeight = 30;
        v.sideButtonBottomMargin = 2;
        v.sectionMargin = QMargins(6, 7, 0, 3);
        v.headerSpacing = 5;
        v.labelBoxHeight = 28;
        v.pathBarBottomMargin = 6;
        v.logHeaderBottomMargin = 4;
        v.logBoxHeight = 54;
    } else {
        v.sideButtonHeight = 34;
        v.sideButtonBottomMargin = 4;
        v.sectionMargin = QMargins(6, 12, 0, 6);
        v.headerSpacing = 8;
        v.labelBoxHeight = 32;
        v.pathBarBottomMargin = 8;
        v.logHeaderBottomMargin = 6;
        v.logBoxHeight = 92;
    }
    return v;
}

// hideDate is tested first and decides the widths alone; compactRows then only travels along in
// the result for the rows.
FileColumns FileColumnsOf(bool compactRows, bool hideDate) {
    FileColumns c;
    c.compactRows = compactRows;
    c.hideDate = hideDate;
    if (hideDate) {
        c.sizeWidth = 78;
        c.dateWidth = 0;
    } else if (compactRows) {
        c.sizeWidth = 78;
        c.dateWidth = 108;
    } else {
        c.sizeWidth = 110;
        c.dateWidth = 140;
    }
    return c;
}

// A panel of 400 gives compact rows with sizes 78 and 108, one of 300 gives 78 and 0, and one of
// exactly 460 gives 110 and 140.
FileColumns FileColumnsFor(double panelWidth) {
    return FileColumnsOf(panelWidth < kCompactBelow, panelWidth < kNoDateBelow);
}

QString FileColumnSpecOf(const FileColumns& columns) {
    return QStringLiteral("*,%1,%2").arg(columns.sizeWidth).arg(columns.dateWidth);
}

QString MainWindow::FileColumnSpec() const { return FileColumnSpecOf(FileColumnsOf(compactRows_, hideDateColumn_)); }

void MainWindow::ApplyResponsiveLayout(double width, double height) {
    // The negated comparisons also turn away NaN, which "width <= 0" would let through. A null
    // sidebarBorder_ stands for a window whose widgets are not built yet; headerBorder_, logBox_
    // and others are used below without a test of their own, so they must exist once it does.
    if (!sidebarBorder_ || !(width > 0) || !(height > 0)) return;
    const ResponsiveValues v = ResponsiveValuesFor(width, height);

    sidebarBorder_->setFixedWidth(v.sidebarWidth);
    if (QLayout* layout = sidebarBorder_->layout()) layout->setContentsMargins(v.sidebarPadding);
    for (QPushButton* button : sideButtons_) StyleSideButton(button, v);
    for (QLabel* heading : sectionHeaders_) heading->setContentsMargins(v.sectionMargin);

    if (QLayout* layout = headerBorder_->layout()) layout->setContentsMargins(v.headerPadding);
    headerStack_->setSpacing(v.headerSpacing);
    volumeLabelBox_->setFixedSize(v.labelBoxWidth, v.labelBoxHeight);

    // Both rows leave the grid before either is placed again, because their cells and spans differ
    // between the two arrangements. Removing a widget from a layout neither deletes it nor changes
    // its parent.
    if (labelRow_ && informationRow_) {
        headerGrid_->removeWidget(labelRow_);
        headerGrid_->removeWidget(informationRow_);
        if (v.narrow) {
            // The information wraps below the label.
            headerGrid_->addWidget(labelRow_, 0, 0, 1, 2, Qt::AlignLeft | Qt::AlignVCenter);
            headerGrid_->addWidget(informationRow_, 1, 0, 1, 2, Qt::AlignVCenter);
            informationRow_->setContentsMargins(0, 4, 0, 0);
        } else {
            headerGrid_->addWidget(labelRow_, 0, 0, 1, 1, Qt::AlignLeft | Qt::AlignVCenter);
            headerGrid_->addWidget(informationRow_, 0, 1, 1, 1, Qt::AlignVCenter);
            informationRow_->setContentsMargins(16, 0, 0, 0);
        }
    }
    if (informationLayout_) informationLayout_->SetItemMargins(QMargins(0, 0, v.infoTextRightMargin, 0));

    if (QLayout* layout = contentDock_->layout()) layout->setContentsMargins(v.contentMargin);
    if (QLayout* layout = pathBar_->layout()) layout->setContentsMargins(0, 0, 0, v.pathBarBottomMargin);
    toolbarLayout_->setSpacing(v.toolbarSpacing);
    for (QPushButton* button : toolButtons_) button->setFixedSize(v.toolButtonWidth, v.toolButtonHeight);

    if (QLayout* layout = logBorder_->layout()) layout->setContentsMargins(v.logPadding);
    if (QLayout* layout = logHeader_->layout()) layout->setContentsMargins(0, 0, 0, v.logHeaderBottomMargin);
    logBox_->setFixedHeight(v.logBoxHeight);

    // Set once after each build and again only when the window crosses
    // between narrow and wide: a width dragged with the splitter stays.
    if (!treeColumnSet_ || treeColumnNarrow_ != v.narrow) {
        // Until the splitter has a width of its own, the window's width stands in for it. With a
        // total of 1200, a tree column of 250 and a handle of 5, the right pane gets 945. The
        // lower bound of 1 matters because the splitter treats a size of 0 as a hidden pane.
        const int total = splitGrid_->width() > 0 ? splitGrid_->width() : static_cast<int>(width);
        splitGrid_->setSizes({v.treeColumnWidth, std::max(1, total - v.treeColumnWidth - splitGrid_->handleWidth())});
        treeColumnSet_ = true;
        treeColumnNarrow_ = v.narrow;
    }
}

// Compares the flags rather than the widths, so dragging the panel from 400 to 450 does no work,
// while going from 450 to 470 lays the rows out again.
void MainWindow::UpdateFileListColumns(double width) {
    if (!(width > 0) || !columnHeaderGrid_) return;
    const FileColumns wanted = FileColumnsFor(width);
    if (wanted.compactRows == compactRows_ && wanted.hideDate == hideDateColumn_) return;
    compactRows_ = wanted.compactRows;
    hideDateColumn_ = wanted.hideDate;
    ApplyFileColumns();
}

void MainWindow::ApplyFileColumns() {
    const FileColumns columns = FileColumnsOf(compactRows_, hideDateColumn_);
    if (sizeColumnHeader_) sizeColumnHeader_->setFixedWidth(columns.sizeWidth);
    if (dateColumnHeader_) {
        dateColumnHeader_->setFixedWidth(columns.dateWidth);
        dateColumnHeader_->setVisible(!columns.hideDate);
    }
    // The delegate must know the new columns before doItemsLayout below, which lays the rows out
    // through it.
    rowDelegate_->SetColumns(columns);
    if (!fileList_) return;
    // The rows are painted again in the new columns; the model, and with it
    // the selection and the rows in view, stay as they were.
    const QModelIndex top = fileList_->indexAt(QPoint(1, 1));
    fileList_->doItemsLayout();
    if (top.isValid()) fileList_->scrollTo(top, QAbstractItemView::PositionAtTop);
    fileList_->viewport()->update();
}

}  // namespace Quorvantilexis
