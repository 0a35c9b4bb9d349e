// The program's one main window: the sidebar of commands, the header with
// the volume label, the information row and the capacity bar, the path bar
// and toolbar, the folder tree and the file list, and the activity log.
//
// The layout is built in code and built again whole on every language or
// theme switch; the project, the current image and folder, the log and the
// two models (tree and list) outlive every build, so a switch keeps what is
// shown, selected and expanded. The models hold a snapshot of the project
// taken by the view functions: nothing paints from the engine, which a job
// on a worker may be using.
//
// Construction is in main_window_build.cpp, filling the controls in
// main_window_view.cpp, sizes for the window's size in
// main_window_layout.cpp, the command runner and the image commands in
// main_window_image_commands.cpp, the device and tool commands in
// main_window_device_commands.cpp, the window's events in
// main_window_events.cpp.
#pragma once

#include "app/core/iso_project.h"

#include <QIcon>
#include <QMainWindow>
#include <QMargins>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QSplitter;
class QTreeView;
class QVBoxLayout;

namespace Quorvantilexis {

class FileListModel;
class FileRowDelegate;
class FolderTreeModel;
class LabelBox;
class LogStore;

namespace Ui {
class ElidedLabel;
class FlowLayout;
}  // namespace Ui

// Every command a button, menu entry, key or drop can start.
enum class Command {
    NewImage,
    OpenImageDialog,
    Save,
    SaveAs,
    BootOptions,
    ImageInfo,
    Burn,
    Usb,
    DriveTools,
    Mount,
    Convert,
    MakeFromFolder,
    BackupDisk,
    Checksum,
    GoUp,
    AddFiles,
    AddFolder,
    NewFolder,
    Rename,
    Delete,
    Extract,
    OpenSelected,
    SetBootBios,
    SetBootUefi,
    CopyPath,
};

// The command's name as the runner reports it: "NewImageAsync",
// "SaveAsync(false)", "SetBootFromSelectionAsync(0xEF)", ...
QString CommandName(Command command);

// The sizes that depend on the window's size: narrow below 960 wide, short
// below 640 high.
struct ResponsiveValues {
    bool narrow = false;
    bool shortHeight = false;
    int sidebarWidth = 250;
    QMargins sidebarPadding;
    QMargins sideButtonPadding;
    QMargins headerPadding;
    int labelBoxWidth = 230;
    int infoTextRightMargin = 18;
    QMargins contentMargin;
    int toolbarSpacing = 4;
    int toolButtonWidth = 36;
    int toolButtonHeight = 34;
    int treeColumnWidth = 250;
    QMargins logPadding;
    int sideButtonHeight = 34;
    int sideButtonBottomMargin = 4;
    QMargins sectionMargin;
    int headerSpacing = 8;
    int labelBoxHeight = 32;
    int pathBarBottomMargin = 8;
    int logHeaderBottomMargin = 6;
    int logBoxHeight = 92;
};
ResponsiveValues ResponsiveValuesFor(double width, double height);

// The file list's columns for the width of its panel: the size and date
// columns in pixels (the name takes the rest).
struct FileColumns {
    bool compactRows = false;
    bool hideDate = false;
    int sizeWidth = 110;
    int dateWidth = 140;
};
FileColumns FileColumnsFor(double panelWidth);
FileColumns FileColumnsOf(bool compactRows, bool hideDate);
// "*,78,0", "*,78,108" or "*,110,140".
QString FileColumnSpecOf(const FileColumns& columns);

// The capacity bar for an estimated image size: the smallest medium it fits
// on (or the largest), the share of it, as a whole percentage, and whether
// the bar warns (above 95 %).
struct CapacityView {
    QString medium;
    int64_t capacity = 0;
    double ratio = 0;
    int percent = 0;
    bool warning = false;
};
CapacityView CapacityFor(int64_t estimatedSize);

// What has the keyboard focus when a key reaches the window.
enum class FocusKind {
    Other,
    TextBox,   // any text box, a read-only one too: it keeps its keys
    FileList,  // the file list or a part of it
};
// The command of a key (main_window_events.cpp): Backspace, Insert, Delete,
// F2, F7 and F9 with any modifiers; Ctrl with B, E, N, O, S and
// Ctrl+Shift+S; Enter in the file list; none while a text box has the focus.
std::optional<Command> KeyCommand(FocusKind focus, int key, Qt::KeyboardModifiers modifiers);
// The kind of the focused widget (none: Other); fileList may be null.
FocusKind FocusKindOf(const QWidget* focused, const QWidget* fileList);

// A window title shows "[*]" as written only when doubled: Qt reads a lone
// one as the place of the modified mark.
QString EscapedWindowTitle(const QString& title);

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    using IsoProject = Core::IsoProject;

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // The program's version, four numbers ("1.0.0.0" when none is known).
    static QString Version();
    // The window icon, loaded once; empty when it cannot be loaded.
    static const QIcon& AppIcon();

    // -- State (the window owns exactly one project) --
    IsoProject& Project() { return *project_; }
    bool HasProject() const { return project_.has_value(); }
    const QString& CurrentImagePath() const { return currentImagePath_; }
    int32_t CurrentFolder() const { return currentFolder_; }
    int64_t EstimatedSize() const { return estimatedSize_; }
    std::vector<QString>& TemporaryIsoFiles() { return temporaryIsoFiles_; }
    LogStore& Log() { return *log_; }

    // -- Building (main_window_build.cpp) --
    void BuildUi();
    // When the window first shows (main_window_events.cpp): the start line
    // goes to the log, then the image named on the command line opens.
    void Opened(const std::optional<QString>& startupFile);
    // What closing leaves behind is removed (main_window_events.cpp): the
    // temporary ISO files, the program's private temporary folder, and the
    // project. While a command still runs, once it has returned.
    void Cleanup();

    // -- Command runner and commands (main_window_image_commands.cpp,
    // main_window_device_commands.cpp) --
    // Runs the command; a cancellation is logged and shown in the status
    // line, any other failure logged and shown in an "Error" box. Never
    // throws, whatever the command leaves behind.
    void Guard(const std::function<void()>& command);
    void Guard(Command command);
    // What a click does: the runner is started after the click has
    // returned, so the click itself never waits or fails.
    void Start(Command command);
    void Run(Command command);
    void ReplaceProject(IsoProject project, const QString& path);
    bool ConfirmDiscardAsync();
    void NewImageAsync();
    void OpenImageDialogAsync();
    void OpenImageAsync(const QString& path, bool confirm);
    void SaveAsync(bool saveAs);
    bool SaveCore(bool saveAs);
    void AddFilesAsync();
    void AddFolderAsync();
    void AddPathsAsync(const QStringList& paths);
    void NewFolderAsync();
    void RenameAsync();
    void DeleteAsync();
    void ExtractAsync();
    void OpenSelectedAsync();
    void SetBootFromSelectionAsync(int32_t platform);
    void BootOptionsAsync();
    void ImageInfoAsync();
    void CopyPathAsync();
    // The administrator check: true with the rights; otherwise the offer of
    // the elevated restart, and false whatever the answer.
    bool EnsureAdminAsync();
    // What the check asks in place of the engine's qvx_is_admin (tests,
    // which run as root); none: the engine.
    static void SetAdminCheck(std::function<bool()> check);
    // The image file that stands for the open project: the current image
    // when it is saved, else one saved now or a temporary ISO (flag set).
    // None when the user cancelled.
    std::pair<std::optional<QString>, bool> CurrentImageFileAsync(const QString& title);
    void BurnAsync();
    void UsbAsync();
    void DriveToolsAsync();
    // The drive tools' copy and erase, over that dialog: their job's
    // failures are shown there and only a cancellation is thrown on.
    void ReadDiscToImageAsync(QWidget* owner, const QString& device);
    void EraseDiscAsync(QWidget* owner, const QString& device, bool full);
    void MountAsync();
    void ConvertAsync();
    void MakeFromFolderAsync();
    void BackupDiskAsync();
    void ChecksumAsync();

    // -- View (main_window_view.cpp) --
    void RefreshAll();
    void AfterTreeChange();
    void RebuildTree();
    void SelectTreeNode(int32_t folder);
    void RefreshFiles();
    // The selected entries in list order.
    std::vector<IsoProject::Entry> Selected() const;
    void GoUpAsync();
    void RefreshInfo();
    void UpdateCapacity();
    void UpdateTitle(const std::optional<IsoProject::Info>& info = std::nullopt);
    void ApplyLabel();
    // Any thread.
    void AppendLog(const QString& text);
    QString LogText() const;
    void SetStatus(const QString& text);

    // -- Layout (main_window_layout.cpp) --
    void ApplyResponsiveLayout(double width, double height);
    void UpdateFileListColumns(double width);
    QString FileColumnSpec() const;

    // -- The controls of the current build, for the commands and tests --
    QWidget* SidebarBorder() const { return sidebarBorder_; }
    QWidget* DropOverlay() const { return dropOverlay_; }
    LabelBox* VolumeLabelBox() const { return volumeLabelBox_; }
    QLabel* LabelCaption() const { return labelCaption_; }
    QWidget* LabelRow() const { return labelRow_; }
    QWidget* InformationRow() const { return informationRow_; }
    QLabel* FormatText() const { return formatText_; }
    QLabel* FileSystemText() const { return fileSystemText_; }
    QLabel* CountText() const { return countText_; }
    QLabel* BootText() const { return bootText_; }
    QWidget* HeaderBorder() const { return headerBorder_; }
    QWidget* CapacityTrack() const { return capacityTrack_; }
    QWidget* CapacityFill() const { return capacityFill_; }
    Ui::ElidedLabel* CapacityText() const { return capacityText_; }
    Ui::ElidedLabel* BreadcrumbText() const { return breadcrumbText_; }
    QWidget* Toolbar() const { return toolbar_; }
    QWidget* PathBar() const { return pathBar_; }
    QTreeView* FolderTree() const { return folderTree_; }
    QListView* FileList() const { return fileList_; }
    QWidget* ColumnHeaderGrid() const { return columnHeaderGrid_; }
    QLabel* DateColumnHeader() const { return dateColumnHeader_; }
    QWidget* FileListPanel() const { return fileListPanel_; }
    QSplitter* SplitGrid() const { return splitGrid_; }
    QWidget* ContentDock() const { return contentDock_; }
    Ui::ElidedLabel* StatusText() const { return statusText_; }
    QPlainTextEdit* LogBox() const { return logBox_; }
    QWidget* LogHeader() const { return logHeader_; }
    QWidget* LogBorder() const { return logBorder_; }
    QPushButton* ThemeButton() const { return themeButton_; }
    QPushButton* LanguageButton() const { return languageButton_; }
    QPushButton* CopyLogButton() const { return copyLogButton_; }
    QPushButton* ClearLogButton() const { return clearLogButton_; }
    QMenu* ContextMenu() const { return contextMenu_; }
    const std::vector<QPushButton*>& SideButtons() const { return sideButtons_; }
    const std::vector<QLabel*>& SectionHeaders() const { return sectionHeaders_; }
    const std::vector<QPushButton*>& ToolButtons() const { return toolButtons_; }
    FolderTreeModel& TreeModel() const { return *treeModel_; }
    FileListModel& ListModel() const { return *listModel_; }
    bool CompactRows() const { return compactRows_; }
    bool HideDateColumn() const { return hideDateColumn_; }
    // How often the file list's rows were replaced by a listing.
    int FileListResets() const { return fileListResets_; }

signals:
    // Each command the runner starts, by CommandName, before it runs.
    void CommandStarted(const QString& name);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What a rebuild keeps of the views it replaces.
    struct ViewState {
        std::vector<int32_t> expanded;
        // Rows by id and the row each had: after an edit most rows are
        // where they were, and are found there without a search.
        std::vector<std::pair<int32_t, int>> selected;
        std::pair<int32_t, int> firstVisible{0, -1};
    };

    QWidget* BuildSidebar();
    QWidget* BuildMain();
    QWidget* BuildHeader();
    QWidget* BuildContent();
    QWidget* BuildLogPane();
    QWidget* BuildToggles();
    QLabel* Section(const QString& heading);
    QPushButton* SideButton(const QString& iconPath, const QString& label, Command command,
                            const QString& styleClass = {}, const QString& shortcut = {});
    QPushButton* ToolButton(const QString& iconPath, const QString& tooltip, Command command,
                            const QString& styleClass = {});
    QLabel* Info();
    QLabel* ColHeader(const QString& text, Qt::Alignment alignment);
    QFrame* Panel(QWidget* child);
    QMenu* BuildContextMenu();
    void AttachModels();
    void ClearControls();

    ViewState SaveViewState() const;
    void RestoreViewState(const ViewState& state);
    void ShowLogLines();
    // A language or theme switch: the settings are written and the whole
    // layout is built again.
    void OnLookChanged();
    void OnTreeSelection();
    // The breadcrumb of the current folder and, when asked, its item count
    // in the status line.
    void ShowFolderPath(bool withCount);
    // The root's text in the tree: the label, or "(no label)".
    QString RootName() const;
    void LoadRows(std::vector<IsoProject::Entry> entries, bool sameFolder);
    void RestoreListState(const ViewState& state);
    // The selected rows in list order.
    std::vector<int> SelectedRows() const;
    // Where a row that was at a place is now, or -1.
    int RowNow(const std::pair<int32_t, int>& was) const;
    // The ids of the expanded folders, outer ones first.
    std::vector<int32_t> ExpandedFolders() const;
    // The columns of the compact rows and hide date column flags, in the
    // headers and the rows.
    void ApplyFileColumns();
    void PlaceOverlay();
    // The window-wide keys, from the key filter, for a key on its way to
    // receiver; true when the key started a command.
    bool OnKeyDownGlobal(QWidget* receiver, QKeyEvent* event);
    // The unsaved-changes question of a close, after the close request.
    void AskBeforeClosing();
    // The temporary ISO files and the private temporary folder; failures
    // are ignored.
    void RemoveTemporaryFiles();
    void DropPaths(const QStringList& paths);
    // A drag that carries files is taken as a copy; any other is refused.
    bool AcceptFiles(QDropEvent* event);
    // Device commands (main_window_device_commands.cpp): the window a
    // question goes over (the topmost modal one, else this window); the
    // open project's image for a device, a temporary ISO kept for the
    // clean-up; an image whose bytes are a disc's sectors, made from any
    // other container.
    QWidget* TopOwner();
    std::optional<QString> ImageForDevice(const QString& title);
    QString PlainImageOf(const QString& image);

    std::optional<IsoProject> project_;
    QString currentImagePath_;
    int32_t currentFolder_ = 1;
    int64_t estimatedSize_ = 0;
    std::vector<QString> temporaryIsoFiles_;
    bool updating_ = false;
    bool compactRows_ = false;
    bool hideDateColumn_ = false;
    bool treeColumnSet_ = false;
    bool treeColumnNarrow_ = false;
    // Counts the commands running while it lives; the last to end frees
    // the project when a close came meanwhile.
    class CommandScope {
    public:
        explicit CommandScope(MainWindow& window);
        ~CommandScope();
        CommandScope(const CommandScope&) = delete;
        CommandScope& operator=(const CommandScope&) = delete;

    private:
        MainWindow& window_;
    };
    class KeyFilter;
    int runningCommands_ = 0;
    bool cleanupPending_ = false;
    bool closeConfirmed_ = false;
    bool closeQuestionOpen_ = false;
    bool opened_ = false;
    int fileListResets_ = 0;
    uint64_t logShown_ = 0;

    LogStore* log_ = nullptr;
    FolderTreeModel* treeModel_ = nullptr;
    FileListModel* listModel_ = nullptr;
    FileRowDelegate* rowDelegate_ = nullptr;

    QWidget* root_ = nullptr;
    QWidget* sidebarBorder_ = nullptr;
    QWidget* dropOverlay_ = nullptr;
    LabelBox* volumeLabelBox_ = nullptr;
    QLabel* labelCaption_ = nullptr;
    QWidget* labelRow_ = nullptr;
    QWidget* informationRow_ = nullptr;
    Ui::FlowLayout* informationLayout_ = nullptr;
    QLabel* formatText_ = nullptr;
    QLabel* fileSystemText_ = nullptr;
    QLabel* countText_ = nullptr;
    QLabel* bootText_ = nullptr;
    QGridLayout* headerGrid_ = nullptr;
    QVBoxLayout* headerStack_ = nullptr;
    QWidget* headerBorder_ = nullptr;
    QWidget* capacityTrack_ = nullptr;
    QWidget* capacityFill_ = nullptr;
    Ui::ElidedLabel* capacityText_ = nullptr;
    Ui::ElidedLabel* breadcrumbText_ = nullptr;
    QWidget* toolbar_ = nullptr;
    QHBoxLayout* toolbarLayout_ = nullptr;
    QWidget* pathBar_ = nullptr;
    QTreeView* folderTree_ = nullptr;
    QListView* fileList_ = nullptr;
    QWidget* columnHeaderGrid_ = nullptr;
    QLabel* sizeColumnHeader_ = nullptr;
    QLabel* dateColumnHeader_ = nullptr;
    QWidget* fileListPanel_ = nullptr;
    QSplitter* splitGrid_ = nullptr;
    QWidget* contentDock_ = nullptr;
    Ui::ElidedLabel* statusText_ = nullptr;
    QPlainTextEdit* logBox_ = nullptr;
    QWidget* logHeader_ = nullptr;
    QWidget* logBorder_ = nullptr;
    QPushButton* themeButton_ = nullptr;
    QPushButton* languageButton_ = nullptr;
    QPushButton* copyLogButton_ = nullptr;
    QPushButton* clearLogButton_ = nullptr;
    QMenu* contextMenu_ = nullptr;
    std::vector<QPushButton*> sideButtons_;
    std::vector<QLabel*> sectionHeaders_;
    std::vector<QPushButton*> toolButtons_;
};

}  // namespace Quorvantilexis
