// The main window's keyboard shortcuts as a table: which command a key
// starts, given what has the focus. The window's key filter asks it.
#pragma once

#include <Qt>

class QWidget;

namespace Quorvantilexis {

// What has the keyboard focus when a key reaches the window.
enum class FocusKind {
    Other,
    TextBox,   // any text box, also a read-only one: it keeps its keys
    FileList,  // the file list or a part of it
};

enum class WindowCommand {
    None,
    GoUp,
    AddFiles,
    Delete,
    Rename,
    NewFolder,
    ImageInfo,
    BootOptions,
    Extract,
    NewImage,
    OpenImage,
    Save,
    SaveAs,
    OpenSelected,  // Enter in the file list
};

// Ctrl is the Control modifier; Shift matters for S alone, every other
// modifier is ignored (Ctrl+Delete deletes like Delete).
WindowCommand KeyCommand(FocusKind focus, int key, Qt::KeyboardModifiers modifiers);

// The kind of the focused widget (none: Other); fileList may be null.
FocusKind FocusKindOf(const QWidget* focused, const QWidget* fileList);

}  // namespace Quorvantilexis
