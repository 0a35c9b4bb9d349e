/*
 * Works out file names, buttons and labels from the arguments, the current folder and the
 * interface language, and keeps no state. MountMenuFor and MountActionOf form a pair: the first
 * lays the buttons out in a fixed order, and the second turns a position back into an action by
 * relying on that order. A change to the order in one needs the same change in the other.
 */
#include "device_command_rules.h"

#include "app/ui/language.h"

#include <QDir>
#include <QFileInfo>

namespace Quorvantilexis {
namespace {

constexpr qsizetype kLabelUnits = 32;

// Cuts four units unseen, so the path must already end in a dot and three letters; ConvertTargets
// makes sure of that before both calls.
QString WithLastFourReplaced(const QString& path, const QString& extension) { return path.left(path.size() - 4) + extension; }

}  // namespace

bool IsPlainImage(const QString& path) {
    for (const char* extension : {".iso", ".img", ".ima"})
        if (path.endsWith(QLatin1String(extension), Qt::CaseInsensitive)) return true;
    return false;
}

QStringList ConvertTargets(const QString& destination, int32_t format) {
    QString data = QDir::cleanPath(QFileInfo(destination).absoluteFilePath());
    if (format != 1) return {data};
    if (data.endsWith(QLatin1String(".cue"), Qt::CaseInsensitive)) {
        data = WithLastFourReplaced(data, QStringLiteral(".bin"));
    } else if (!data.endsWith(QLatin1String(".bin"), Qt::CaseInsensitive)) {
        // With format 1, "a.iso" gives "a.iso.bin" and "a.iso.cue".
        data += QStringLiteral(".bin");
    }
    return {data, WithLastFourReplaced(data, QStringLiteral(".cue"))};
}

MountMenu MountMenuFor(const std::vector<Core::IsoCore::MountedImage>& mounted, const QString& currentImage) {
    MountMenu menu;
    menu.Buttons << L::T("Mount an image...", "Gắn một ảnh...");
    menu.OffersCurrent = currentImage.size() >= 4 && currentImage.endsWith(QLatin1String(".iso"), Qt::CaseInsensitive);
    if (menu.OffersCurrent) menu.Buttons << L::T("Mount current image", "Gắn ảnh hiện tại");
    QStringList lines;
    for (const Core::IsoCore::MountedImage& image : mounted) {
        menu.Buttons << L::T("Unmount {0}", "Gỡ {0}").replace(QLatin1String("{0}"), image.MountPoint);
        lines << image.MountPoint + QStringLiteral(":  ") + image.ImagePath;
    }
    menu.Buttons << L::T("Cancel", "Huỷ");
    menu.Message = lines.isEmpty() ? L::T("No image is mounted.", "Chưa gắn ảnh nào.") : lines.join(QStringLiteral("\r\n"));
    return menu;
}

MountAction MountActionOf(const MountMenu& menu, int choice, int mountedCount) {
    const int buttons = static_cast<int>(menu.Buttons.size());
    if (choice < 0 || choice >= buttons - 1) return {};
    if (choice == 0) return {MountAction::Kind::PickAndMount, -1};
    if (menu.OffersCurrent && choice == 1) return {MountAction::Kind::MountCurrent, -1};
    // Counts back from Cancel, so the optional second button needs no case. With two images and
    // the current one offered there are five buttons, and choice 2 gives 2 + 2 - 5 + 1 = 0.
    return {MountAction::Kind::Unmount, choice + mountedCount - buttons + 1};
}

QString FolderLabel(const QString& folder) {
    QString name = QFileInfo(QDir::cleanPath(folder)).fileName();
    if (name.size() <= kLabelUnits) return name;
    qsizetype length = kLabelUnits;
    if (name.at(length - 1).isHighSurrogate()) --length;
    return name.left(length);
}

}  // namespace Quorvantilexis
