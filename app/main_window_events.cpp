// The main window's event handlers: keyboard shortcuts, dragging and
// dropping files, the start-up actions and the closing rules.
#include "main_window_keys.h"

#include <QAbstractSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace Quorvantilexis {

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
