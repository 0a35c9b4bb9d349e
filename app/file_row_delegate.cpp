/*
 * Draws a file row by hand over the background that the style paints. It takes the entry straight
 * from the FileListModel by row instead of asking for data roles, splits the row from the right
 * into date, size and name, and fills the cells with texts from the static helpers. The column
 * settings decide the widths, whether there is a date, and the row height.
 */
#include "file_row_delegate.h"

#include "app/icons.h"
#include "app/theme.h"
#include "app/ui/fmt.h"
#include "app/ui/font_px.h"
#include "app/ui/language.h"
#include "file_list_model.h"

#include <QApplication>
#include <QPainter>

namespace Quorvantilexis {

namespace {

constexpr int kRowHeight = 30;
constexpr int kCompactRowHeight = 28;
constexpr int kSidePadding = 12;  // as the column headers' margins
constexpr int kIconSize = 16;
constexpr int kNameLeft = 8;
constexpr int kNameRight = 4;

}  // namespace

FileRowDelegate::FileRowDelegate(QObject* parent)
    : QStyledItemDelegate(parent),
      folderIcon_(AppTheme::IconImage(QString::fromLatin1(Icons::Folder), kIconSize, AppTheme::WarningColor)),
      addedFileIcon_(AppTheme::IconImage(QString::fromLatin1(Icons::File), kIconSize, AppTheme::SuccessColor)),
      fileIcon_(AppTheme::IconImage(QString::fromLatin1(Icons::File), kIconSize, AppTheme::AccentColor)) {}

QString FileRowDelegate::SizeText(const Entry& entry) {
    if (entry.IsFolder)
        return QString::number(entry.Children) + QStringLiteral(" ") +
               L::T(QStringLiteral("items"), QStringLiteral("mục"));
    return Ui::Fmt::Size(entry.Size);
}

QString FileRowDelegate::DateText(const Entry& entry) { return Ui::Fmt::Date(entry.Time); }

// Makes the same choice as paint does among its three prepared icons; a change to one belongs in
// the other too.
QColor FileRowDelegate::IconColour(const Entry& entry) {
    if (entry.IsFolder) return AppTheme::WarningColor;
    return entry.Origin == 1 ? AppTheme::SuccessColor : AppTheme::AccentColor;
}

double FileRowDelegate::NameOpacity(const Entry& entry) { return entry.Hidden ? 0.6 : 1.0; }

// SetColumns sends no signal, so a view learns of a new row height only when it asks again.
QSize FileRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return QSize(0, columns_.compactRows ? kCompactRowHeight : kRowHeight);
}

void FileRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // With another kind of model the cast gives null and the row stays unpainted, background
    // included.
    const auto* model = qobject_cast<const FileListModel*>(index.model());
    const Entry* entry = model ? model->At(index.row()) : nullptr;
    if (!entry) return;

    // The row's background (hover, selection) as the style sheet draws it.
    QStyleOptionViewItem panel = option;
    // This fills in the model's text too; text and icon are cleared because both are drawn by hand
    // below.
    initStyleOption(&panel, index);
    panel.text.clear();
    panel.icon = QIcon();
    const QWidget* view = option.widget;
    QStyle* style = view ? view->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &panel, painter, view);

    painter->save();
    const QRect row = option.rect.adjusted(kSidePadding, 0, -kSidePadding, 0);
    // At width 0 the date cell starts just past the row's end, so the size column moves to the
    // edge.
    const int dateWidth = columns_.hideDate ? 0 : columns_.dateWidth;
    // QRect::right() is the last pixel inside, hence the +1. In an option rectangle of 0 to 399,
    // with a date of 100 and a size of 80, the date covers 288 to 387, the size 208 to 287, the
    // icon 12 to 27 and the name 36 to 203.
    const QRect date(row.right() - dateWidth + 1, row.top(), dateWidth, row.height());
    const QRect size(date.left() - columns_.sizeWidth, row.top(), columns_.sizeWidth, row.height());
    const QRect icon(row.left(), row.top() + (row.height() - kIconSize) / 2, kIconSize, kIconSize);
    const QRect name(icon.right() + 1 + kNameLeft, row.top(), size.left() - kNameRight - icon.right() - 1 - kNameLeft,
                     row.height());

    const QIcon& image = entry->IsFolder ? folderIcon_ : entry->Origin == 1 ? addedFileIcon_ : fileIcon_;
    image.paint(painter, icon);

    QFont nameFont = option.font;
    Ui::SetFontPx(nameFont, 12.5);
    painter->setFont(nameFont);
    painter->setPen(AppTheme::Resource(QStringLiteral("Text")));
    painter->setOpacity(NameOpacity(*entry));
    const QFontMetrics nameMetrics(nameFont);
    // In a narrow panel the name's width can fall below zero, so the width given for eliding stops
    // at 0.
    painter->drawText(name, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      nameMetrics.elidedText(entry->Name, Qt::ElideRight, std::max(0, name.width())));
    // Only the name is dimmed; the size and date of a hidden entry keep full strength.
    painter->setOpacity(1.0);

    QFont detailFont = option.font;
    Ui::SetFontPx(detailFont, columns_.compactRows ? 11.5 : 12);
    painter->setFont(detailFont);
    painter->setPen(AppTheme::Resource(QStringLiteral("SubText")));
    const QFontMetrics detailMetrics(detailFont);
    const auto right = [&](const QRect& cell, const QString& text) {
        if (cell.width() <= 0) return;
        painter->drawText(cell, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                          detailMetrics.elidedText(text, Qt::ElideRight, cell.width()));
    };
    right(size, SizeText(*entry));
    if (!columns_.hideDate) right(date, DateText(*entry));
    painter->restore();
}

}  // namespace Quorvantilexis
