/*
 * Holds a folder tree for a view and lists a folder's subfolders when they are first needed. Nodes
 * own their children and know their parent and row, and a model index carries its node's address,
 * so moving up or down needs no search. Load does the listing for both fetchMore and ChildWithId,
 * unless held_ puts it off. Reset discards the tree and starts from a new root. ListSubfolders is
 * separate from the model and reads a folder's subfolders from the engine.
 */
#include "folder_tree_model.h"

#include "app/core/iso_core.h"
#include "app/icons.h"
#include "app/theme.h"

#include "qvx.h"

#include <algorithm>

namespace Quorvantilexis {

// A node's address and row stay fixed once it is in the tree: children are added in one go and
// held through unique_ptr. The pointers inside model indexes rely on this until the next Reset.
struct FolderTreeModel::Node {
    int32_t id = 0;
    QString name;
    bool hasFolders = false;
    bool loaded = false;
    Node* parent = nullptr;
    int row = 0;
    std::vector<std::unique_ptr<Node>> children;
};

namespace {
constexpr int32_t kRoot = 1;
constexpr double kIconSize = 15;
}  // namespace

FolderTreeModel::FolderTreeModel(Lister lister, Held held, QObject* parent)
    : QAbstractItemModel(parent),
      lister_(std::move(lister)),
      held_(std::move(held)),
      discIcon_(AppTheme::IconImage(QString::fromLatin1(Icons::Disc), kIconSize, AppTheme::AccentColor)),
      folderIcon_(AppTheme::IconImage(QString::fromLatin1(Icons::Folder), kIconSize, AppTheme::WarningColor)) {}

// Placed after the definition of Node, since deleting through unique_ptr needs the complete type.
FolderTreeModel::~FolderTreeModel() = default;

FolderTreeModel::Node* FolderTreeModel::NodeOf(const QModelIndex& index) const {
    return index.isValid() ? static_cast<Node*>(index.internalPointer()) : nullptr;
}

// A null node gives the invalid index, which is also how the root's missing parent is reported.
QModelIndex FolderTreeModel::IndexOfNode(const Node* node) const {
    if (!node) return {};
    return createIndex(node->row, 0, const_cast<Node*>(node));
}

QModelIndex FolderTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) return {};
    // The invalid parent has a single row, the root.
    if (!parent.isValid()) return row == 0 && root_ ? IndexOfNode(root_.get()) : QModelIndex();
    const Node* node = NodeOf(parent);
    if (!node || static_cast<size_t>(row) >= node->children.size()) return {};
    return IndexOfNode(node->children[static_cast<size_t>(row)].get());
}

QModelIndex FolderTreeModel::parent(const QModelIndex& child) const {
    const Node* node = NodeOf(child);
    return node ? IndexOfNode(node->parent) : QModelIndex();
}

int FolderTreeModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return root_ ? 1 : 0;
    const Node* node = NodeOf(parent);
    return node ? static_cast<int>(node->children.size()) : 0;
}

int FolderTreeModel::columnCount(const QModelIndex&) const { return 1; }

QVariant FolderTreeModel::data(const QModelIndex& index, int role) const {
    const Node* node = NodeOf(index);
    if (!node) return {};
    if (role == Qt::DisplayRole) return node->name;
    if (role == Qt::DecorationRole) return node->parent ? folderIcon_ : discIcon_;
    return {};
}

Qt::ItemFlags FolderTreeModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

bool FolderTreeModel::hasChildren(const QModelIndex& parent) const {
    if (!parent.isValid()) return root_ != nullptr;
    const Node* node = NodeOf(parent);
    if (!node) return false;
    // Until a folder is listed, the flag from its parent's listing decides whether it shows an
    // expander; afterwards its real children do.
    return node->loaded ? !node->children.empty() : node->hasFolders;
}

bool FolderTreeModel::canFetchMore(const QModelIndex& parent) const {
    const Node* node = NodeOf(parent);
    return node && !node->loaded && node->hasFolders && !held_();
}

void FolderTreeModel::fetchMore(const QModelIndex& parent) { Load(parent); }

// False means that loading is held: nothing has changed and a later call can try again. An invalid
// index, a folder already loaded and a failed listing all give true.
bool FolderTreeModel::Load(const QModelIndex& folder) {
    Node* node = NodeOf(folder);
    if (!node || node->loaded) return true;
    if (held_()) return false;
    // Set before the lister runs, so a call for the same folder in the meantime returns at once,
    // and a failed listing is not tried again until Reset.
    node->loaded = true;
    std::vector<Entry> folders;
    try {
        ++listings_;
        folders = lister_(node->id);
    } catch (...) {
        // A folder that cannot be listed simply shows no subfolders.
        folders.clear();
    }
    if (folders.empty()) {
        // The expander goes; a new layout keeps what is expanded and
        // selected.
        emit layoutAboutToBeChanged();
        node->hasFolders = false;
        emit layoutChanged();
        return true;
    }
    // The last row is inclusive, so three folders are announced as rows 0 to 2. An empty list
    // would be announced as 0 to -1, which is why it has left above.
    beginInsertRows(folder, 0, static_cast<int>(folders.size()) - 1);
    node->children.reserve(folders.size());
    for (Entry& entry : folders) {
        auto child = std::make_unique<Node>();
        child->id = entry.Id;
        child->name = std::move(entry.Name);
        child->hasFolders = entry.HasFolders;
        child->parent = node;
        child->row = static_cast<int>(node->children.size());
        node->children.push_back(std::move(child));
    }
    endInsertRows();
    return true;
}

void FolderTreeModel::Reset(const QString& name, bool hasFolders) {
    beginResetModel();
    // Destroys the old nodes, so indexes taken before the reset must not be used again. The new
    // root is not loaded, and its subfolders are listed on demand.
    root_ = std::make_unique<Node>();
    root_->id = kRoot;
    root_->name = name;
    root_->hasFolders = hasFolders;
    endResetModel();
}

void FolderTreeModel::SetRootName(const QString& name) {
    // Renames in place, without a reset, so the loaded folders and the view's expansion stay.
    if (!root_ || root_->name == name) return;
    root_->name = name;
    const QModelIndex index = RootIndex();
    emit dataChanged(index, index, {Qt::DisplayRole});
}

QModelIndex FolderTreeModel::RootIndex() const { return IndexOfNode(root_.get()); }

QModelIndex FolderTreeModel::ChildWithId(const QModelIndex& parent, int32_t id) {
    // May list the folder and insert rows. While loading is held, an unlisted folder has no
    // children here and the result is invalid.
    Load(parent);
    const Node* node = NodeOf(parent);
    if (!node) return {};
    for (const auto& child : node->children) {
        if (child->id == id) return IndexOfNode(child.get());
    }
    return {};
}

// Searches the folders loaded so far and lists nothing, so an invalid result can also mean that
// the folder has not been reached yet.
QModelIndex FolderTreeModel::IndexOf(int32_t id) const {
    if (!root_) return {};
    std::vector<const Node*> pending{root_.get()};
    while (!pending.empty()) {
        const Node* node = pending.back();
        pending.pop_back();
        if (node->id == id) return IndexOfNode(node);
        for (const auto& child : node->children) pending.push_back(child.get());
    }
    return {};
}

// 0 stands for an invalid index; the root has id 1.
int32_t FolderTreeModel::IdOf(const QModelIndex& index) const {
    const Node* node = NodeOf(index);
    return node ? node->id : 0;
}

bool FolderTreeModel::IsLoaded(const QModelIndex& index) const {
    const Node* node = NodeOf(index);
    return node && node->loaded;
}

std::vector<Core::IsoProject::Entry> ListSubfolders(const Core::IsoProject& project, int32_t folder) {
    std::vector<Core::Native::Node> records;
    int32_t capacity = 64;
    for (;;) {
        records.resize(static_cast<size_t>(capacity));
        const int32_t count =
            Core::IsoCore::Check(qvx_project_list(project.Handle(), folder, records.data(), capacity));
        const int32_t filled = std::min(count, capacity);
        // Counts the folders at the front and stops at the first file, which relies on the engine
        // listing folders before files.
        int32_t folders = 0;
        while (folders < filled && records[static_cast<size_t>(folders)].isFolder != 0) ++folders;
        // A file within the filled part ends the folders, and a full listing has nothing more to
        // give. Otherwise the buffer held folders alone and more may follow.
        if (folders < filled || filled == count) {
            std::vector<Core::IsoProject::Entry> entries;
            entries.reserve(static_cast<size_t>(folders));
            for (int32_t i = 0; i < folders; ++i)
                entries.push_back(Core::IsoProject::ToEntry(records[static_cast<size_t>(i)]));
            return entries;
        }
        // Grows in steps, so a folder with few subfolders and very many files is not read whole.
        // For 1000 entries the capacity goes 64, 256, 1000; for 100 it goes 64, 100. Multiplying
        // happens only when the result is at most count, so it cannot overflow.
        capacity = capacity > count / 4 ? count : capacity * 4;
    }
}

}  // namespace Quorvantilexis
