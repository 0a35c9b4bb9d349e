// A wrapped, read-only text the user can select and copy, with a fixed line
// height, sized to its text like a label. Always plain text.
#pragma once

#include <QTextEdit>

namespace Quorvantilexis {

class SelectableText : public QTextEdit {
public:
    SelectableText(const QString& text, double lineHeightPx, QWidget* parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
};

}  // namespace Quorvantilexis
