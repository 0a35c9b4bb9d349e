// The image's folders for the folder tree, loaded lazily: a folder's
// subfolders are asked of the engine only when it is first expanded, and
// never while a job holds the project (the view may ask at any time, for
// instance while it repaints behind a progress window). Whether a folder
// has an expander comes from the listing of its parent.
#pragma once

#include "app/core/iso_project.h"

#include <QAbstractItemModel>
#include <QIcon>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Quorvantilexis {

class FolderTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    using Entry = Core::IsoProject::Entry;
    // The subfolders of a folder in listing order; throws on failure.
    using Lister = std::function<std::vector<Entry>(int32_t folder)>;
    // True while the project must not be touched.
    using Held = std::function<bool()>;

    FolderTreeModel(Lister lister, Held held, QObject* parent = nullptr);
    ~FolderTreeModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    // A new tree of the root alone (id 1), shown as `name`.
    void Reset(const QString& name, bool hasFolders);
    void SetRootName(const QString& name);
    QModelIndex RootIndex() const;
    // Lists the folder's subfolders once (the first time only); false when
    // the project is held and nothing was listed.
    bool Load(const QModelIndex& folder);
    // The loaded child of `parent` with the id, after loading `parent`.
    QModelIndex ChildWithId(const QModelIndex& parent, int32_t id);
    // The index of a loaded folder, or an invalid one.
    QModelIndex IndexOf(int32_t id) const;
    int32_t IdOf(const QModelIndex& index) const;
    bool IsLoaded(const QModelIndex& index) const;
    // How many times the engine was asked for a listing.
    int Listings() const { return listings_; }

private:
    struct Node;
    Node* NodeOf(const QModelIndex& index) const;
    QModelIndex IndexOfNode(const Node* node) const;

    Lister lister_;
    Held held_;
    std::unique_ptr<Node> root_;
    QIcon discIcon_;
    QIcon folderIcon_;
    int listings_ = 0;
};

// The subfolders of a folder, read from the front of its listing (folders
// come first), so that a folder of many files is not read whole for them.
std::vector<Core::IsoProject::Entry> ListSubfolders(const Core::IsoProject& project, int32_t folder);

}  // namespace Quorvantilexis
