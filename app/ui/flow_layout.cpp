/*
 * Lays items out left to right and opens a new row when the next item would pass the available
 * width. Arrange does this both for heightForWidth, which only measures, and for setGeometry,
 * which also places the items, so height and placement follow the same rules. Items that report
 * themselves empty take no room. The layout owns its items until takeAt hands one back; the
 * destructor deletes the rest.
 */
#include "flow_layout.h"

#include <QWidget>

#include <algorithm>

namespace Quorvantilexis::Ui {

FlowLayout::FlowLayout(Qt::Alignment rowAlignment, QMargins itemMargins, QWidget* parent)
    : QLayout(parent), rowAlignment_(rowAlignment), itemMargins_(itemMargins) {
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
}

FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::SetItemMargins(QMargins itemMargins) {
    if (itemMargins == itemMargins_) return;
    itemMargins_ = itemMargins;
    invalidate();
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

int FlowLayout::count() const { return static_cast<int>(items_.size()); }

QLayoutItem* FlowLayout::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

Qt::Orientations FlowLayout::expandingDirections() const { return {}; }

bool FlowLayout::hasHeightForWidth() const { return true; }

int FlowLayout::heightForWidth(int width) const { return Arrange(QRect(0, 0, width, 0), false); }

// Items can wrap until each has its own row, so the largest single item decides: minimum widths of
// 40 and 70 give 70, not 110.
QSize FlowLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        size = size.expandedTo(item->minimumSize().grownBy(itemMargins_));
    }
    const QMargins m = contentsMargins();
    return size.grownBy(m);
}

QSize FlowLayout::sizeHint() const {
    // Everything on one row.
    int width = 0, height = 0;
    for (const QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        const QSize hint = item->sizeHint().grownBy(itemMargins_);
        width += hint.width();
        height = std::max(height, hint.height());
    }
    return QSize(width, height).grownBy(contentsMargins());
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    Arrange(rect, true);
}

// Returns the height the items need within the rectangle's width.
int FlowLayout::Arrange(const QRect& rect, bool place) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    struct Row {
        int first = 0, end = 0, width = 0, height = 0;
    };
    QList<Row> rows;
    Row row;
    for (int i = 0; i < items_.size(); ++i) {
        if (items_[i]->isEmpty()) {
            if (row.end == i) row.end = i + 1;
            continue;
        }
        const QSize size = items_[i]->sizeHint().grownBy(itemMargins_);
        // Testing row.width first keeps an item wider than the area from leaving an empty row
        // before it. In a width of 100, items of 60, 30 and 40 break after the second: 90 fits,
        // 130 does not.
        if (row.width > 0 && row.width + size.width() > area.width()) {
            rows.append(row);
            row = Row{i, i, 0, 0};
        }
        row.end = i + 1;
        row.width += size.width();
        row.height = std::max(row.height, size.height());
    }
    if (row.width > 0) rows.append(row);

    int y = area.top();
    for (const Row& r : rows) {
        int x = area.left();
        // A row of 70 in a width of 100 starts 30 further right; one that is too wide starts at
        // the left edge.
        if (rowAlignment_ & Qt::AlignRight) x = area.left() + std::max(0, area.width() - r.width);
        for (int i = r.first; i < r.end; ++i) {
            QLayoutItem* item = items_[i];
            if (item->isEmpty()) continue;
            const QSize size = item->sizeHint();
            if (place) {
                // Only the placed width is capped to the area less the item's side margins; the
                // row keeps the full hint.
                const int width = std::min(size.width(), std::max(0, area.width() - itemMargins_.left() - itemMargins_.right()));
                item->setGeometry(QRect(x + itemMargins_.left(), y + itemMargins_.top(), width, size.height()));
            }
            x += size.width() + itemMargins_.left() + itemMargins_.right();
        }
        y += r.height;
    }
    // The contents margins were taken off to get the area, so the total height adds them back.
    return y - area.top() + contentsMargins().top() + contentsMargins().bottom();
}

}  // namespace Quorvantilexis::Ui
