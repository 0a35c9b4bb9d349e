/*
 * Asks the user for files or folders through one modal dialog path and hands back plain paths.
 * Each public picker function fills a PickerRequest and passes it to Run, which configures a
 * QFileDialog, describes it in an Asked record and lets Ask obtain the answer. Cancelling comes
 * back as an empty list, which the single-path functions turn into nullopt. SaveFile adds a loop
 * around Run: a target that already exists goes through ConfirmOverwrite, and a refusal reopens
 * the picker at the same place.
 */
#include "pickers.h"

#include "answer_seam.h"
#include "language.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

namespace Quorvantilexis::Ui {

namespace {

// Built on each call because L::T picks the language at that moment; a static copy would keep the
// old language after a switch.
FileType AllFilesType() { return {L::T("All files", "Tất cả tệp"), {QStringLiteral("*")}}; }

// Gives the form QFileDialog parses: the type "Disk image" with *.img, *.iso and *.bin becomes
// "Disk image (*.img *.iso *.bin)". The patterns must be separated by spaces inside the
// parentheses.
QStringList NameFilters(const FileTypes& filters) {
    QStringList names;
    for (const FileType& type : filters) names << type.Name + QStringLiteral(" (") + type.Patterns.join(' ') + ')';
    return names;
}

}  // namespace

// The first entry is the one the dialog starts with, so the specific type comes before "All
// files".
FileTypes Pickers::Images() {
    return {{L::T("Disc images", "Ảnh đĩa"),
             {"*.iso", "*.img", "*.bin", "*.cue", "*.nrg", "*.mdf", "*.mds", "*.ccd", "*.ima"}},
            AllFilesType()};
}

FileTypes Pickers::IsoOnly() { return {{L::T("ISO image", "Ảnh ISO"), {"*.iso"}}, AllFilesType()}; }

FileTypes Pickers::DiskImages() {
    return {{L::T("Disk image", "Ảnh ổ đĩa"), {"*.img", "*.iso", "*.bin"}}, AllFilesType()};
}

FileTypes Pickers::AllFiles() { return {AllFilesType()}; }

std::optional<QString> Pickers::OpenFile(QWidget* owner, const QString& title, const FileTypes& filters,
                                         const QString& startPath) {
    PickerRequest request;
    request.kind = PickerRequest::Kind::OpenFile;
    request.owner = owner;
    request.title = title;
    request.filters = filters;
    // An empty or unusable start path gives none here, and Run then leaves the dialog's own
    // starting folder alone.
    request.startFolder = Folder(startPath);
    const QStringList chosen = Run(request);
    if (chosen.isEmpty()) return std::nullopt;
    return chosen.first();
}

QStringList Pickers::OpenFiles(QWidget* owner, const QString& title) {
    PickerRequest request;
    request.kind = PickerRequest::Kind::OpenFiles;
    request.owner = owner;
    request.title = title;
    request.filters = AllFiles();
    return Run(request);
}

std::optional<QString> Pickers::OpenFolder(QWidget* owner, const QString& title) {
    PickerRequest request;
    request.kind = PickerRequest::Kind::OpenFolder;
    request.owner = owner;
    request.title = title;
    const QStringList chosen = Run(request);
    if (chosen.isEmpty()) return std::nullopt;
    return chosen.first();
}

std::optional<QString> Pickers::SaveFile(QWidget* owner, const QString& title, const QString& suggestedPath,
                                         const QString& defaultExtension, const FileTypes& filters) {
    PickerRequest request;
    request.kind = PickerRequest::Kind::SaveFile;
    request.owner = owner;
    request.title = title;
    request.filters = filters;
    request.defaultExtension = defaultExtension;
    // Only the last path component goes into the name field; the folder part is worked out
    // separately by Folder. For "/data/x.iso" that is "x.iso" and, if it exists, "/data".
    request.suggestedName = suggestedPath.isEmpty() ? QString() : QFileInfo(suggestedPath).fileName();
    request.startFolder = Folder(suggestedPath);
    for (;;) {
        const QStringList chosen = Run(request);
        if (chosen.isEmpty()) return std::nullopt;
        const QString& path = chosen.first();
        const QFileInfo target(path);
        // exists() follows symbolic links, so a link whose target is gone reports false. The
        // isSymLink test makes such a link count as an existing entry too, and the user is still
        // asked.
        if ((!target.exists() && !target.isSymLink()) || ConfirmOverwrite(owner, path)) return path;
        // "Cancel" on the question is a second thought, not the end: the
        // picker comes back where the user was.
        request.startFolder = Folder(path);
        // Only folder and name change between rounds; title, filters and extension stay in the
        // request. After refusing to replace "/data/x.iso", the user sees "/data" with "x.iso"
        // filled in.
        request.suggestedName = target.fileName();
    }
}

// Works on the text of the path, so the file itself need not exist, but the resulting folder must.
// "/data/new.iso" gives "/data" if that is a folder, while a bare "new.iso" has no slash and gives
// none. A relative folder is returned as an absolute path.
std::optional<QString> Pickers::Folder(const QString& path) {
    if (path.isEmpty()) return std::nullopt;
    QString candidate;
    if (QFileInfo(path).isDir()) {
        candidate = path;
    } else {
        const qsizetype slash = path.lastIndexOf('/');
        if (slash < 0) return std::nullopt;
        // For "/x.iso" the slash is at index 0 and left(0) would be empty, so the root is named
        // explicitly.
        candidate = slash == 0 ? QStringLiteral("/") : path.left(slash);
    }
    const QFileInfo folder(candidate);
    if (!folder.isDir()) return std::nullopt;
    return folder.absoluteFilePath();
}

QStringList Pickers::Run(const PickerRequest& request) {
    // Qt's own picker, not the desktop's: it looks the same everywhere, it
    // can be found and answered in tests, and it matches filters in any case.
    QFileDialog dialog(request.owner, request.title);
    // Set before the other properties, as Qt requires for this option.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // Clears one flag and keeps the rest of the dialog's filter, so "*.iso" also lists "DISC.ISO".
    dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
    switch (request.kind) {
        case PickerRequest::Kind::OpenFile:
            dialog.setFileMode(QFileDialog::ExistingFile);
            break;
        case PickerRequest::Kind::OpenFiles:
            dialog.setFileMode(QFileDialog::ExistingFiles);
            break;
        case PickerRequest::Kind::OpenFolder:
            dialog.setFileMode(QFileDialog::Directory);
            dialog.setOption(QFileDialog::ShowDirsOnly);
            break;
        case PickerRequest::Kind::SaveFile:
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setFileMode(QFileDialog::AnyFile);
            // The question is ours, in the user's language (SaveFile).
            dialog.setOption(QFileDialog::DontConfirmOverwrite);
            dialog.setDefaultSuffix(request.defaultExtension);
            break;
    }
    // OpenFolder sends no filters, and the dialog then keeps its default.
    if (!request.filters.isEmpty()) dialog.setNameFilters(NameFilters(request.filters));
    if (request.startFolder) dialog.setDirectory(*request.startFolder);
    // This is a bare name, so it comes after setDirectory and is taken relative to the folder set
    // there.
    if (!request.suggestedName.isEmpty()) dialog.selectFile(request.suggestedName);

    Asked asked;
    asked.kind = AskKind::Picker;
    asked.owner = request.owner;
    asked.title = request.title;
    // Describes the dialog to Ask in text form, for example "ISO image (*.iso);;All files (*)";
    // the text is empty for a folder picker.
    asked.message = NameFilters(request.filters).join(QStringLiteral(";;"));
    asked.text = request.startFolder.value_or(QString());
    if (!request.suggestedName.isEmpty()) asked.text = QDir(asked.text).filePath(request.suggestedName);
    // The callback captures the dialog by reference, so it may run only while this call is active.
    // An empty std::any means cancelled.
    const std::any answer = Ask(asked, dialog, [&dialog]() -> std::any {
        if (dialog.exec() != QDialog::Accepted) return {};
        return dialog.selectedFiles();
    });
    QStringList chosen;
    // The callback yields a QStringList, but an answer from Ask may also be a single QString. The
    // pointer form of any_cast gives null for another type or an empty any, so neither branch
    // throws and the list stays empty.
    if (const auto* one = std::any_cast<QString>(&answer)) chosen << *one;
    if (const auto* several = std::any_cast<QStringList>(&answer)) chosen = *several;
    // An empty path counts as no choice, so callers that test isEmpty() treat it as a cancel.
    chosen.removeAll(QString());
    return chosen;
}

bool Pickers::ConfirmOverwrite(QWidget* owner, const QString& path) {
    QMessageBox question(QMessageBox::Warning, L::T("Overwrite?", "Ghi đè?"),
                         L::T("%1 already exists. Replace it?", "%1 đã tồn tại. Thay thế?").arg(path),
                         QMessageBox::NoButton, owner);
    // The path is part of the message; as plain text, a file name containing markup such as "<b>"
    // is shown literally.
    question.setTextFormat(Qt::PlainText);
    QPushButton* replace = question.addButton(L::T("Replace", "Thay thế"), QMessageBox::DestructiveRole);
    QPushButton* cancel = question.addButton(L::T("Cancel", "Huỷ"), QMessageBox::RejectRole);
    question.setDefaultButton(cancel);
    // Escape or closing the box therefore counts as Cancel, and Enter starts on Cancel as well, so
    // replacing takes a deliberate choice.
    question.setEscapeButton(cancel);
    Asked asked;
    asked.kind = AskKind::Question;
    asked.owner = owner;
    asked.title = question.windowTitle();
    asked.message = question.text();
    asked.buttons = {replace->text(), cancel->text()};
    asked.danger = true;
    asked.focused = cancel->text();
    // The numbers are positions in asked.buttons: 0 is Replace and 1 is Cancel. Keep both in the
    // same order.
    const std::any answer = Ask(asked, question, [&]() -> std::any {
        question.exec();
        if (question.clickedButton() == replace) return 0;
        if (question.clickedButton() == cancel) return 1;
        return {};
    });
    const int* index = std::any_cast<int>(&answer);
    // Only an int of 0 permits replacing; an empty answer, another type or another index leaves
    // the file alone.
    return index && *index == 0;
}

}  // namespace Quorvantilexis::Ui
