/*
 * Shows a long text in a scrolling, resizable window and copies it on request. The text is held
 * twice: view_ displays it, and text_ keeps the string as it was given for Copy.
 */
#include "text_view_dialog.h"

#include "app/ui/font_px.h"
#include "app/ui/language.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>

namespace Quorvantilexis {

TextViewDialog::TextViewDialog(const QString& title, const QString& text)
    : DialogBase(title, 740), text_(text), view_(new QPlainTextEdit) {
    SetMinWidth(400);
    SetMinHeight(280);
    SetSizeToContent(false);
    SetCanResize(true);
    resize(width(), 480);

    view_->setReadOnly(true);
    // Without wrapping, the columns of a report stay aligned and long lines scroll sideways.
    view_->setLineWrapMode(QPlainTextEdit::NoWrap);
    view_->setPlainText(text);
    // Qt tries the families in order, and the style hint asks for another monospace font when none
    // of them is installed.
    QFont font;
    font.setFamilies({QStringLiteral("Consolas"), QStringLiteral("Cascadia Mono"), QStringLiteral("Courier New"),
                      QStringLiteral("DejaVu Sans Mono")});
    font.setStyleHint(QFont::Monospace);
    Ui::SetFontPx(font, 12.5);
    view_->setFont(font);
    ComposeFill(title, {}, view_);

    copy_ = AddButton(L::T("Copy", "Sao chép"), {}, [this] { Copy(); }, true);
    AddButton(L::T("Close", "Đóng"), QStringLiteral("accent"), [this] { CloseWithoutResult(); });
}

void TextViewDialog::Copy() {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        // The copy is taken from text_, so it is the full text whatever is selected in the view.
        clipboard->setText(text_);
        copy_->setText(L::T("Copied!", "Đã sao chép!"));
    }
}

}  // namespace Quorvantilexis
