// The main window's events: opening, size changes, keys, dragging files in
// and dropping them, and closing.
#include "main_window.h"
#include "main_window_keys.h"

#include "app/dialogs/choice_dialog.h"
#include "app/dialogs/progress_dialog.h"
#include "app/program.h"
#include "app/theme.h"
#include "app/ui/guarded_slot.h"
#include "app/ui/language.h"
#include "file_list_model.h"
#include "label_box.h"

#include "qvx.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>

#include <optional>

namespace Quorvantilexis {

namespace {

const QStringList kImageExtensions = {QStringLiteral(".iso"), QStringLiteral(".img"), QStringLiteral(".ima"),
                                      QStringLiteral(".bin"), QStringLiteral(".cue"), QStringLiteral(".nrg"),
                                      QStringLiteral(".mdf"), QStringLiteral(".mds"), QStringLiteral(".ccd")};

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

bool IsTextBox(const QWidget* widget) {
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget) ||
           qobject_cast<const QTextEdit*>(widget);
}

}  // namespace

std::optional<Command> CommandForKey(int key, Qt::KeyboardModifiers modifiers) {
    const bool ctrl = modifiers.testFlag(Qt::ControlModifier);
    switch (key) {
        case Qt::Key_Backspace:
            return Command::GoUp;
        case Qt::Key_Insert:
            return Command::AddFiles;
        case Qt::Key_Delete:
            return Command::Delete;
        case Qt::Key_F2:
            return Command::Rename;
        case Qt::Key_F7:
            return Command::NewFolder;
        case Qt::Key_F9:
            return Command::ImageInfo;
        default:
            break;
    }
    if (!ctrl) return std::nullopt;
    switch (key) {
        case Qt::Key_B:
            return Command::BootOptions;
        case Qt::Key_E:
            return Command::Extract;
        case Qt::Key_N:
            return Command::NewImage;
        case Qt::Key_O:
            return Command::OpenImageDialog;
        case Qt::Key_S:
            return modifiers.testFlag(Qt::ShiftModifier) ? Command::SaveAs : Command::Save;
        default:
            return std::nullopt;
    }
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
    Opened(Program::StartupFile());
}

void MainWindow::Opened(const std::optional<QString>& startupFile) {
    AppendLog(L::T(QStringLiteral("Quorvantilexis started"), QStringLiteral("Quorvantilexis đã khởi động")) +
              QStringLiteral(" \u2014 ") + (qvx_is_winpe() != 0 ? QStringLiteral("WinPE") : QStringLiteral("Linux")) +
              (qvx_is_admin() != 0 ? QStringLiteral(" (Administrator)") : QString()));
    if (!startupFile || startupFile->isEmpty()) return;
    const QString path = *startupFile;
    QTimer::singleShot(0, this, Ui::Guarded([this, path] { Guard([this, path] { OpenImageAsync(path, true); }); }));
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    // Keys typed into a text box are the box's own.
    if (IsTextBox(QApplication::focusWidget())) {
        QMainWindow::keyPressEvent(event);
        return;
    }
    const std::optional<Command> command = CommandForKey(event->key(), event->modifiers());
    if (!command) {
        QMainWindow::keyPressEvent(event);
        return;
    }
    event->accept();
    Start(*command);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // A job holds the project: its progress window stays in front.
    if (ProgressDialog::RunningCount() > 0) {
        event->ignore();
        return;
    }
    ApplyLabel();
    project_.reset();
    event->accept();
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
    QTimer::singleShot(0, this, Ui::Guarded([this, paths] { Guard([this, paths] { DropPaths(paths); }); }));
}

void MainWindow::DropPaths(const QStringList& paths) {
    if (paths.size() == 1) {
        const QFileInfo file(paths.front());
        const QString name = file.fileName();
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        const QString extension = dot >= 0 ? name.mid(dot).toLower() : QString();
        if (file.isFile() && kImageExtensions.contains(extension)) {
            const int choice =
                ChoiceDialog::ShowAsync(this, name,
                                        L::T(QStringLiteral("Open this image, or add the file into the current image?"),
                                             QStringLiteral("Mở ảnh này, hay thêm tệp vào ảnh hiện tại?")),
                                        false,
                                        {L::T(QStringLiteral("Open image"), QStringLiteral("Mở ảnh")),
                                         L::T(QStringLiteral("Add as file"), QStringLiteral("Thêm như tệp")),
                                         L::T(QStringLiteral("Cancel"), QStringLiteral("Huỷ"))});
            if (choice == 0) OpenImageAsync(paths.front(), true);
            if (choice == 1) AddPathsAsync(paths);
            return;
        }
    }
    AddPathsAsync(paths);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == volumeLabelBox_ && volumeLabelBox_ && event->type() == QEvent::FocusOut) {
        Ui::RunGuarded([this] { ApplyLabel(); });
    } else if (watched == fileList_ && fileList_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            Start(Command::OpenSelected);
            return true;
        }
    } else if (watched == fileListPanel_ && fileListPanel_ && event->type() == QEvent::Resize) {
        Ui::RunGuarded([this] { UpdateFileListColumns(fileListPanel_->width()); });
    } else if (watched == capacityTrack_ && capacityTrack_ && event->type() == QEvent::Resize) {
        Ui::RunGuarded([this] { UpdateCapacity(); });
    }
    return QMainWindow::eventFilter(watched, event);
}

WindowCommand KeyCommand(FocusKind focus, int key, Qt::KeyboardModifiers modifiers) {
    if (focus == FocusKind::TextBox) return WindowCommand::None;
    const bool ctrl = modifiers.testFlag(Qt::ControlModifier);
    switch (key) {
        case Qt::Key_Backspace: return WindowCommand::GoUp;
        case Qt::Key_Insert: return WindowCommand::AddFiles;
        case Qt::Key_Delete: return WindowCommand::Delete;
        case Qt::Key_F2: return WindowCommand::Rename;
        case Qt::Key_F7: return WindowCommand::NewFolder;
        case Qt::Key_F9: return WindowCommand::ImageInfo;
        case Qt::Key_Return:
        case Qt::Key_Enter: return focus == FocusKind::FileList ? WindowCommand::OpenSelected : WindowCommand::None;
        default: break;
    }
    if (!ctrl) return WindowCommand::None;
    switch (key) {
        case Qt::Key_B: return WindowCommand::BootOptions;
        case Qt::Key_E: return WindowCommand::Extract;
        case Qt::Key_N: return WindowCommand::NewImage;
        case Qt::Key_O: return WindowCommand::OpenImage;
        case Qt::Key_S: return modifiers.testFlag(Qt::ShiftModifier) ? WindowCommand::SaveAs : WindowCommand::Save;
        default: return WindowCommand::None;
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

}  // namespace Quorvantilexis
