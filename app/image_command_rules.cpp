/*
 * Turns plain facts about an image (paths, label, sizes, counts) into the choices and wording its
 * commands use, keeping no state between calls. ExtensionOf gives extensions the dotted lower-case
 * form in which both tables are written, so a lookup is an exact match. SavesInPlace and
 * SuggestedSavePath test for ".iso" in the same way and must stay in step.
 */
#include "image_command_rules.h"

#include "app/ui/file_places.h"
#include "app/ui/fmt.h"
#include "app/ui/language.h"

#include <QDir>
#include <QFileInfo>

namespace Quorvantilexis {

const QSet<QString>& ExecutableExtensions() {
    // A new entry needs its dot and lower case, or a name passed through ExtensionOf will not
    // match it.
    static const QSet<QString> extensions = {".exe", ".msi", ".bat", ".cmd", ".ps1", ".vbs", ".vbe", ".js", ".jse",
                                             ".wsf", ".wsh", ".scr", ".com", ".pif", ".lnk", ".hta", ".reg"};
    return extensions;
}

const QStringList& ImageExtensions() {
    static const QStringList extensions = {".iso", ".img", ".ima", ".bin", ".cue", ".nrg", ".mdf", ".mds", ".ccd"};
    return extensions;
}

QString ExtensionOf(const QString& name) {
    // Expects a bare name: "a.tar.GZ" gives ".gz", but a path with a dot only in a folder would
    // return the rest of the path from there.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot).toLower();
}

QString SuggestedSavePath(const QString& currentImage, const QString& label, const QString& desktop) {
    if (currentImage.endsWith(QLatin1String(".iso"), Qt::CaseInsensitive)) return currentImage;
    const QString folder = currentImage.isEmpty() ? desktop : Ui::FolderOf(currentImage);
    const QString name = (label.isEmpty() ? QStringLiteral("image") : label) + QStringLiteral(".iso");
    return folder.isEmpty() ? name : QDir(folder).filePath(name);
}

bool SavesInPlace(bool saveAs, const QString& currentImage) {
    // A project without a path fails the suffix test, so it is not saved in place.
    return !saveAs && currentImage.endsWith(QLatin1String(".iso"), Qt::CaseInsensitive);
}

QString LastComponent(const QString& diskPath) {
    QString path = diskPath;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    // Without a slash lastIndexOf gives -1, so mid(0) keeps the whole text. "/a/b//" gives "b",
    // and "/" alone gives an empty name.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString ItemExistsMessage(const QString& diskPath) {
    return QLatin1Char('"') + LastComponent(diskPath) + QLatin1Char('"') +
           L::T(" already exists in this folder.", " đã có trong thư mục này.");
}

QString DeleteMessage(const std::vector<Core::IsoProject::Entry>& selection) {
    if (selection.size() == 1) {
        // The name is joined on rather than passed through arg, so a "%1" within it is shown
        // unchanged.
        const QString quoted = QLatin1Char('"') + selection.front().Name + QLatin1Char('"');
        return L::T("Remove ", "Xoá ") + quoted + L::T(" from the image?", " khỏi ảnh?");
    }
    return L::T("Remove %1 items from the image?", "Xoá %1 mục khỏi ảnh?").arg(selection.size());
}

BootSettings BootSettingsFor(int32_t platform, const QString& name, int64_t size) {
    if (platform == 0xEF) return {};
    const QString lower = name.toLower();
    BootSettings settings;
    // "ETFSBOOT.COM" gets 8 only as the full name, whereas "isolinux" below may stand anywhere in
    // it.
    settings.LoadSectors = lower == QLatin1String("etfsboot.com") ? 8 : 4;
    settings.PatchBootInfoTable = lower.contains(QLatin1String("isolinux"));
    // Only exact sizes match: 1474560 is 2880 sectors of 512 bytes and 2949120 is twice that. One
    // byte more or less gives 0.
    settings.Emulation = size == 1474560 ? 2 : size == 2949120 ? 3 : 0;
    return settings;
}

QString NewImageInformation(const Core::IsoProject::Info& info) {
    const QString lineBreak = QStringLiteral("\r\n");
    return L::T("New image (not saved yet)", "Ảnh mới (chưa lưu)") + lineBreak + L::T("Label: ", "Nhãn: ") +
           info.Label + lineBreak +
           L::T("%1 files, %2 folders, %3", "%1 tệp, %2 thư mục, %3")
               .arg(info.Files)
               .arg(info.Folders)
               .arg(Ui::Fmt::Size(info.FileBytes)) +
           lineBreak + L::T("Estimated ISO size: ", "Kích thước ISO dự kiến: ") + Ui::Fmt::Size(info.EstimatedSize);
}

QString StartLine(bool administrator) {
    return L::T("Quorvantilexis started", "Quorvantilexis đã khởi động") + QStringLiteral(" — Linux") +
           (administrator ? QStringLiteral(" (Administrator)") : QString());
}

bool DropAsksOpenOrAdd(const QStringList& paths) {
    if (paths.size() != 1) return false;
    const QFileInfo file(paths.front());
    // isFile turns away a folder named "x.iso". Only the file name is passed on, so a dot in a
    // parent folder cannot pass for the extension.
    return file.isFile() && ImageExtensions().contains(ExtensionOf(file.fileName()));
}

}  // namespace Quorvantilexis
