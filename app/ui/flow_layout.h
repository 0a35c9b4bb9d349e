// A row of widgets that wraps onto further rows when it runs out of width,
// each row aligned left or right; a fixed margin around every item stands
// in for per-widget outer margins, which Qt's widgets do not have.
#pragma once

#include <QLayout>
#include <QList>
#include <QMargins>

namespace Quorvantilexis::Ui {

class FlowLayout : public QLayout {
public:
    // Items are placed in the order they were added, left to right.
    FlowLayout(Qt::Alignment rowAlignment, QMargins itemMargins, QWidget* parent = nullptr);
    ~FlowLayout() override;

    // The margin kept around every item from now on.
    void SetItemMargins(QMargins itemMargins);
    QMargins ItemMargins() const { return itemMargins_; }

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    int Arrange(const QRect& rect, bool place) const;

    QList<QLayoutItem*> items_;
    Qt::Alignment rowAlignment_;
    QMargins itemMargins_;
};

}  // namespace Quorvantilexis::Ui
