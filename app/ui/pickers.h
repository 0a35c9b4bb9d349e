// The file and folder pickers with the program's file-type filters. They
// return plain local paths, so no caller touches the dialogs themselves.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace Quorvantilexis::Ui {

// One choice of the picker's type list: a display name and its glob
// patterns, matched without regard to case.
struct FileType {
    QString Name;
    QStringList Patterns;
};
using FileTypes = QList<FileType>;

// Everything a picker is asked for; the one function that shows pickers
// takes it whole.
struct PickerRequest {
    enum class Kind { OpenFile, OpenFiles, OpenFolder, SaveFile };
    Kind kind = Kind::OpenFile;
    QWidget* owner = nullptr;
    QString title;
    FileTypes filters;
    std::optional<QString> startFolder;  // none: where the picker chooses
    QString suggestedName;               // save only
    QString defaultExtension;            // save only, without the dot
};

class Pickers {
public:
    Pickers() = delete;

    // Each read builds the list anew, in the current language. "All files"
    // is "*": Linux names often have no extension.
    static FileTypes Images();
    static FileTypes IsoOnly();
    static FileTypes DiskImages();
    static FileTypes AllFiles();

    // Modal over owner, on the UI thread. Cancelling is no error: it gives
    // none (or an empty list).
    static std::optional<QString> OpenFile(QWidget* owner, const QString& title, const FileTypes& filters,
                                           const QString& startPath = {});
    static QStringList OpenFiles(QWidget* owner, const QString& title);
    static std::optional<QString> OpenFolder(QWidget* owner, const QString& title);
    // Starts in the suggested path's folder with its file name filled in;
    // an existing file is replaced only after our own question, and "Cancel"
    // there goes back to the picker.
    static std::optional<QString> SaveFile(QWidget* owner, const QString& title, const QString& suggestedPath,
                                           const QString& defaultExtension, const FileTypes& filters);

private:
    // The folder a picker starts in: the path when it is a folder, else its
    // parent when that exists, else none.
    static std::optional<QString> Folder(const QString& path);
    // Builds the picker, shows it modally and returns the chosen local
    // paths, empty when cancelled. The only place a picker is shown.
    static QStringList Run(const PickerRequest& request);
    static bool ConfirmOverwrite(QWidget* owner, const QString& path);
};

}  // namespace Quorvantilexis::Ui
