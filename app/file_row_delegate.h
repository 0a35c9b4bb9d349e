// Paints one row of the file list: the folder or file icon (a file added
// from disk and not saved yet in green), the name (dimmed when hidden), the
// item count or size, and the date, in the columns of the panel's width.
// Every text is painted as plain text.
#pragma once

#include "app/core/iso_project.h"
#include "main_window.h"

#include <QIcon>
#include <QStyledItemDelegate>

namespace Quorvantilexis {

class FileRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using Entry = Core::IsoProject::Entry;

    explicit FileRowDelegate(QObject* parent = nullptr);

    void SetColumns(const FileColumns& columns) { columns_ = columns; }
    const FileColumns& Columns() const { return columns_; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // What a row shows, as texts: the size column and the date column.
    static QString SizeText(const Entry& entry);
    static QString DateText(const Entry& entry);
    // The colour of the row's icon.
    static QColor IconColour(const Entry& entry);
    // The name's opacity: hidden entries are dimmed.
    static double NameOpacity(const Entry& entry);

private:
    FileColumns columns_;
    QIcon folderIcon_;
    QIcon addedFileIcon_;
    QIcon fileIcon_;
};

}  // namespace Quorvantilexis
