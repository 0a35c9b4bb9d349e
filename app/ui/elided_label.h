// One line of plain text that ends in "..." where it does not fit; its width
// is what the layout gives it, never what the text would need.
#pragma once

#include <QLabel>
#include <QString>

namespace Quorvantilexis::Ui {

class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);

    void SetFullText(const QString& text);
    const QString& FullText() const { return full_; }

    // The whole text's width, though any width will do.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Elide();
    QString full_;
};

}  // namespace Quorvantilexis::Ui
