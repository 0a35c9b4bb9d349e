// The modal window every dialog of the program is built on: a title
// header, a body that scrolls or fills, a footer with a left and a right
// group of buttons, the layout helpers for labelled fields, cards, warnings
// and browse rows, and Escape to close. A dialog returns its result by
// closing with it; closed any other way it has none.
#pragma once

#include "app/ui/answer_seam.h"

#include <QColor>
#include <QDialog>
#include <QString>

#include <any>
#include <functional>
#include <optional>

class QFrame;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace Quorvantilexis {

class DialogBase : public QDialog {
    Q_OBJECT
    // Read and changed by screen fitting: a dialog's height follows its
    // content until fitting (or the dialog) makes it manual, and it cannot
    // be resized until one of them allows it. Dialogs scroll by themselves,
    // so fitting never wraps them.
    Q_PROPERTY(bool sizeToContent READ SizeToContent WRITE SetSizeToContent)
    Q_PROPERTY(bool canResize READ CanResize WRITE SetCanResize)
    Q_PROPERTY(int minWidth READ MinWidth WRITE SetMinWidth)
    Q_PROPERTY(int minHeight READ MinHeight WRITE SetMinHeight)
    Q_PROPERTY(bool hasBuiltInScroll READ HasBuiltInScroll CONSTANT)

public:
    DialogBase(const QString& title, double width, QWidget* parent = nullptr);

    // Shows the dialog modally over owner (through the answering seam, as a
    // named dialog) and returns the result it closed with, or an empty value.
    std::any ShowDialog(QWidget* owner);

    const std::any& Result() const { return result_; }
    void CloseWith(std::any result);
    void CloseWithoutResult();

    // Whether Escape closes the dialog.
    virtual bool CanEscape() const { return true; }

    bool SizeToContent() const { return sizeToContent_; }
    void SetSizeToContent(bool on);
    bool CanResize() const { return canResize_; }
    void SetCanResize(bool on);
    int MinWidth() const { return minWidth_; }
    void SetMinWidth(int width);
    int MinHeight() const { return minHeight_; }
    void SetMinHeight(int height);
    bool HasBuiltInScroll() const { return true; }

    QWidget* RightGroup() const { return rightGroup_; }
    QWidget* LeftGroup() const { return leftGroup_; }
    // Absent until Compose or ComposeFill.
    QGridLayout* FooterGrid() const { return footerGrid_; }

protected:
    // Shows the dialog modally over owner through the answering seam.
    std::any Ask(QWidget* owner, Ui::Asked asked);

    QWidget* BuildHeader(const QString& title, const QString& subtitle);
    QFrame* BuildFooter();
    // The standard layout: header and body in a vertical scroll area.
    void Compose(const QString& title, const QString& subtitle, QWidget* body);
    // For a body that fills the window and scrolls by itself.
    void ComposeFill(const QString& title, const QString& subtitle, QWidget* body);
    // styleClass: "accent", "danger", "ghost" or empty. Buttons stand in
    // each group in the order they were added.
    QPushButton* AddButton(const QString& text, const QString& styleClass, std::function<void()> action,
                           bool left = false);

    QLabel* Label(const QString& text);
    QLabel* WrapText(const QString& text);
    QLabel* Hint(const QString& text);
    QWidget* Field(const QString& label, QWidget* control, const QString& hint = {});
    QFrame* Card(QWidget* child, std::optional<QColor> accent = std::nullopt);
    QFrame* Warning(const QString& text);
    // picker: asks for a path (none when cancelled); a non-empty one goes
    // into the box.
    QWidget* Browse(QLineEdit* box, std::function<std::optional<QString>()> picker);

    // Input the dialog cannot take: a one-button box over the dialog, which
    // stays open with the focus back on the field concerned (none: left).
    void Refuse(const QString& title, const QString& message, QWidget* focus = nullptr);
    // Refuse titled "Missing information".
    void Missing(const QString& message, QWidget* focus);

    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // The window's own close button and Alt+F4 come here.
    void reject() override;

private:
    void SetFooterColumns(bool leftStretches);
    void FitSize();

    std::any result_;
    QWidget* rightGroup_ = nullptr;
    QWidget* leftGroup_ = nullptr;
    QGridLayout* footerGrid_ = nullptr;
    bool sizeToContent_ = true;
    bool canResize_ = false;
    bool fitting_ = false;
    int minWidth_ = 0;
    int minHeight_ = 160;
};

}  // namespace Quorvantilexis
