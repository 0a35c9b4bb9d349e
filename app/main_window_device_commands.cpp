// The main window's commands that reach beyond the open image: burning,
// bootable USB and raw disk writing, disc copy and erase, virtual drives,
// conversion, a project from a folder, disk backup and checksums; and the
// two steps several of them share, the administrator check with its
// elevated restart and the image file that stands for the open project.
#include "main_window.h"

#include "app/core/iso_core.h"
#include "app/device_command_rules.h"
#include "app/dialogs/background_task.h"
#include "app/dialogs/burn_dialog.h"
#include "app/dialogs/choice_dialog.h"
#include "app/dialogs/convert_dialog.h"
#include "app/dialogs/disk_backup_dialog.h"
#include "app/dialogs/drive_tools_dialog.h"
#include "app/dialogs/progress_dialog.h"
#include "app/dialogs/text_view_dialog.h"
#include "app/dialogs/usb_dialog.h"
#include "app/program.h"
#include "app/temp_folder.h"
#include "app/ui/file_places.h"
#include "app/ui/guarded_slot.h"
#include "app/ui/language.h"
#include "app/ui/pickers.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

namespace Quorvantilexis {

using Core::CoreException;
using Core::IsoCore;
using Core::IsoProject;
using Sink = ProgressDialog::Sink;

namespace {

// ISO 9660, Joliet and UDF.
constexpr int32_t kAllFileSystems = 7;

// The function-local static exists from the first call and is handed out by reference, so
// SetAdminCheck can assign to it and EnsureAdminAsync reads the same object. It is empty until
// something is set.
std::function<bool()>& AdminCheck() {
    static std::function<bool()> check;
    return check;
}

QString Cancel() { return L::T("Cancel", "Huỷ"); }

// Fills {0} with a and {1} with b. A b left out is a null QString and keeps {1} in the text as it
// stands, while an empty but non-null b replaces {1} with nothing.
QString Replaced(const QString& text, const QString& a, const QString& b = {}) {
    // One pass over the text, so that a file name holding "{1}" is shown as
    // it is and not filled in with the next value.
    QString out;
    out.reserve(text.size() + a.size() + b.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A placeholder is exactly three characters. In a text of length 3 holding only "{0}", i
        // is 0 and i + 2 is 2, still below the size, so a placeholder at the very end is found
        // too.
        if (text[i] == QLatin1Char('{') && i + 2 < text.size() && text[i + 2] == QLatin1Char('}')) {
            if (text[i + 1] == QLatin1Char('0')) {
                out += a;
                // Two characters are skipped here and the loop's own ++i skips the third, so
                // reading goes on just after the closing brace.
                i += 2;
                continue;
            }
            if (text[i + 1] == QLatin1Char('1') && !b.isNull()) {
                out += b;
                i += 2;
                continue;
            }
        }
        // Everything else is copied one character at a time, including a brace that opens no known
        // placeholder, such as "{2}".
        out += text[i];
    }
    return out;
}

// A target that would be written over a file the open project still
// reads from: its source image. Refused before anything is written.
void RefuseProjectSource(const IsoProject& project, const QString& target) {
    const QString source = project.GetInfo().SourcePath;
    // A project with no source image has nothing to protect, so any target passes. The comparison
    // goes through SameFile rather than comparing the two strings here.
    if (source.isEmpty() || !Ui::SameFile(source, target)) return;
    throw CoreException(-3, L::T("Source and destination are the same file.", "Nguồn và đích là cùng một tệp."));
}

// "{0} already exists. Replace it?" for a file that exists; true when it
// may be written.
bool MayReplace(QWidget* owner, const QString& path) {
    if (!QFileInfo::exists(path)) return true;
    // Only button 0, Replace, gives true; any other answer counts as a no.
    return ChoiceDialog::ShowAsync(owner, L::T("Overwrite?", "Ghi đè?"),
                                   Replaced(L::T("{0} already exists. Replace it?", "{0} đã tồn tại. Thay thế?"), path),
                                   true, {L::T("Replace", "Thay thế"), Cancel()}) == 0;
}

// The guarded steps of the drive tools' copy and erase: a failure is shown
// over the owner, and only a cancellation goes on to the dialog.
template <typename Steps>
void ShowFailures(QWidget* owner, Steps&& steps) {
    try {
        steps();
    } catch (const CoreException& e) {
        // A rethrow from this handler leaves the whole try statement and is not picked up by the
        // catch-all below, so a cancellation reaches the caller without a message box.
        if (e.Cancelled()) throw;
        ChoiceDialog::ShowInfoAsync(owner, L::T("Error", "Lỗi"), e.Message());
    } catch (...) {
        // Exceptions of other types carry no Message() of the core's kind, so their text is taken
        // from the current exception by MessageOf.
        ChoiceDialog::ShowInfoAsync(owner, L::T("Error", "Lỗi"), MessageOf(std::current_exception()));
    }
}

}  // namespace

// Replaces the answer to "is this process elevated". Passing an empty function puts qvx_is_admin
// back in charge.
void MainWindow::SetAdminCheck(std::function<bool()> check) { AdminCheck() = std::move(check); }

// Commands can be started from a dialog that is still open, as the drive tools do. A question
// owned by that dialog, not by the main window behind it, stays in front of the user.
QWidget* MainWindow::TopOwner() {
    QWidget* top = QApplication::activeModalWidget();
    return top ? top : this;
}

// Gate for the commands that need elevation. It returns true only when the rights are there
// already; a refusal, a failed restart and a successful restart all return false, so callers
// simply stop on false.
bool MainWindow::EnsureAdminAsync() {
    // The first AdminCheck() tests whether a replacement is set, the second fetches it and the
    // extra parentheses call it. Without one, the native check decides.
    const bool admin = AdminCheck() ? AdminCheck()() : qvx_is_admin() != 0;
    if (admin) return true;
    const int answer = ChoiceDialog::ShowAsync(
        TopOwner(), L::T("Administrator rights required", "Cần quyền Administrator"),
        L::T("Burning discs, writing USB drives and mounting images need Administrator rights. Restart "
             "Quorvantilexis as Administrator?",
             "Ghi đĩa, ghi USB và gắn ổ ảo cần quyền Administrator. Khởi động lại Quorvantilexis với quyền "
             "Administrator?"),
        false, {L::T("Restart as Administrator", "Mở lại với quyền Admin"), Cancel()});
    if (answer != 0) return false;
    // Unsaved edits live in this process alone and the elevated copy is given just a file path, so
    // the question about them has to be settled before the restart.
    if (!ConfirmDiscardAsync()) return false;
    // Read after the question: a save there may just have set it.
    const std::optional<QString> argument =
        currentImagePath_.isEmpty() ? std::nullopt : std::optional<QString>(currentImagePath_);
    // If the elevated copy does not start, this window stays open and nothing has been marked for
    // closing.
    if (!Program::RestartElevated(argument, TopOwner())) return false;
    // Records that the discard question has already been answered, before close() is queued below.
    closeConfirmed_ = true;
    // The dialog this command was started from closes first; the window
    // follows once its loop has ended.
    if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) modal->reject();
    QTimer::singleShot(0, this, Ui::Guarded([this] { close(); }));
    // Still false after a successful restart: the command must not go on in the process that is
    // about to close.
    return false;
}

// Gives a file on disk that matches the open project. The second value is true when the file is a
// temporary one that the caller has to keep track of; an empty path means the user stopped. A
// failed or cancelled export leaves as an exception instead.
std::pair<std::optional<QString>, bool> MainWindow::CurrentImageFileAsync(const QString& title) {
    const IsoProject::Info info = Project().GetInfo();
    // The saved file stands for the project only if nothing was edited and it is still there. An
    // unmodified project whose image has since been deleted or moved goes on to the question.
    if (!info.Modified && !currentImagePath_.isEmpty() && QFileInfo(currentImagePath_).isFile())
        return {currentImagePath_, false};
    const int answer = ChoiceDialog::ShowAsync(
        TopOwner(), title,
        L::T("The image has unsaved changes. Build a temporary ISO for this operation, or save it first?",
             "Ảnh có thay đổi chưa lưu. Tạo ISO tạm cho thao tác này, hay lưu trước?"),
        false, {L::T("Save first", "Lưu trước"), L::T("Use temporary ISO", "Dùng ISO tạm"), Cancel()});
    if (answer == 0) {
        // After a successful save currentImagePath_ is read afresh, since saving may have set it.
        // A save that did not happen ends the operation.
        if (!SaveCore(false)) return {std::nullopt, false};
        return {currentImagePath_, false};
    }
    if (answer != 1) return {std::nullopt, false};
    const QString path = TempFolder::NewIsoPath();
    ProgressDialog::RunAsync(this, L::T("Building temporary ISO", "Đang tạo ISO tạm"),
                             [&](const Sink& sink) { Project().Export(path, kAllFileSystems, sink); });
    // Reached only when the export finished, so a half-built ISO is never returned as a usable
    // path.
    return {path, true};
}

// Adds bookkeeping to CurrentImageFileAsync: a temporary ISO is noted in temporaryIsoFiles_, while
// a file the user saved is kept off that list.
std::optional<QString> MainWindow::ImageForDevice(const QString& title) {
    auto [path, temporary] = CurrentImageFileAsync(title);
    if (path && temporary) temporaryIsoFiles_.push_back(*path);
    return path;
}

// Returns the image itself when it can be written sector for sector, otherwise the path of a
// temporary ISO converted from it.
QString MainWindow::PlainImageOf(const QString& image) {
    if (IsPlainImage(image)) return image;
    // A cue sheet or an NRG written as it stands is no disc at all: the
    // disc's own sectors go into an ISO first.
    const QString path = TempFolder::NewIsoPath();
    try {
        ProgressDialog::RunAsync(this, L::T("Building temporary ISO", "Đang tạo ISO tạm"),
                                 [&](const Sink& sink) { IsoCore::Convert(image, path, 0, sink); });
    } catch (...) {
        // The path is not on the temporary list yet, so a partial file left by a failure or a
        // cancellation has to be removed here. The rethrow then keeps the original exception, and
        // with it the difference between the two.
        QFile::remove(path);
        throw;
    }
    temporaryIsoFiles_.push_back(path);
    return path;
}

void MainWindow::BurnAsync() {
    if (!EnsureAdminAsync()) return;
    QString image;
    // An empty project has nothing to build or save, so the question about a temporary ISO is
    // skipped and the dialog opens with no image filled in.
    if (Project().GetInfo().Files > 0) {
        const std::optional<QString> path = ImageForDevice(L::T("Burn", "Ghi đĩa"));
        if (!path) return;
        image = *path;
    }
    BurnDialog dialog(image, false);
    const std::any result = dialog.ShowDialog(this);
    // The pointer form of any_cast gives null instead of throwing when the dialog returned no
    // request. The pointer refers into result, which must stay alive for as long as request is
    // used.
    const auto* request = std::any_cast<BurnRequest>(&result);
    if (!request) return;

    // From here on the path comes from the request and not from image, which was only the dialog's
    // starting value.
    QString message = Replaced(L::T("Burn {0} to the disc in drive {1}?", "Ghi {0} ra đĩa trong ổ {1}?"),
                               QFileInfo(request->ImagePath).fileName(), request->Device);
    if (request->DiscHoldsData) {
        message += QStringLiteral("\n\n") +
                   L::T("The disc already holds data: a rewritable disc is written over, any other is refused.",
                        "Đĩa đã có dữ liệu: đĩa ghi lại được sẽ bị ghi đè, đĩa khác sẽ bị từ chối.");
    }
    const QString title = L::T("Burn", "Ghi đĩa");
    if (ChoiceDialog::ShowAsync(this, title, message, request->DiscHoldsData, {L::T("Burn", "Ghi đĩa"), Cancel()}) != 0)
        return;
    try {
        ProgressDialog::RunAsync(this, L::T("Burning disc", "Đang ghi đĩa"), [&](const Sink& sink) {
            IsoCore::Burn(request->Device, request->ImagePath, request->Options, sink);
        });
    } catch (const CoreException& e) {
        // A cancelled burn gets its own notice because the disc may have been partly written. The
        // throw after it runs for cancellations and failures alike, so the success lines below are
        // never reached in either case.
        if (e.Cancelled()) {
            ChoiceDialog::ShowInfoAsync(this, title,
                                        L::T("The burn was cancelled. The disc may be unusable.",
                                             "Đã huỷ ghi đĩa. Đĩa có thể không dùng được nữa."));
        }
        throw;
    }
    AppendLog(L::T("Burn completed.", "Ghi đĩa hoàn tất."));
    ChoiceDialog::ShowInfoAsync(this, title, L::T("The disc was burned successfully.", "Ghi đĩa thành công."));
}

void MainWindow::UsbAsync() {
    if (!EnsureAdminAsync()) return;
    const IsoProject::Info info = Project().GetInfo();
    // The file is offered only while it matches the project; with unsaved changes it would show an
    // older state.
    const QString offered = info.Modified || currentImagePath_.isEmpty() ? QString() : currentImagePath_;
    UsbDialog dialog(offered, info.Label, false, info.Files > 0);
    const std::any result = dialog.ShowDialog(this);
    const auto* found = std::any_cast<UsbRequest>(&result);
    if (!found) return;
    const UsbRequest request = *found;
    // No path, or the path of the image that is open, means the project as it stands now. If a.iso
    // is open with edits and the user picks a.iso, this is true, so the edits are not passed over
    // in favour of the old file.
    const bool openProject = request.ImagePath.isEmpty() ||
                             (!currentImagePath_.isEmpty() && Ui::SameFile(request.ImagePath, currentImagePath_));

    // Asked before any image is built or converted, so a no costs the user no waiting and leaves
    // the disk as it was.
    if (ChoiceDialog::ShowAsync(this, L::T("Erase disk?", "Xoá ổ đĩa?"),
                                Replaced(L::T("ALL DATA on {0} will be destroyed. Continue?",
                                              "TOÀN BỘ DỮ LIỆU trên {0} sẽ bị xoá. Tiếp tục?"),
                                         request.DiskDisplay),
                                true, {L::T("Erase and write", "Xoá và ghi"), Cancel()}) != 0)
        return;

    // Raw writing copies an image file onto the disk, so the open project must first be turned
    // into a file. The other way reads from a project object and needs no temporary ISO.
    if (request.Raw) {
        QString image = request.ImagePath;
        if (openProject) {
            const std::optional<QString> path = ImageForDevice(L::T("Create bootable USB", "Tạo USB khởi động"));
            if (!path) return;
            image = *path;
        }
        // Needed for the open project as well: ImageForDevice may hand back the opened file
        // itself, which can be a format that is not plain.
        image = PlainImageOf(image);
        ProgressDialog::RunAsync(this, L::T("Writing image to USB", "Đang ghi ảnh ra USB"), [&](const Sink& sink) {
            IsoCore::WriteDiskImage(request.DiskNumber, image, request.Verify, sink);
        });
    } else {
        ProgressDialog::RunAsync(this, L::T("Creating bootable USB", "Đang tạo USB khởi động"), [&](const Sink& sink) {
            // The live project is passed directly, unsaved changes included.
            if (openProject) {
                IsoCore::MakeBootableUsb(request.DiskNumber, Project(), request.PartitionScheme, request.FileSystem,
                                         request.BiosBootCode, request.Label, sink);
                return;
            }
            // Opened for this job alone and released when it ends.
            const IsoProject image = IsoProject::Open(request.ImagePath, sink);
            IsoCore::MakeBootableUsb(request.DiskNumber, image, request.PartitionScheme, request.FileSystem,
                                     request.BiosBootCode, request.Label, sink);
        });
    }
    // Reached only when the writing did not throw; a failure or cancellation leaves the function
    // before the log entry and the message.
    AppendLog(L::T("USB completed.", "USB hoàn tất."));
    ChoiceDialog::ShowInfoAsync(this, L::T("Bootable USB", "USB khởi động"),
                                L::T("The USB drive is ready.", "USB đã sẵn sàng."));
}

void MainWindow::DriveToolsAsync() {
    DriveToolActions actions;
    // The dialog gets the two device commands as callbacks and passes itself as their owner, so
    // their questions, progress and errors appear over it. They capture this window, which
    // outlives the dialog shown below.
    actions.CopyDisc = [this](QWidget* owner, const QString& device) { ReadDiscToImageAsync(owner, device); };
    actions.Erase = [this](QWidget* owner, const QString& device, bool full) { EraseDiscAsync(owner, device, full); };
    DriveToolsDialog dialog(std::move(actions));
    dialog.ShowDialog(this);
}

void MainWindow::ReadDiscToImageAsync(QWidget* owner, const QString& device) {
    if (!EnsureAdminAsync()) return;
    const std::optional<QString> path =
        Ui::Pickers::SaveFile(owner, L::T("Save disc image", "Lưu ảnh đĩa"), QStringLiteral("disc.iso"),
                              QStringLiteral("iso"), Ui::Pickers::IsoOnly());
    if (!path) return;
    // Started from within the open drive tools, so an ordinary failure is shown here and the
    // dialog stays usable for another try.
    ShowFailures(owner, [&] {
        // Inside the guarded steps so that the refusal is shown over the owner like any other
        // failure, and ahead of the first read so the source image is not touched.
        RefuseProjectSource(Project(), *path);
        ProgressDialog::RunAsync(owner, L::T("Copying disc", "Đang sao đĩa"),
                                 [&](const Sink& sink) { IsoCore::ReadDisc(device, *path, sink); });
        AppendLog(L::T("Disc copied to ", "Đã sao đĩa ra ") + *path);
        if (ChoiceDialog::ShowAsync(owner, L::T("Done", "Hoàn tất"), L::T("Open the new image?", "Mở ảnh vừa tạo?"),
                                    false, {L::T("Open", "Mở"), L::T("Close", "Đóng")}) == 0)
            OpenImageAsync(*path, true);
    });
}

void MainWindow::EraseDiscAsync(QWidget* owner, const QString& device, bool full) {
    if (!EnsureAdminAsync()) return;
    // The drive letter is named in the question because this is the last stop before the disc's
    // data goes.
    if (ChoiceDialog::ShowAsync(owner, L::T("Erase disc", "Xoá đĩa"),
                                Replaced(L::T("Erase all data on the disc in drive {0}?",
                                              "Xoá toàn bộ dữ liệu trên đĩa ở ổ {0}?"),
                                         device),
                                true, {L::T("Erase", "Xoá"), Cancel()}) != 0)
        return;
    ShowFailures(owner, [&] {
        ProgressDialog::RunAsync(owner, L::T("Erasing disc", "Đang xoá đĩa"),
                                 [&](const Sink& sink) { IsoCore::Erase(device, full, sink); });
        // Only a finished erase is logged; after a failure ShowFailures has left these steps
        // already.
        AppendLog(L::T("Disc erased.", "Đã xoá đĩa."));
    });
}

void MainWindow::MountAsync() {
    if (!EnsureAdminAsync()) return;
    const std::optional<std::vector<IsoCore::MountedImage>> listed =
        BackgroundTask::Run(this, [] { return IsoCore::MountedImages(); });
    // An empty optional means there is no list to work with. An empty list is a different case: it
    // goes on to the menu, which can still offer mounting.
    if (!listed) return;
    const std::vector<IsoCore::MountedImage>& mounted = *listed;
    const MountMenu menu = MountMenuFor(mounted, currentImagePath_);
    const int choice = ChoiceDialog::ShowAsync(this, L::T("Virtual drive", "Ổ ảo"), menu.Message, false, menu.Buttons);
    // The button number is turned into an action using the same menu and the same list size.
    // action.Index therefore points into mounted, which must not change between building the menu
    // and using the index.
    const MountAction action = MountActionOf(menu, choice, static_cast<int>(mounted.size()));
    QString image;
    switch (action.What) {
        case MountAction::Kind::None:
            return;
        case MountAction::Kind::Unmount: {
            // Copied out of the list and captured by value, so the background task works on its
            // own string.
            const QString mountPoint = mounted[static_cast<std::size_t>(action.Index)].MountPoint;
            if (!BackgroundTask::Run(this, [mountPoint] { IsoCore::Check(qvx_unmount(Core::Native::Text(mountPoint))); }))
                return;
            AppendLog(Replaced(L::T("Unmounted {0}", "Đã gỡ {0}"), mountPoint));
            // Unmounting ends the command here. The two mounting cases break out of the switch
            // instead and share the code below it, with image set.
            return;
        }
        case MountAction::Kind::PickAndMount: {
            const std::optional<QString> picked =
                Ui::Pickers::OpenFile(this, L::T("Mount image", "Gắn ảnh"), Ui::Pickers::IsoOnly());
            if (!picked) return;
            image = *picked;
            break;
        }
        case MountAction::Kind::MountCurrent:
            // Mounts the file on disk, so edits not yet saved are not part of what appears in the
            // drive.
            image = currentImagePath_;
            break;
    }
    const std::optional<QString> result = BackgroundTask::Run(this, [image] { return IsoCore::Mount(image); });
    if (!result) return;
    const QString& mountPoint = *result;
    // An empty mount point is not a failure: the image is mounted but no location is known, so the
    // arrow is left out here and the status shows the short form. With a location E: the log line
    // ends in an arrow and "E:".
    AppendLog(L::T("Mounted: ", "Đã gắn: ") + image +
              (mountPoint.isEmpty() ? QString() : QStringLiteral(" \u2192 ") + mountPoint));
    SetStatus(mountPoint.isEmpty() ? L::T("Mounted.", "Đã gắn.")
                                   : Replaced(L::T("Mounted at {0}", "Đã gắn vào {0}"), mountPoint));
}

void MainWindow::ConvertAsync() {
    ConvertDialog dialog(currentImagePath_);
    const std::optional<ConvertRequest> request = dialog.ShowFor(this);
    if (!request) return;
    // One output name can lead to more than one file, so the checks below go over the whole list.
    const QStringList targets = ConvertTargets(request->Output, request->Format);
    // All targets are checked against the project's source before the first overwrite question, so
    // the user is not asked about a conversion that would be refused anyway. A no to a single
    // question then stops it with nothing written.
    for (const QString& target : targets) RefuseProjectSource(Project(), target);
    // Each file the conversion writes, not only the name typed.
    for (const QString& target : targets)
        if (!MayReplace(this, target)) return;
    // Works on the source file named in the request, not on the open project's contents.
    ProgressDialog::RunAsync(this, L::T("Converting", "Đang chuyển đổi"), [&](const Sink& sink) {
        IsoCore::Convert(request->Source, request->Output, request->Format, sink);
    });
    AppendLog(L::T("Converted: ", "Đã chuyển đổi: ") + request->Output);
    ChoiceDialog::ShowInfoAsync(this, L::T("Convert", "Chuyển đổi"), L::T("Done: ", "Xong: ") + request->Output);
}

void MainWindow::MakeFromFolderAsync() {
    if (!ConfirmDiscardAsync()) return;
    const std::optional<QString> folder =
        Ui::Pickers::OpenFolder(this, L::T("Folder to turn into an ISO", "Thư mục cần tạo thành ISO"));
    if (!folder) return;
    // Built beside the open project. If adding an entry or setting a boot image throws, the open
    // project has not been replaced.
    IsoProject project = IsoProject::CreateNew();
    // The folder's contents become the root; a name already there (two
    // Linux names that differ only in case) is an error, never a merge.
    const QFileInfoList entries =
        QDir(*folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Unsorted);
    // Only the folder's direct entries are walked, each subfolder being handed over as one path.
    // The first entry that fails ends the whole command through Check.
    for (const QFileInfo& entry : entries)
        IsoCore::Check(qvx_project_add_path(project.Handle(), 1, Core::Native::Text(entry.filePath()), 0));
    project.SetLabel(FolderLabel(*folder));
    // Looks a path up inside the new project, not on the disk. A result above zero is a file that
    // was found and is passed on to SetBoot; anything else counts as absent.
    const auto find = [&](const char16_t* path) { return qvx_project_find(project.Handle(), path); };
    // At most one of these two is used. A folder holding both etfsboot.com and isolinux.bin gets
    // the first, since the else branch is then skipped.
    if (const int32_t etfsboot = find(u"\\boot\\etfsboot.com"); etfsboot > 0) {
        project.SetBoot(0, std::nullopt, etfsboot, 0, 8, false);
    } else if (const int32_t isolinux = find(u"\\isolinux\\isolinux.bin"); isolinux > 0) {
        project.SetBoot(0, std::nullopt, isolinux, 0, 4, true);
    }
    // A separate if, so this entry is added to whichever was chosen above. A folder with
    // etfsboot.com and efisys.bin gets two SetBoot calls, the first with 0 and this one with 0xEF.
    if (const int32_t efisys = find(u"\\efi\\microsoft\\boot\\efisys.bin"); efisys > 0)
        project.SetBoot(0xEF, std::nullopt, efisys, 0, 0, false);
    // The project is moved away here, so every use of it, including through find, has to come
    // before. The empty path says that no image file belongs to it yet.
    ReplaceProject(std::move(project), QString());
    AppendLog(L::T("Project created from folder: ", "Đã tạo dự án từ thư mục: ") + *folder);
    // The result is not looked at: if the user does not save, the new project simply stays open.
    SaveCore(true);
}

void MainWindow::BackupDiskAsync() {
    if (!EnsureAdminAsync()) return;
    DiskBackupDialog dialog;
    const std::any result = dialog.ShowDialog(this);
    // The same request type as in UsbAsync with the direction turned round: here ImagePath is the
    // file to be written and DiskNumber the disk to be read.
    const auto* request = std::any_cast<UsbRequest>(&result);
    if (!request) return;
    // Refusal first, question second: a target the project still reads from is never offered for
    // replacement.
    RefuseProjectSource(Project(), request->ImagePath);
    if (!MayReplace(this, request->ImagePath)) return;
    ProgressDialog::RunAsync(this, L::T("Backing up disk", "Đang sao lưu ổ đĩa"), [&](const Sink& sink) {
        IsoCore::ReadDiskImage(request->DiskNumber, request->ImagePath, sink);
    });
    AppendLog(L::T("Disk backed up to ", "Đã sao lưu ổ ra ") + request->ImagePath);
}

void MainWindow::ChecksumAsync() {
    // Left empty when no image is open or its file is gone, which leads straight to the file
    // picker below.
    QString file = !currentImagePath_.isEmpty() && QFileInfo(currentImagePath_).isFile() ? currentImagePath_ : QString();
    const QString title = L::T("Checksum", "Mã kiểm tra");
    if (!file.isEmpty()) {
        const int answer = ChoiceDialog::ShowAsync(
            this, title, QFileInfo(file).fileName(), false,
            {L::T("Current image", "Ảnh hiện tại"), L::T("Choose a file...", "Chọn tệp khác..."), Cancel()});
        // Clearing the name sends this answer through the same picker as the case with no image.
        // Answer 0 keeps the file, and any other ends the command.
        if (answer == 1) file.clear();
        else if (answer != 0) return;
    }
    if (file.isEmpty()) {
        const std::optional<QString> picked =
            Ui::Pickers::OpenFile(this, L::T("Choose file", "Chọn tệp"), Ui::Pickers::AllFiles());
        if (!picked) return;
        file = *picked;
    }
    // The value returned by the work function comes back through RunAsync. The sums are those of
    // the file on disk, so unsaved changes to the project do not alter them.
    const QString report = ProgressDialog::RunAsync(this, L::T("Computing checksums", "Đang tính mã kiểm tra"),
                                                    [&](const Sink& sink) { return IsoCore::Hash(file, sink); });
    TextViewDialog(title, report).ShowDialog(this);
}

}  // namespace Quorvantilexis
