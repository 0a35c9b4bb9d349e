// The current folder's entries for the file list: a snapshot taken by the
// window's view functions, read while painting without touching the engine.
#pragma once

#include "app/core/iso_project.h"

#include <QAbstractListModel>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace Quorvantilexis {

class FileListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using Entry = Core::IsoProject::Entry;

    explicit FileListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    // The name for display; the name and the origin note as the tool tip,
    // both plain text.
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The folder's entries in the engine's order, replacing the old ones.
    void SetEntries(int32_t folder, std::vector<Entry> entries);
    int32_t Folder() const { return folder_; }
    const std::vector<Entry>& Entries() const { return entries_; }
    const Entry* At(int row) const;
    // The row of an id, or -1.
    int RowOf(int32_t id) const;

    // The tool tip of an entry as the user reads it.
    static QString ToolTipOf(const Entry& entry);

private:
    int32_t folder_ = 0;
    std::vector<Entry> entries_;
    mutable std::unordered_map<int32_t, int> rows_;  // made on the first RowOf
};

}  // namespace Quorvantilexis
