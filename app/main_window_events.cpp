// The main window's events: opening, size changes, keys, dragging files in
// and dropping them, closing, and the clean-up of temporary files.
#include "main_window.h"

#include "app/core/core_exception.h"
#include "app/dialogs/choice_dialog.h"
#include "app/dialogs/progress_dialog.h"
#include "app/image_command_rules.h"
#include "app/program.h"
#include "app/temp_folder.h"
#include "app/ui/guarded_slot.h"
#include "app/ui/language.h"
#include "label_box.h"

#include "qvx.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>

#include <exception>
#include <optional>

namespace Quorvantilexis {

namespace {

// The local paths of a drag's files; none when it carries no files.
QStringList LocalPaths(const QMimeData* data) {
    QStringList paths;
    if (!data || !data->hasUrls()) return paths;
    for (const QUrl& url : data->urls()) {
        const QString path = url.toLocalFile();
        if (!path.isEmpty()) paths << path;
    }
    return paths;
}

}  // namespace

// Sees every key pressed in the window before the focused widget does: a
// list or tree would take Backspace or a letter for a search of its own.
class MainWindow::KeyFilter : public QObject {
public:
    explicit KeyFilter(MainWindow* window) : QObject(window), window_(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->window() != window_) return false;
        bool handled = false;
        Ui::RunGuarded([&] { handled = window_->OnKeyDownGlobal(widget, static_cast<QKeyEvent*>(event)); });
        return handled;
    }

private:
    MainWindow* window_;
};

std::optional<Command> KeyCommand(FocusKind focus, int key, Qt::KeyboardModifiers modifiers) {
    if (focus == FocusKind::TextBox) return std::nullopt;
    switch (key) {
        case Qt::Key_Backspace: return Command::GoUp;
        case Qt::Key_Insert: return Command::AddFiles;
        case Qt::Key_Delete: return Command::Delete;
        case Qt::Key_F2: return Command::Rename;
        case Qt::Key_F7: return Command::NewFolder;
        case Qt::Key_F9: return Command::ImageInfo;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (focus == FocusKind::FileList) return Command::OpenSelected;
            return std::nullopt;
        default: break;
    }
    if (!modifiers.testFlag(Qt::ControlModifier)) return std::nullopt;
    switch (key) {
        case Qt::Key_B: return Command::BootOptions;
        case Qt::Key_E: return Command::Extract;
        case Qt::Key_N: return Command::NewImage;
        case Qt::Key_O: return Command::OpenImageDialog;
        case Qt::Key_S: return modifiers.testFlag(Qt::ShiftModifier) ? Command::SaveAs : Command::Save;
        default: return std::nullopt;
    }
}

FocusKind FocusKindOf(const QWidget* focused, const QWidget* fileList) {
    if (!focused) return FocusKind::Other;
    if (qobject_cast<const QLineEdit*>(focused) || qobject_cast<const QTextEdit*>(focused) ||
        qobject_cast<const QPlainTextEdit*>(focused) || qobject_cast<const QAbstractSpinBox*>(focused))
        return FocusKind::TextBox;
    if (fileList && (focused == fileList || fileList->isAncestorOf(focused))) return FocusKind::FileList;
    return FocusKind::Other;
}

void MainWindow::OnLookChanged() {
    Program::SaveSettings();
    BuildUi();
}

void MainWindow::PlaceOverlay() {
    if (dropOverlay_ && root_) {
        dropOverlay_->setGeometry(root_->rect());
        dropOverlay_->raise();
    }
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    PlaceOverlay();
    ApplyResponsiveLayout(width(), height());
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    PlaceOverlay();
    if (opened_) return;
    opened_ = true;
    qApp->installEventFilter(new KeyFilter(this));
    Opened(Program::StartupFile());
}

void MainWindow::Opened(const std::optional<QString>& startupFile) {
    AppendLog(StartLine(qvx_is_admin() != 0));
    if (!startupFile || startupFile->isEmpty()) return;
    const QString path = *startupFile;
    QTimer::singleShot(0, this, Ui::Guarded([this, path] { Guard([this, path] { OpenImageAsync(path, true); }); }));
}

bool MainWindow::OnKeyDownGlobal(QWidget* receiver, QKeyEvent* event) {
    // The focused widget decides; a key a text box did not take comes by
    // again on its way to the box's parents, and is still the box's. A key
    // sent to a widget without the focus is that widget's.
    QWidget* focused = QApplication::focusWidget();
    if (!focused || focused->window() != this) focused = receiver;
    FocusKind focus = FocusKindOf(focused, fileList_);
    if (FocusKindOf(receiver, fileList_) == FocusKind::TextBox) focus = FocusKind::TextBox;
    const std::optional<Command> command = KeyCommand(focus, event->key(), event->modifiers());
    if (!command) return false;
    event->accept();
    Start(*command);
    return true;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // A job holds the project: its progress window stays in front. Also for
    // a close already confirmed, which a job started since may have met.
    if (ProgressDialog::RunningCount() > 0) {
        event->ignore();
        return;
    }
    if (closeConfirmed_) {
        Cleanup();
        event->accept();
        return;
    }
    ApplyLabel();
    // A flag that cannot be read counts as unsaved work: the question
    // decides, never a guess that drops it.
    bool modified = true;
    try {
        modified = project_ && project_->GetInfo().Modified;
    } catch (const std::exception&) {
    }
    if (!modified) {
        Cleanup();
        event->accept();
        return;
    }
    event->ignore();
    if (closeQuestionOpen_) return;
    closeQuestionOpen_ = true;
    // Asked once the close request has been answered.
    QTimer::singleShot(0, this, Ui::Guarded([this] { AskBeforeClosing(); }));
}

void MainWindow::AskBeforeClosing() {
    {
        const CommandScope running(*this);
        try {
            if (ConfirmDiscardAsync()) {
                closeConfirmed_ = true;
                close();
            }
        } catch (const Core::CoreException& e) {
            if (!e.Cancelled()) ChoiceDialog::ShowInfoAsync(this, L::T("Error", "Lỗi"), e.Message());
        } catch (const std::exception& e) {
            ChoiceDialog::ShowInfoAsync(this, L::T("Error", "Lỗi"), QString::fromUtf8(e.what()));
        }
    }
    closeQuestionOpen_ = false;
}

void MainWindow::Cleanup() {
    // A command still below on the stack (a dialog's loop that ended with
    // the close) keeps using the project until it returns: it goes then.
    if (runningCommands_ > 0) {
        cleanupPending_ = true;
        return;
    }
    cleanupPending_ = false;
    RemoveTemporaryFiles();
    if (project_) {
        project_->Dispose();
        project_.reset();
    }
}

void MainWindow::RemoveTemporaryFiles() {
    // Each path on its own: one that cannot be removed stops nothing.
    for (const QString& path : temporaryIsoFiles_) QFile::remove(path);
    temporaryIsoFiles_.clear();
    TempFolder::Remove();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    const bool files = AcceptFiles(event);
    if (dropOverlay_) dropOverlay_->setVisible(files);
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event) { AcceptFiles(event); }

bool MainWindow::AcceptFiles(QDropEvent* event) {
    if (LocalPaths(event->mimeData()).isEmpty()) {
        event->ignore();
        return false;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return true;
}

void MainWindow::dragLeaveEvent(QDragLeaveEvent* event) {
    QMainWindow::dragLeaveEvent(event);
    if (dropOverlay_) dropOverlay_->hide();
}

void MainWindow::dropEvent(QDropEvent* event) {
    if (dropOverlay_) dropOverlay_->hide();
    const QStringList paths = LocalPaths(event->mimeData());
    if (paths.isEmpty()) return;
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // After the drop has returned: the drag source is not held while the
    // command asks its questions.
    QTimer::singleShot(0, this, Ui::Guarded([this, paths] { Guard([this, paths] { DropPaths(paths); }); }));
}

void MainWindow::DropPaths(const QStringList& paths) {
    if (!DropAsksOpenOrAdd(paths)) {
        AddPathsAsync(paths);
        return;
    }
    const int choice = ChoiceDialog::ShowAsync(
        this, QFileInfo(paths.front()).fileName(),
        L::T("Open this image, or add the file into the current image?", "Mở ảnh này, hay thêm tệp vào ảnh hiện tại?"),
        false, {L::T("Open image", "Mở ảnh"), L::T("Add as file", "Thêm như tệp"), L::T("Cancel", "Huỷ")});
    if (choice == 0) OpenImageAsync(paths.front(), true);
    if (choice == 1) AddPathsAsync(paths);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == volumeLabelBox_ && volumeLabelBox_ && event->type() == QEvent::FocusOut) {
        Ui::RunGuarded([this] { ApplyLabel(); });
    } else if (watched == fileListPanel_ && fileListPanel_ && event->type() == QEvent::Resize) {
        Ui::RunGuarded([this] { UpdateFileListColumns(fileListPanel_->width()); });
    } else if (watched == capacityTrack_ && capacityTrack_ && event->type() == QEvent::Resize) {
        Ui::RunGuarded([this] { UpdateCapacity(); });
    }
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace Quorvantilexis
