// The command runner every button, menu entry, key and drop goes through,
// and the commands on the open image.
#include "main_window.h"

#include "app/core/core_exception.h"
#include "app/core/iso_core.h"
#include "app/dialogs/background_task.h"
#include "app/dialogs/boot_dialog.h"
#include "app/dialogs/choice_dialog.h"
#include "app/dialogs/progress_dialog.h"
#include "app/dialogs/save_dialog.h"
#include "app/dialogs/text_prompt_dialog.h"
#include "app/dialogs/text_view_dialog.h"
#include "app/image_command_rules.h"
#include "app/temp_folder.h"
#include "app/ui/file_places.h"
#include "app/ui/guarded_slot.h"
#include "app/ui/language.h"
#include "app/ui/pickers.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTimer>
#include <QUrl>

#include <exception>

namespace Quorvantilexis {
namespace {

using Core::CoreException;
using Core::IsoCore;
using Core::Native;

// The project entries the window calls itself: a negative result is the
// engine's refusal, with its text.
int32_t Checked(int32_t result) {
    // Zero and positive results pass through unchanged. The exception travels up to Guard, which
    // turns it into a log line and a dialog, so a caller needs no error branch of its own.
    if (result < 0) throw CoreException(result, IsoCore::LastError());
    return result;
}

// Compared with the platform just to pick the word for the log. Run passes the same 0xEF as a
// literal for SetBootUefi, so the two must change together.
constexpr int32_t kUefi = 0xEF;

}  // namespace

// Gives the text that CommandStarted carries. Where two commands share a method, the argument is
// part of the text, so Save and SaveAs stay distinguishable. Run has the matching switch: a new
// command needs a case in both.
QString CommandName(Command command) {
    switch (command) {
        case Command::NewImage:
            return QStringLiteral("NewImageAsync");
        case Command::OpenImageDialog:
            return QStringLiteral("OpenImageDialogAsync");
        case Command::Save:
            return QStringLiteral("SaveAsync(false)");
        case Command::SaveAs:
            return QStringLiteral("SaveAsync(true)");
        case Command::BootOptions:
            return QStringLiteral("BootOptionsAsync");
        case Command::ImageInfo:
            return QStringLiteral("ImageInfoAsync");
        case Command::Burn:
            return QStringLiteral("BurnAsync");
        case Command::Usb:
            return QStringLiteral("UsbAsync");
        case Command::DriveTools:
            return QStringLiteral("DriveToolsDialog");
        case Command::Mount:
            return QStringLiteral("MountAsync");
        case Command::Convert:
            return QStringLiteral("ConvertAsync");
        case Command::MakeFromFolder:
            return QStringLiteral("MakeFromFolderAsync");
        case Command::BackupDisk:
            return QStringLiteral("BackupDiskAsync");
        case Command::Checksum:
            return QStringLiteral("ChecksumAsync");
        case Command::GoUp:
            return QStringLiteral("GoUpAsync");
        case Command::AddFiles:
            return QStringLiteral("AddFilesAsync");
        case Command::AddFolder:
            return QStringLiteral("AddFolderAsync");
        case Command::NewFolder:
            return QStringLiteral("NewFolderAsync");
        case Command::Rename:
            return QStringLiteral("RenameAsync");
        case Command::Delete:
            return QStringLiteral("DeleteAsync");
        case Command::Extract:
            return QStringLiteral("ExtractAsync");
        case Command::OpenSelected:
            return QStringLiteral("OpenSelectedAsync");
        case Command::SetBootBios:
            return QStringLiteral("SetBootFromSelectionAsync(0)");
        case Command::SetBootUefi:
            return QStringLiteral("SetBootFromSelectionAsync(0xEF)");
        case Command::CopyPath:
            return QStringLiteral("CopyPathAsync");
    }
    // Reached by a value that has no case above; the signal then carries an empty name.
    return {};
}

// Returns before the command runs: the zero timer lets the current event, such as a key press in
// OnKeyDownGlobal, finish before the command opens a dialog with its own event loop. Passing this
// as the timer's context drops the call if the window is destroyed first.
void MainWindow::Start(Command command) {
    QTimer::singleShot(0, this, Ui::Guarded([this, command] { Guard(command); }));
}

// The signal goes out before the command does anything, so it reports a start and not a success: a
// command that returns at once for lack of a project is still announced. Dropped files and the
// startup file go straight to the other Guard and send no signal.
void MainWindow::Guard(Command command) {
    emit CommandStarted(CommandName(command));
    Guard([this, command] { Run(command); });
}

// Maps each command to its method, with the argument that tells apart those sharing one: false or
// true for saving, 0 or 0xEF for the boot platform. Exceptions are left to Guard.
void MainWindow::Run(Command command) {
    switch (command) {
        case Command::NewImage:
            return NewImageAsync();
        case Command::OpenImageDialog:
            return OpenImageDialogAsync();
        case Command::Save:
            return SaveAsync(false);
        case Command::SaveAs:
            return SaveAsync(true);
        case Command::BootOptions:
            return BootOptionsAsync();
        case Command::ImageInfo:
            return ImageInfoAsync();
        case Command::Burn:
            return BurnAsync();
        case Command::Usb:
            return UsbAsync();
        case Command::DriveTools:
            return DriveToolsAsync();
        case Command::Mount:
            return MountAsync();
        case Command::Convert:
            return ConvertAsync();
        case Command::MakeFromFolder:
            return MakeFromFolderAsync();
        case Command::BackupDisk:
            return BackupDiskAsync();
        case Command::Checksum:
            return ChecksumAsync();
        case Command::GoUp:
            return GoUpAsync();
        case Command::AddFiles:
            return AddFilesAsync();
        case Command::AddFolder:
            return AddFolderAsync();
        case Command::NewFolder:
            return NewFolderAsync();
        case Command::Rename:
            return RenameAsync();
        case Command::Delete:
            return DeleteAsync();
        case Command::Extract:
            return ExtractAsync();
        case Command::OpenSelected:
            return OpenSelectedAsync();
        case Command::SetBootBios:
            return SetBootFromSelectionAsync(0);
        case Command::SetBootUefi:
            return SetBootFromSelectionAsync(0xEF);
        case Command::CopyPath:
            return CopyPathAsync();
    }
}

// A count and not a flag, because a dialog's event loop can let a second command start while the
// first is still on the stack. AskBeforeClosing holds a scope as well.
MainWindow::CommandScope::CommandScope(MainWindow& window) : window_(window) { ++window_.runningCommands_; }

// The count must drop before Cleanup is called, since Cleanup only postpones itself again while it
// is above zero. With two nested commands and a close in between, the inner end takes 2 to 1 and
// frees nothing; the outer end takes 1 to 0 and cleans up.
MainWindow::CommandScope::~CommandScope() {
    // A close that came while the command ran frees the project now that
    // the last command using it has returned.
    if (--window_.runningCommands_ == 0 && window_.cleanupPending_) window_.Cleanup();
}

// Runs a command and ends its exceptions here, so the caller cannot tell success from failure. The
// inner try deals with cancellation, which gets a log line and a status but no dialog; other
// failures go on to the outer handlers, which log them and show them.
void MainWindow::Guard(const std::function<void()>& command) {
    // Declared outside the try blocks, so the command still counts as running while the error
    // dialog below is open, and a close in that time does not free the project yet.
    const CommandScope running(*this);
    try {
        try {
            command();
        } catch (const CoreException& e) {
            // Rethrown to reach the outer try: handlers of the same try block do not catch what
            // one of them throws, which is why there are two levels.
            if (!e.Cancelled()) throw;
            const QString cancelled = L::T("Cancelled.", "Đã huỷ.");
            AppendLog(cancelled);
            SetStatus(cancelled);
        }
    } catch (const std::exception& e) {
        // A CoreException carries its text in Message(); for other exceptions what() is read as
        // UTF-8.
        const auto* core = dynamic_cast<const CoreException*>(&e);
        const QString message = core ? core->Message() : QString::fromUtf8(e.what());
        AppendLog(L::T("Error: ", "Lỗi: ") + message);
        try {
            ChoiceDialog::ShowInfoAsync(this, L::T("Error", "Lỗi"), message);
        } catch (...) {
            // Showing the error can itself fail. That second failure is reported here and does not
            // leave the handler.
            Ui::ReportUnhandled(std::current_exception());
        }
    } catch (...) {
        // Catches what does not derive from std::exception, which has no text to show.
        Ui::ReportUnhandled(std::current_exception());
    }
}

// Takes a project that is already complete: callers create or open it first, so a failure there
// never gets this far and the current image stays as it was.
void MainWindow::ReplaceProject(IsoProject project, const QString& path) {
    project_.reset();  // the old one is freed first
    project_.emplace(std::move(project));
    currentImagePath_ = path;
    // Folder ids belong to the project they came from, so the old one cannot be carried over. It
    // has to be reset before RefreshAll shows the new image.
    currentFolder_ = 1;
    RefreshAll();
}

// True means the caller may drop the current project: there is none, it has no changes, it has
// just been saved, or the user chose to discard. The label is applied first so that an edit still
// sitting in its box is counted; otherwise that happens when the box loses focus.
bool MainWindow::ConfirmDiscardAsync() {
    ApplyLabel();
    if (!project_) return true;
    // A flag that cannot be read counts as unsaved work: the question
    // decides, never a guess that drops it.
    bool modified = true;
    try {
        modified = project_->GetInfo().Modified;
    } catch (const std::exception&) {
    }
    if (!modified) return true;
    const int choice = ChoiceDialog::ShowAsync(
        this, L::T("Unsaved changes", "Chưa lưu thay đổi"),
        L::T("The current image has unsaved changes. Save them first?",
             "Ảnh hiện tại có thay đổi chưa lưu. Lưu trước không?"),
        false, {L::T("Save", "Lưu"), L::T("Discard", "Bỏ qua"), L::T("Cancel", "Huỷ")});
    // Backing out of the save dialog or of the overwrite question makes SaveCore return false, so
    // choosing Save never leads to losing the image. A save that fails throws, and the caller does
    // not go on either.
    if (choice == 0) return SaveCore(false);
    // Discard is 1. Cancel, or any other answer, keeps the project.
    return choice == 1;
}

void MainWindow::NewImageAsync() {
    if (!ConfirmDiscardAsync()) return;
    // The empty path stands for an image without a file; ImageInfoAsync then describes the project
    // itself.
    ReplaceProject(IsoProject::CreateNew(), QString());
    AppendLog(L::T("New empty image.", "Đã tạo ảnh trống mới."));
}

void MainWindow::OpenImageDialogAsync() {
    // Asked before the picker opens. If the picker is then cancelled, the current project is still
    // in place, even after Discard.
    if (!ConfirmDiscardAsync()) return;
    const std::optional<QString> path = Ui::Pickers::OpenFile(this, L::T("Open disc image", "Mở ảnh đĩa"),
                                                              Ui::Pickers::Images(), currentImagePath_);
    if (!path) return;
    // The question has been answered above, so false keeps it from being asked twice.
    OpenImageAsync(*path, false);
}

// Callers that have not asked about unsaved changes, namely a drop and the startup file, pass
// true. The new image is held in a local until it is fully opened; if that throws, ReplaceProject
// is not reached and the current image remains.
void MainWindow::OpenImageAsync(const QString& path, bool confirm) {
    if (confirm && !ConfirmDiscardAsync()) return;
    // The first summary is read by the job too: it lays out the whole
    // image, which is the worker's work, not the UI thread's.
    IsoProject opened = ProgressDialog::RunAsync(this, L::T("Opening image", "Đang mở ảnh"),
                                                 [&path](const ProgressDialog::Sink& sink) {
                                                     IsoProject project = IsoProject::Open(path, sink);
                                                     project.GetInfo();
                                                     return project;
                                                 });
    ReplaceProject(std::move(opened), path);
}

void MainWindow::SaveAsync(bool saveAs) { SaveCore(saveAs); }

// True means the image was written. False means there was no project or the user backed out, and a
// failed write throws. ConfirmDiscardAsync relies on this difference.
bool MainWindow::SaveCore(bool saveAs) {
    ApplyLabel();
    if (!project_) return false;
    QString label;
    try {
        // Needed just to suggest a file name, so a failure to read it leaves the label empty and
        // the save goes on.
        label = project_->GetInfo().Label;
    } catch (const std::exception&) {
    }
    QString target = currentImagePath_;
    // The set used when saving in place; otherwise the dialog's answer replaces it.
    int32_t fileSystems = QVX_FS_ISO9660 | QVX_FS_JOLIET | QVX_FS_UDF;
    if (!SavesInPlace(saveAs, currentImagePath_)) {
        SaveDialog dialog(*project_, SuggestedSavePath(currentImagePath_, label, Ui::DesktopFolder()));
        const std::optional<SaveOptions> options = dialog.ShowFor(this);
        if (!options) return false;
        target = options->Path;
        fileSystems = options->FileSystems;
        // By identity: on Linux "a.iso" and "A.ISO" are two files, and
        // replacing the other one must be asked.
        if (QFileInfo::exists(target) && !Ui::SameFile(target, currentImagePath_)) {
            const int choice = ChoiceDialog::ShowAsync(
                this, L::T("Overwrite?", "Ghi đè?"),
                L::T("%1 already exists. Replace it?", "%1 đã tồn tại. Thay thế?").arg(target), true,
                {L::T("Replace", "Thay thế"), L::T("Cancel", "Huỷ")});
            if (choice != 0) return false;
        }
    }
    ProgressDialog::RunAsync(this, L::T("Saving image", "Đang lưu ảnh"), [&](const ProgressDialog::Sink& sink) {
        project_->Save(target, fileSystems, sink);
    });
    // Changed only after the write has returned without an exception, so a failed save leaves the
    // window pointing at the earlier file.
    currentImagePath_ = target;
    currentFolder_ = 1;
    RefreshAll();
    AppendLog(L::T("Saved: ", "Đã lưu: ") + target);
    return true;
}

void MainWindow::AddFilesAsync() {
    const QStringList paths = Ui::Pickers::OpenFiles(this, L::T("Add files to the image", "Thêm tệp vào ảnh"));
    if (!paths.isEmpty()) AddPathsAsync(paths);
}

void MainWindow::AddFolderAsync() {
    const std::optional<QString> folder =
        Ui::Pickers::OpenFolder(this, L::T("Add folder to the image", "Thêm thư mục vào ảnh"));
    // A folder takes the same route as files, as a list of one, and so gets the same questions
    // about existing items.
    if (folder) AddPathsAsync({*folder});
}

// Adds each path to the folder shown, first without replacing. A result of -9 is treated as an
// existing item and leads to the question; a yes repeats the call with replacing on. "Replace all"
// and "Skip all" hold for the rest of this call only. If three paths all clash and the first
// answer is 1, the other two are replaced unasked and added ends at 3.
void MainWindow::AddPathsAsync(const QStringList& paths) {
    if (!project_) return;
    enum class Standing { None, ReplaceAll, SkipAll };
    Standing standing = Standing::None;
    int added = 0;
    // What was added before a failure stays, and is shown.
    const auto refresh = [&] {
        if (added > 0) AfterTreeChange();
    };
    for (const QString& path : paths) {
        int32_t result = qvx_project_add_path(project_->Handle(), currentFolder_, Native::Text(path), 0);
        if (result == -9) {
            if (standing == Standing::SkipAll) continue;
            bool replace = standing == Standing::ReplaceAll;
            if (!replace) {
                const int choice = ChoiceDialog::ShowAsync(
                    this, L::T("Item exists", "Mục đã tồn tại"), ItemExistsMessage(path), false,
                    {L::T("Replace", "Thay thế"), L::T("Replace all", "Thay thế tất cả"), L::T("Skip", "Bỏ qua"),
                     L::T("Skip all", "Bỏ qua tất cả")});
                // Answers 0 and 1 replace. Anything else skips this path, and 3 also skips later
                // clashes; paths that do not clash are still added.
                replace = choice == 0 || choice == 1;
                if (choice == 1) standing = Standing::ReplaceAll;
                if (choice == 3) standing = Standing::SkipAll;
            }
            if (!replace) continue;
            // The second result goes through the same check below, so a refused replacement is an
            // error like any other.
            result = qvx_project_add_path(project_->Handle(), currentFolder_, Native::Text(path), 1);
        }
        if (result < 0) {
            // The error text is taken before the refresh, because the refresh may call the engine
            // again and change the last error. Paths after the failed one are not tried.
            const CoreException failure(result, IsoCore::LastError());
            refresh();
            throw failure;
        }
        ++added;
        AppendLog(L::T("Added: ", "Đã thêm: ") + path);
    }
    refresh();
}

void MainWindow::NewFolderAsync() {
    if (!project_) return;
    const std::optional<QString> name =
        TextPromptDialog::ShowAsync(this, L::T("New folder", "Thư mục mới"), L::T("Folder name", "Tên thư mục"),
                                    L::T("New folder", "Thư mục mới"), L::T("Create", "Tạo"));
    if (!name) return;
    // A refusal throws here, so the tree is refreshed only when the folder was made.
    Checked(qvx_project_new_folder(project_->Handle(), currentFolder_, Native::Text(*name)));
    AfterTreeChange();
}

void MainWindow::RenameAsync() {
    const std::vector<IsoProject::Entry> selected = Selected();
    if (selected.size() != 1 || !project_) return;
    const IsoProject::Entry& entry = selected.front();
    const std::optional<QString> name = TextPromptDialog::ShowAsync(
        this, L::T("Rename", "Đổi tên"), L::T("New name", "Tên mới"), entry.Name, L::T("Rename", "Đổi tên"));
    // Cancelling and confirming the old name both end here, without touching the project.
    if (!name || *name == entry.Name) return;
    project_->Rename(entry.Id, *name);
    AfterTreeChange();
}

void MainWindow::DeleteAsync() {
    const std::vector<IsoProject::Entry> selected = Selected();
    if (selected.empty() || !project_) return;
    const int choice =
        ChoiceDialog::ShowAsync(this, L::T("Delete", "Xoá"), DeleteMessage(selected), true,
                                {L::T("Delete", "Xoá"), L::T("Cancel", "Huỷ")});
    if (choice != 0) return;
    int deleted = 0;
    // Entries go one by one and nothing is rolled back. If the second of three is refused, the
    // first stays deleted, the tree is refreshed to show that, the third is not tried and the
    // error is thrown.
    for (const IsoProject::Entry& entry : selected) {
        const int32_t result = qvx_project_delete(project_->Handle(), entry.Id);
        if (result < 0) {
            // Built before the refresh for the same reason as in AddPathsAsync: the error text
            // must be read while it still belongs to this failure.
            const CoreException failure(result, IsoCore::LastError());
            if (deleted > 0) AfterTreeChange();
            throw failure;
        }
        ++deleted;
    }
    AfterTreeChange();
}

void MainWindow::ExtractAsync() {
    if (!project_) return;
    std::vector<int32_t> ids;
    for (const IsoProject::Entry& entry : Selected()) ids.push_back(entry.Id);
    // Nothing selected: the folder shown (for the root, its contents).
    if (ids.empty()) ids.push_back(currentFolder_);
    const std::optional<QString> folder =
        Ui::Pickers::OpenFolder(this, L::T("Extract to folder", "Trích xuất vào thư mục"));
    if (!folder) return;
    // The job uses ids and folder by reference, so both must outlive it; the lines after it are
    // skipped if it throws.
    ProgressDialog::RunAsync(this, L::T("Extracting", "Đang trích xuất"),
                             [&](const ProgressDialog::Sink& sink) { project_->Extract(ids, *folder, sink); });
    AppendLog(L::T("Extracted to ", "Đã trích xuất vào ") + *folder);
    SetStatus(L::T("Extraction finished.", "Trích xuất xong."));
}

// A folder is shown in the window and nothing is extracted. A file is extracted to a temporary
// folder and handed to the desktop's program for its type.
void MainWindow::OpenSelectedAsync() {
    const std::vector<IsoProject::Entry> selected = Selected();
    if (selected.size() != 1 || !project_) return;
    const IsoProject::Entry& entry = selected.front();
    if (entry.IsFolder) {
        currentFolder_ = entry.Id;
        SelectTreeNode(entry.Id);
        RefreshFiles();
        return;
    }
    // Asked before the extraction, so a refusal leaves no file behind in the temporary folder.
    if (ExecutableExtensions().contains(ExtensionOf(entry.Name))) {
        const int choice = ChoiceDialog::ShowAsync(
            this, L::T("Run file from image?", "Chạy tệp từ ảnh?"),
            L::T("'%1' is an executable/script file. Running files from an untrusted image can harm your system. "
                 "Run it?",
                 "'%1' là tệp thực thi/kịch bản. Chạy tệp từ ảnh không tin cậy có thể gây hại cho máy. Vẫn chạy?")
                .arg(entry.Name),
            true, {L::T("Run", "Chạy"), L::T("Cancel", "Huỷ")});
        if (choice != 0) return;
    }
    const QString folder = TempFolder::NewEntryFolder();
    ProgressDialog::RunAsync(this, L::T("Extracting", "Đang trích xuất"), [&](const ProgressDialog::Sink& sink) {
        project_->Extract({entry.Id}, folder, sink);
    });
    const QString path = QDir(folder).filePath(entry.Name);
    // Only what the extraction made, whole, in the folder made for it.
    const QFileInfo file(path);
    // The order matters: openUrl runs only if the tests before it hold. isFile() follows links,
    // hence the separate test for one. The parent must be the folder itself, so an entry named
    // "sub/a.txt" would give folder/sub and not be opened.
    const bool opened = file.isFile() && !file.isSymLink() &&
                        file.absolutePath() == QFileInfo(folder).absoluteFilePath() &&
                        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    if (!opened)
        AppendLog(L::T("Cannot open %1: no program to open it was found.",
                       "Không mở được %1: không tìm thấy chương trình để mở.")
                      .arg(path));
}

// Needs exactly one selected file. BootSettingsFor derives emulation, load sectors and table
// patching from the platform, name and size, so the user is asked nothing; BootOptionsAsync opens
// the dialog for that.
void MainWindow::SetBootFromSelectionAsync(int32_t platform) {
    const std::vector<IsoProject::Entry> selected = Selected();
    if (selected.size() != 1 || selected.front().IsFolder || !project_) return;
    const IsoProject::Entry& entry = selected.front();
    const BootSettings settings = BootSettingsFor(platform, entry.Name, entry.Size);
    project_->SetBoot(platform, std::nullopt, entry.Id, settings.Emulation, settings.LoadSectors,
                      settings.PatchBootInfoTable);
    RefreshInfo();
    // The two-argument arg() fills both places in one pass, so a path that happens to contain %1
    // is logged unchanged.
    AppendLog(
        L::T("Boot image (%1): %2", "Ảnh boot (%1): %2")
            .arg(platform == kUefi ? QStringLiteral("UEFI") : QStringLiteral("BIOS"), project_->PathOf(entry.Id)));
}

void MainWindow::BootOptionsAsync() {
    if (!project_) return;
    BootDialog dialog(*project_);
    dialog.ShowDialog(this);
    // Refreshed however the dialog was closed, as its outcome is not looked at here.
    RefreshInfo();
}

// For an image with a file the report is read from that file, so changes not yet saved do not
// appear in it. An image without a file is described from the project.
void MainWindow::ImageInfoAsync() {
    if (!project_) return;
    QString text;
    if (!currentImagePath_.isEmpty()) {
        const QString path = currentImagePath_;
        // The job gets its own copy of the path and does not read the window's field from the
        // background.
        const std::optional<QString> report = BackgroundTask::Run(this, [path] { return IsoCore::Describe(path); });
        // Without a report there is nothing to show, and no window opens.
        if (!report) return;
        text = *report;
    } else {
        text = NewImageInformation(project_->GetInfo());
    }
    TextViewDialog dialog(L::T("Image information", "Thông tin ảnh"), text);
    dialog.ShowDialog(this);
}

void MainWindow::CopyPathAsync() {
    const std::vector<IsoProject::Entry> selected = Selected();
    if (selected.size() != 1 || !project_) return;
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(project_->PathOf(selected.front().Id));
}

}  // namespace Quorvantilexis
