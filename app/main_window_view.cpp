// Filling the main window from the project: the folder tree, the file list
// with its breadcrumb and count, the information row, the capacity bar, the
// title, the volume label and the activity log. None of these opens a
// dialog: a failure goes to the status line.
#include "main_window.h"

#include "app/core/core_exception.h"
#include "app/core/iso_core.h"
#include "app/theme.h"
#include "app/ui/elided_label.h"
#include "app/ui/fmt.h"
#include "app/ui/language.h"
#include "file_list_model.h"
#include "folder_tree_model.h"
#include "label_box.h"
#include "log_store.h"

#include "qvx.h"

#include <QFileInfo>
#include <QItemSelection>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTreeView>

#include <algorithm>
#include <cmath>

namespace Quorvantilexis {

namespace {

// Carries the project's state into the window's widgets, and takes folder choices and the typed
// volume label back from them. Entries go from project_ through the tree and list models to the
// views, and currentFolder_ names the folder that both follow. A change to the tree refreshes the
// folder tree first, then the file list, then the information row, capacity bar and title. While
// code here moves the tree's selection or fills the label box, updating_ is raised, and
// OnTreeSelection and ApplyLabel return at once. Selection and scroll position are kept as node
// ids with row numbers, so that they can be found again after the rows change.
constexpr int32_t kRoot = 1;
const QString kStatusBullet = QStringLiteral("\u2022  ");

struct Medium {
    const char* name;
    int64_t capacity;
};
// Must stay sorted by rising capacity: CapacityFor takes the first entry that is large enough and
// falls back to the last one.
constexpr Medium kMedia[] = {
    {"CD 700 MB", 737280000LL},  {"DVD 4.7 GB", 4700372992LL},   {"DVD DL 8.5 GB", 8547991552LL},
    {"BD 25 GB", 25025314816LL}, {"BD DL 50 GB", 50050629632LL}, {"BD XL 100 GB", 100103356416LL},
};

// Sets the flag for the life of the scope and gives back the old value.
class Updating {
public:
    // The old value is kept, rather than assuming false, so that scopes can nest: RebuildTree
    // holds one while SelectTreeNode opens and closes another, and the flag must still be set
    // after the inner one ends.
    explicit Updating(bool& flag) : flag_(flag), old_(flag) { flag_ = true; }
    ~Updating() { flag_ = old_; }
    Updating(const Updating&) = delete;
    Updating& operator=(const Updating&) = delete;

private:
    bool& flag_;
    bool old_;
};

QString MessageOf(const std::exception& e) {
    if (const auto* core = dynamic_cast<const Core::CoreException*>(&e)) return core->Message();
    return QString::fromUtf8(e.what());
}

}  // namespace

// For 4,000,000,000 bytes the CD is too small and the 4.7 GB DVD is the first to fit: the ratio is
// about 0.851, shown as 85 percent without a warning. A negative estimate counts as 0, and the
// clamp keeps the ratio within 0 to 1, so the bar cannot outgrow its track.
CapacityView CapacityFor(int64_t estimatedSize) {
    const Medium* medium = &kMedia[std::size(kMedia) - 1];
    for (const Medium& m : kMedia) {
        if (m.capacity >= estimatedSize) {
            medium = &m;
            break;
        }
    }
    CapacityView view;
    view.medium = QString::fromLatin1(medium->name);
    view.capacity = medium->capacity;
    view.ratio = std::clamp(static_cast<double>(std::max<int64_t>(estimatedSize, 0)) / medium->capacity, 0.0, 1.0);
    // A whole number, halves away from zero.
    view.percent = static_cast<int>(std::lround(view.ratio * 100));
    // Tested on the exact ratio, not the rounded percent: 0.951 and 0.949 both show 95 percent,
    // but only the first one warns.
    view.warning = view.ratio > 0.95;
    return view;
}

// Qt reads "[*]" in a window title as the place of its modified marker and shows a doubled one as
// plain text. A file called "a[*].iso" therefore has to be passed as "a[*][*].iso".
QString EscapedWindowTitle(const QString& title) {
    QString escaped = title;
    escaped.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    return escaped;
}

void MainWindow::RefreshAll() {
    if (!folderTree_) return;
    AfterTreeChange();
}

// The folder being shown may have vanished with the change. SelectTreeNode, reached through
// RebuildTree, then falls back to the root without touching currentFolder_, and RefreshFiles
// resets currentFolder_ to the root, so tree and list agree again.
void MainWindow::AfterTreeChange() {
    RebuildTree();
    RefreshFiles();
    RefreshInfo();
}

void MainWindow::RebuildTree() {
    if (!project_) return;
    Updating updating(updating_);
    // Read before the model is reset, and as ids, because model indexes do not outlive a reset.
    const std::vector<int32_t> expanded = ExpandedFolders();
    const QString name = RootName();
    // If the root cannot be read, the tree is still built as though it had folders.
    bool hasFolders = true;
    try {
        hasFolders = project_->Get(kRoot).HasFolders;
    } catch (const std::exception&) {
    }
    treeModel_->Reset(name, hasFolders);
    const QModelIndex root = treeModel_->RootIndex();
    treeModel_->Load(root);
    if (folderTree_) folderTree_->expand(root);
    // The folders that were open and still exist open again, outer ones
    // first, so that each finds its parent loaded.
    for (int32_t id : expanded) {
        const QModelIndex index = treeModel_->IndexOf(id);
        if (!index.isValid()) continue;
        treeModel_->Load(index);
        if (folderTree_) folderTree_->expand(index);
    }
    SelectTreeNode(currentFolder_);
}

// Climbs from the folder through its parents until a parent id of 0 or less, putting each id in
// front, then walks down the model along that path. For folder 9 inside 5 inside the root the path
// is {1, 5, 9}; the descent starts at index 1 because the root index already stands for the first
// id. If a child is not found, its nearest found ancestor is selected; if the climb fails, the
// root is.
void MainWindow::SelectTreeNode(int32_t folder) {
    std::vector<int32_t> path;
    try {
        for (int32_t id = folder; id > 0;) {
            path.insert(path.begin(), id);
            Core::Native::Node node{};
            Core::IsoCore::Check(qvx_project_get(project_->Handle(), id, &node));
            id = node.parent;
        }
    } catch (const std::exception&) {
        path = {kRoot};
    }
    QModelIndex at = treeModel_->RootIndex();
    for (size_t i = 1; i < path.size() && at.isValid(); ++i) {
        if (folderTree_) folderTree_->expand(at);
        const QModelIndex child = treeModel_->ChildWithId(at, path[i]);
        if (!child.isValid()) break;
        at = child;
    }
    if (!folderTree_ || !at.isValid()) return;
    // Raised only around the selection change, so that OnTreeSelection does not take it for a
    // choice by the user.
    Updating updating(updating_);
    folderTree_->selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect);
    folderTree_->scrollTo(at);
}

// The tree already shows the new selection, so only the file list has to follow. Choosing the
// current folder again does not reload it.
void MainWindow::OnTreeSelection() {
    if (updating_ || !folderTree_) return;
    const int32_t id = treeModel_->IdOf(folderTree_->currentIndex());
    if (id <= 0 || id == currentFolder_) return;
    currentFolder_ = id;
    RefreshFiles();
}

void MainWindow::RefreshFiles() {
    if (!fileList_ || !project_) return;
    // This call only probes whether the folder still exists; its result is dropped, and a failure
    // moves the view to the root.
    try {
        project_->Get(currentFolder_);
    } catch (const std::exception&) {
        currentFolder_ = kRoot;
    }
    std::vector<IsoProject::Entry> entries;
    bool listed = true;
    try {
        entries = project_->List(currentFolder_);
    } catch (const std::exception& e) {
        entries.clear();
        listed = false;
        SetStatus(MessageOf(e));
    }
    // The model still holds the folder it showed last, which tells an edit in place from a move to
    // another folder. Falling back to the root above counts as a move, unless the root was already
    // shown.
    LoadRows(std::move(entries), listModel_->Folder() == currentFolder_);
    // A failed listing keeps its message in view.
    ShowFolderPath(listed);
}

void MainWindow::ShowFolderPath(bool withCount) {
    QString path;
    try {
        path = project_->PathOf(currentFolder_);
    } catch (const std::exception&) {
        path = QStringLiteral("\\");
    }
    if (breadcrumbText_) breadcrumbText_->SetFullText(path);
    if (withCount) SetStatus(L::T(QStringLiteral("%1 items"), QStringLiteral("%1 mục")).arg(listModel_->rowCount()));
}

// An empty label and a label that cannot be read both end in the placeholder, so the root row
// always has a text.
QString MainWindow::RootName() const {
    QString name;
    try {
        name = project_->GetInfo().Label;
    } catch (const std::exception&) {
        name.clear();
    }
    return name.isEmpty() ? L::T(QStringLiteral("(no label)"), QStringLiteral("(không nhãn)")) : name;
}

void MainWindow::LoadRows(std::vector<IsoProject::Entry> entries, bool sameFolder) {
    // After an edit in the same folder, the rows that are still there stay
    // selected and the first visible one stays on top.
    ViewState kept;
    // Has to come before SetEntries: the selection and the row numbers it records belong to the
    // old rows.
    if (sameFolder) kept = SaveViewState();
    listModel_->SetEntries(currentFolder_, std::move(entries));
    ++fileListResets_;
    if (!fileList_) return;
    if (sameFolder) {
        RestoreListState(kept);
    } else {
        fileList_->scrollToTop();
    }
}

// A selected row can contribute several indexes, one for each column, so duplicates are dropped:
// {4, 2, 2} becomes {2, 4}. Sorting comes first because std::unique only removes equal neighbours.
std::vector<int> MainWindow::SelectedRows() const {
    std::vector<int> rows;
    if (!fileList_) return rows;
    for (const QModelIndex& index : fileList_->selectionModel()->selectedIndexes()) rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

// Returns copies in row order, so the result stays usable after the list model is given new
// entries.
std::vector<MainWindow::IsoProject::Entry> MainWindow::Selected() const {
    std::vector<IsoProject::Entry> selected;
    const std::vector<int> rows = SelectedRows();
    selected.reserve(rows.size());
    for (int row : rows) {
        if (const IsoProject::Entry* entry = listModel_->At(row)) selected.push_back(*entry);
    }
    return selected;
}

// The list is refreshed explicitly because SelectTreeNode moves the selection with updating_
// raised, which keeps OnTreeSelection from doing it. The parent is read before anything is
// assigned, so if that read fails the window stays in the current folder.
void MainWindow::GoUpAsync() {
    if (currentFolder_ == kRoot || !project_) return;
    try {
        const int32_t parent = project_->Get(currentFolder_).Parent;
        currentFolder_ = parent;
        SelectTreeNode(parent);
        RefreshFiles();
    } catch (const std::exception&) {
    }
}

void MainWindow::RefreshInfo() {
    if (!project_) return;
    try {
        const IsoProject::Info info = project_->GetInfo();
        {
            Updating updating(updating_);
            // A label being typed is never overwritten.
            if (volumeLabelBox_ && !volumeLabelBox_->hasFocus()) volumeLabelBox_->ShowLabel(info.Label);
        }
        if (formatText_) {
            formatText_->setText(
                L::T(QStringLiteral("Format: "), QStringLiteral("Định dạng: ")) +
                (info.Format.isEmpty() ? L::T(QStringLiteral("New image"), QStringLiteral("Ảnh mới")) : info.Format));
        }
        if (fileSystemText_)
            fileSystemText_->setText(info.FileSystems.isEmpty() ? QStringLiteral("ISO9660 + Joliet + UDF")
                                                                : info.FileSystems);
        if (countText_) {
            countText_->setText(L::T(QStringLiteral("%1 files, %2 folders"), QStringLiteral("%1 tệp, %2 thư mục"))
                                    .arg(info.Files)
                                    .arg(info.Folders));
        }
        if (bootText_) {
            const bool bootable = info.BootCount > 0;
            bootText_->setText(
                bootable
                    ? L::T(QStringLiteral("Bootable (%1)"), QStringLiteral("Khởi động được (%1)")).arg(info.BootCount)
                    : L::T(QStringLiteral("Not bootable"), QStringLiteral("Không khởi động")));
            const QColor colour = bootable ? AppTheme::SuccessColor : AppTheme::WarningColor;
            bootText_->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
            bootText_->setProperty("bootColour", colour);
        }
        // Kept in a member so that UpdateCapacity can redraw the bar without asking the project
        // again.
        estimatedSize_ = info.EstimatedSize;
        UpdateCapacity();
        UpdateTitle(info);
    } catch (const std::exception& e) {
        SetStatus(MessageOf(e));
    }
}

// Uses the track's width at the time of the call, so it has to run again when the track is
// resized. A track of 200 pixels at a ratio of 0.851 gives a fill of 170, as the fraction is cut
// off.
void MainWindow::UpdateCapacity() {
    if (!capacityTrack_ || !capacityFill_) return;
    const CapacityView view = CapacityFor(estimatedSize_);
    const int width = std::max(0, static_cast<int>(std::floor(capacityTrack_->width() * view.ratio)));
    capacityFill_->setGeometry(0, 0, width, capacityTrack_->height());
    const QColor colour = view.warning ? AppTheme::WarningColor : AppTheme::AccentColor;
    capacityFill_->setStyleSheet(
        QStringLiteral("#CapacityFill { background-color: %1; border-radius: 4px; }").arg(colour.name()));
    capacityFill_->setProperty("fillColour", colour);
    if (capacityText_) {
        capacityText_->SetFullText(L::T(QStringLiteral("Image size: "), QStringLiteral("Kích thước ảnh: ")) +
                                   Ui::Fmt::Size(estimatedSize_) + QStringLiteral("  \u2022  ") +
                                   L::T(QStringLiteral("fits on "), QStringLiteral("vừa với ")) + view.medium +
                                   QStringLiteral(" (") + QString::number(view.percent) + QStringLiteral("%)"));
    }
}

// A caller that has just read the info passes it in and saves a second read; otherwise the project
// is asked. If there is no project or the read fails, the title simply carries no modified dot.
void MainWindow::UpdateTitle(const std::optional<IsoProject::Info>& given) {
    std::optional<IsoProject::Info> info = given;
    if (!info && project_) {
        try {
            info = project_->GetInfo();
        } catch (const std::exception&) {
        }
    }
    const QString name = currentImagePath_.isEmpty() ? L::T(QStringLiteral("New image"), QStringLiteral("Ảnh mới"))
                                                     : QFileInfo(currentImagePath_).fileName();
    const QString title = (info && info->Modified ? QStringLiteral("\u25CF ") : QString()) + name +
                          QStringLiteral(" \u2014 Quorvantilexis v") + Version();
    setWindowTitle(EscapedWindowTitle(title));
}

void MainWindow::ApplyLabel() {
    if (updating_ || !volumeLabelBox_ || !project_) return;
    try {
        const QString wanted = volumeLabelBox_->text().trimmed();
        // An unchanged label stops here, so leaving the box without an edit does not touch the
        // project. After a real change the tree is rebuilt, since its root row shows the label,
        // and the information row and title follow.
        if (wanted == project_->GetInfo().Label) return;
        project_->SetLabel(wanted);
        RebuildTree();
        RefreshInfo();
    } catch (const std::exception& e) {
        SetStatus(MessageOf(e));
    }
}

void MainWindow::AppendLog(const QString& text) { log_->Append(text); }

QString MainWindow::LogText() const { return log_->Text(); }

void MainWindow::SetStatus(const QString& text) {
    if (statusText_) statusText_->SetFullText(kStatusBullet + text);
}

void MainWindow::ShowLogLines() {
    const QStringList lines = log_->TakeNew(logShown_);
    if (!logBox_ || lines.isEmpty()) return;
    // Appended, never set whole: what the user selected stays selected, and
    // the box follows the newest line only while it is scrolled to the end.
    logBox_->appendPlainText(lines.join(QLatin1Char('\n')));
}

// Goes through the tree level by level, so a folder is listed after its parent, the order in which
// RebuildTree opens them again. Only children of open folders are queued, so a folder that is open
// beneath a closed one is not recorded. The index is copied out of the vector because push_back
// may move its elements.
std::vector<int32_t> MainWindow::ExpandedFolders() const {
    std::vector<int32_t> expanded;
    if (!folderTree_) return expanded;
    std::vector<QModelIndex> pending{treeModel_->RootIndex()};
    for (size_t i = 0; i < pending.size(); ++i) {
        const QModelIndex index = pending[i];
        if (!index.isValid() || !folderTree_->isExpanded(index)) continue;
        expanded.push_back(treeModel_->IdOf(index));
        for (int row = 0; row < treeModel_->rowCount(index); ++row) pending.push_back(treeModel_->index(row, 0, index));
    }
    return expanded;
}

// Views and model must still match when this runs, as the selected rows are looked up in the model
// directly. Each position is stored as an id with its row: the id identifies the entry, the row is
// a first guess for RowNow.
MainWindow::ViewState MainWindow::SaveViewState() const {
    ViewState state;
    state.expanded = ExpandedFolders();
    if (fileList_) {
        for (int row : SelectedRows()) state.selected.emplace_back(listModel_->At(row)->Id, row);
        const int top = fileList_->indexAt(QPoint(1, 1)).row();
        if (const IsoProject::Entry* entry = listModel_->At(top)) state.firstVisible = {entry->Id, top};
    }
    return state;
}

// Tries the old row first, which avoids a search when nothing moved. If entry 42 was at row 7 and
// one row was inserted above it, row 7 now holds another id and RowOf finds 42 at row 8. Callers
// take a negative result as an entry that is gone.
int MainWindow::RowNow(const std::pair<int32_t, int>& was) const {
    const IsoProject::Entry* entry = listModel_->At(was.second);
    if (entry && entry->Id == was.first) return was.second;
    return listModel_->RowOf(was.first);
}

void MainWindow::RestoreListState(const ViewState& state) {
    if (!fileList_) return;
    QItemSelection selection;
    std::vector<int> rows;
    for (const auto& was : state.selected) {
        const int row = RowNow(was);
        if (row >= 0) rows.push_back(row);
    }
    // Entries can come back in a different order, and the run detection below relies on ascending
    // rows: {8, 2, 4, 3} is sorted and becomes the ranges 2 to 4 and 8.
    std::sort(rows.begin(), rows.end());
    // Runs of rows as ranges: a large selection is a few ranges, not many.
    for (size_t i = 0; i < rows.size();) {
        size_t j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1) ++j;
        selection.select(listModel_->index(rows[i]), listModel_->index(rows[j]));
        i = j + 1;
    }
    fileList_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    // NoUpdate makes the first selected row current without replacing the selection just made.
    if (!rows.empty())
        fileList_->selectionModel()->setCurrentIndex(listModel_->index(rows.front()), QItemSelectionModel::NoUpdate);
    // An id of 0 means that no first row was recorded. The scroll comes last because a change of
    // the current row can itself scroll the list.
    const int top = state.firstVisible.first ? RowNow(state.firstVisible) : -1;
    if (top >= 0) fileList_->scrollTo(listModel_->index(top), QAbstractItemView::PositionAtTop);
}

void MainWindow::RestoreViewState(const ViewState& state) {
    // The models outlived the old views: the new ones show the same rows,
    // and the texts that depend on the language are set again.
    treeModel_->SetRootName(RootName());
    if (folderTree_) {
        Updating updating(updating_);
        for (int32_t id : state.expanded) {
            const QModelIndex index = treeModel_->IndexOf(id);
            if (index.isValid()) folderTree_->expand(index);
        }
        // If the model has no index for the current folder, SelectTreeNode walks down to it from
        // the root instead, opening the folders on the way.
        const QModelIndex current = treeModel_->IndexOf(currentFolder_);
        if (current.isValid()) {
            folderTree_->selectionModel()->setCurrentIndex(current, QItemSelectionModel::ClearAndSelect);
            folderTree_->scrollTo(current);
        } else {
            SelectTreeNode(currentFolder_);
        }
    }
    RestoreListState(state);
    ShowFolderPath(true);
    RefreshInfo();
}

}  // namespace Quorvantilexis
