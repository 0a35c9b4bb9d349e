// The wrapping rows of the dialog footers.
#include "app/ui/flow_layout.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

namespace {

using Quorvantilexis::Ui::FlowLayout;

// Lays three fixed-size widgets out in containers of several widths and compares the reported
// height and each position with worked values. A Row is one such case: heightForWidth is asked
// first, then setGeometry places the items without the container being shown. The second test
// checks that a hidden item counts neither in the size hint nor in the placing.
struct Row {
    int width;           // the container's width
    Qt::Alignment align;
    std::vector<QPoint> at;  // where the three 100x30 items land
    int height;
};

TEST(FlowLayout, ItemsWrapAndAlignPerRow) {
    // Items of 100x30 with a margin of (8, 3, 0, 3): each takes 108x36.
    const Row rows[] = {
        {400, Qt::AlignRight, {{84, 3}, {192, 3}, {300, 3}}, 36},
        {400, Qt::AlignLeft, {{8, 3}, {116, 3}, {224, 3}}, 36},
        {324, Qt::AlignRight, {{8, 3}, {116, 3}, {224, 3}}, 36},
        {250, Qt::AlignRight, {{42, 3}, {150, 3}, {150, 39}}, 72},
        {100, Qt::AlignLeft, {{8, 3}, {8, 39}, {8, 75}}, 108},
    };
    // At 250 two items fit (216), leaving 34: they land at 34 + 8 = 42 and 150. The third stands
    // alone at 250 - 108 + 8 = 150, one row of 36 lower. 324 is exactly 3 * 108 and still fits one
    // row, while 100 is too narrow for even one item, yet each gets a row.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.width);
        QWidget container;
        auto* layout = new FlowLayout(row.align, QMargins(8, 3, 0, 3), &container);
        std::vector<QWidget*> items;
        for (int i = 0; i < 3; ++i) {
            auto* item = new QWidget(&container);
            item->setFixedSize(100, 30);
            layout->addWidget(item);
            items.push_back(item);
        }
        EXPECT_EQ(layout->heightForWidth(row.width), row.height);
        layout->setGeometry(QRect(0, 0, row.width, row.height));
        for (int i = 0; i < 3; ++i) EXPECT_EQ(items[i]->pos(), row.at[i]) << "item " << i;
    }
}

TEST(FlowLayout, HiddenItemsTakeNoRoom) {
    QWidget container;
    auto* layout = new FlowLayout(Qt::AlignRight, QMargins(8, 3, 0, 3), &container);
    auto* hidden = new QWidget(&container);
    auto* shown = new QWidget(&container);
    hidden->setFixedSize(100, 30);
    shown->setFixedSize(100, 30);
    layout->addWidget(hidden);
    layout->addWidget(shown);
    hidden->hide();
    EXPECT_EQ(layout->sizeHint(), QSize(108, 36));
    layout->setGeometry(QRect(0, 0, 200, 36));
    // The one visible item takes 108 of the 200, so its space begins at 92 and the left margin of
    // 8 puts the widget at 100.
    EXPECT_EQ(shown->pos(), QPoint(100, 3));
}

}  // namespace
