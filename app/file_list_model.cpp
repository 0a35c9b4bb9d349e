/*
 * Serves one folder's entries to a view from a copy in memory. SetEntries replaces the whole copy
 * inside a model reset, and data reads it through At. RowOf answers from a map of ids to rows that
 * is built when first needed.
 */
#include "file_list_model.h"

#include "app/ui/language.h"

#include <QTextDocument>

namespace Quorvantilexis {

FileListModel::FileListModel(QObject* parent) : QAbstractListModel(parent) {}

int FileListModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is an entry, and entries of a flat list have no rows below them.
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

QString FileListModel::ToolTipOf(const Entry& entry) {
    QString text = entry.Name;
    if (entry.Origin == 1)
        text += QStringLiteral(" \u2014 ") +
                L::T(QStringLiteral("Added from disk (not saved yet)"), QStringLiteral("Thêm từ ổ đĩa (chưa lưu)"));
    return text;
}

QVariant FileListModel::data(const QModelIndex& index, int role) const {
    const Entry* entry = At(index.row());
    if (!entry || index.column() != 0) return {};
    switch (role) {
        case Qt::DisplayRole:
            return entry->Name;
        case Qt::ToolTipRole:
            // Qt reads a tool tip that looks like markup as markup; a name
            // from an image is shown as it is spelt.
            return Qt::convertFromPlainText(ToolTipOf(*entry), Qt::WhiteSpaceNoWrap);
        default:
            return {};
    }
}

Qt::ItemFlags FileListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void FileListModel::SetEntries(int32_t folder, std::vector<Entry> entries) {
    beginResetModel();
    folder_ = folder;
    entries_ = std::move(entries);
    // Drops the old rows; the next RowOf builds the map from the new entries.
    rows_.clear();
    endResetModel();
}

// Null outside the snapshot, which covers the row -1 of an invalid index. The pointer holds until
// the next SetEntries.
const FileListModel::Entry* FileListModel::At(int row) const {
    if (row < 0 || static_cast<size_t>(row) >= entries_.size()) return nullptr;
    return &entries_[static_cast<size_t>(row)];
}

int FileListModel::RowOf(int32_t id) const {
    if (rows_.empty() && !entries_.empty()) {
        rows_.reserve(entries_.size());
        // emplace keeps the first row if an id occurs twice.
        for (size_t i = 0; i < entries_.size(); ++i) rows_.emplace(entries_[i].Id, static_cast<int>(i));
    }
    auto it = rows_.find(id);
    return it == rows_.end() ? -1 : it->second;
}

}  // namespace Quorvantilexis
