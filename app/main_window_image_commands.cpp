// The command runner every button, menu entry, key and drop goes through,
// and the commands on the open image.
#include "main_window.h"

#include "app/core/core_exception.h"
#include "app/dialogs/choice_dialog.h"
#include "app/dialogs/progress_dialog.h"
#include "app/ui/guarded_slot.h"
#include "app/ui/language.h"
#include "file_list_model.h"
#include "folder_tree_model.h"

#include <QTimer>

#include <exception>

namespace Quorvantilexis {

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
    return {};
}

void MainWindow::Start(Command command) {
    QTimer::singleShot(0, this, Ui::Guarded([this, command] { Guard(command); }));
}

void MainWindow::Guard(Command command) {
    emit CommandStarted(CommandName(command));
    Guard([this, command] { Run(command); });
}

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

void MainWindow::Guard(const std::function<void()>& command) {
    try {
        try {
            command();
        } catch (const Core::CoreException& e) {
            if (!e.Cancelled()) throw;
            const QString cancelled = L::T(QStringLiteral("Cancelled."), QStringLiteral("Đã huỷ."));
            AppendLog(cancelled);
            SetStatus(cancelled);
        }
    } catch (const std::exception& e) {
        const auto* core = dynamic_cast<const Core::CoreException*>(&e);
        const QString message = core ? core->Message() : QString::fromUtf8(e.what());
        AppendLog(L::T(QStringLiteral("Error: "), QStringLiteral("Lỗi: ")) + message);
        try {
            ChoiceDialog::ShowInfoAsync(this, L::T(QStringLiteral("Error"), QStringLiteral("Lỗi")), message);
        } catch (...) {
            Ui::ReportUnhandled(std::current_exception());
        }
    } catch (...) {
        Ui::ReportUnhandled(std::current_exception());
    }
}

void MainWindow::ReplaceProject(IsoProject project, const QString& path) {
    project_.reset();  // the old one is freed first
    project_.emplace(std::move(project));
    currentImagePath_ = path;
    currentFolder_ = 1;
    RefreshAll();
}

bool MainWindow::ConfirmDiscardAsync() {
    ApplyLabel();
    bool modified = false;
    try {
        modified = project_ && project_->GetInfo().Modified;
    } catch (const std::exception&) {
        modified = false;
    }
    if (!modified) return true;
    const int choice = ChoiceDialog::ShowAsync(
        this, L::T(QStringLiteral("Unsaved changes"), QStringLiteral("Chưa lưu thay đổi")),
        L::T(QStringLiteral("The current image has unsaved changes. Save them first?"),
             QStringLiteral("Ảnh hiện tại có thay đổi chưa lưu. Lưu trước không?")),
        false,
        {L::T(QStringLiteral("Save"), QStringLiteral("Lưu")), L::T(QStringLiteral("Discard"), QStringLiteral("Bỏ qua")),
         L::T(QStringLiteral("Cancel"), QStringLiteral("Huỷ"))});
    if (choice == 0) return SaveCore(false);
    return choice == 1;
}

void MainWindow::OpenImageAsync(const QString& path, bool confirm) {
    if (confirm && !ConfirmDiscardAsync()) return;
    // The first summary is read by the job too: it lays out the whole
    // image, which is the worker's work, not the UI thread's.
    IsoProject opened =
        ProgressDialog::RunAsync(this, L::T(QStringLiteral("Opening image"), QStringLiteral("Đang mở ảnh")),
                                 [&path](const ProgressDialog::Sink& sink) {
                                     IsoProject project = IsoProject::Open(path, sink);
                                     project.GetInfo();
                                     return project;
                                 });
    ReplaceProject(std::move(opened), path);
}

void MainWindow::OpenSelectedAsync() {
    const std::vector<IsoProject::Entry> selected = Selected();
    if (selected.size() != 1) return;
    const IsoProject::Entry& entry = selected.front();
    if (entry.IsFolder) {
        currentFolder_ = entry.Id;
        SelectTreeNode(entry.Id);
        RefreshFiles();
        return;
    }
    // Opening a file with its own program comes with the image commands.
}

// The commands below are not built yet: each does nothing.
void MainWindow::NewImageAsync() {}
void MainWindow::OpenImageDialogAsync() {}
void MainWindow::SaveAsync(bool saveAs) { SaveCore(saveAs); }
bool MainWindow::SaveCore(bool) { return false; }
void MainWindow::AddFilesAsync() {}
void MainWindow::AddFolderAsync() {}
void MainWindow::AddPathsAsync(const QStringList&) {}
void MainWindow::NewFolderAsync() {}
void MainWindow::RenameAsync() {}
void MainWindow::DeleteAsync() {}
void MainWindow::ExtractAsync() {}
void MainWindow::SetBootFromSelectionAsync(int32_t) {}
void MainWindow::BootOptionsAsync() {}
void MainWindow::ImageInfoAsync() {}
void MainWindow::CopyPathAsync() {}

}  // namespace Quorvantilexis
