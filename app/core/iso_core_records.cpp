// The application's copies of the drive and disk records, their display
// texts, the USB options record and the mounted-images text.
#include "iso_core.h"

#include "app/ui/fmt.h"
#include "app/ui/language.h"

#include <cstring>

namespace Quorvantilexis::Core {

namespace {

constexpr int32_t kBusUsb = 7;
constexpr int32_t kBusSd = 12;
constexpr int32_t kBusMmc = 13;

// The engine escapes control characters in paths, so one here means a line
// that is not its own.
bool HasControlCharacter(QStringView text) {
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) return true;
    return false;
}

// Only complete, well-formed lines count: a mount point is an absolute path
// and an image path follows the first '|'.
std::optional<IsoCore::MountedImage> ParseMountLine(QStringView line) {
    // The image path is empty where the engine no longer knows it; the
    // mount is still listed so that it can be unmounted.
    const qsizetype bar = line.indexOf(u'|');
    if (bar <= 0) return std::nullopt;
    if (line.front() != u'/' || HasControlCharacter(line)) return std::nullopt;
    return IsoCore::MountedImage{line.left(bar).toString(), line.mid(bar + 1).toString()};
}

}  // namespace

QString IsoCore::OpticalInfo::Display() const {
    return Device + QStringLiteral("  ") + (Name.isEmpty() ? L::T("Optical drive", "Ổ đĩa quang") : Name);
}

bool IsoCore::DiskInfo::IsInternal() const {
    return !Removable && BusType != kBusUsb && BusType != kBusSd && BusType != kBusMmc;
}

QString IsoCore::DiskInfo::Display() const {
    QString text = QLatin1Char('[') + Device + QStringLiteral("] ") + Model;
    if (IsInternal()) text += QStringLiteral(" [") + L::T("Internal", "Ổ gắn trong") + QLatin1Char(']');
    text += QStringLiteral("  \u2014  ") + Ui::Fmt::Size(Size);
    if (!Mounts.isEmpty()) text += QStringLiteral("  (") + Mounts + QLatin1Char(')');
    return text;
}

IsoCore::OpticalInfo IsoCore::ToInfo(const Native::OpticalDrive& drive) {
    OpticalInfo info;
    info.Device = Native::Field(drive.device);
    info.CanWrite = drive.canWrite != 0;
    info.HasMedia = drive.hasMedia != 0;
    info.Blank = drive.blank != 0;
    info.Rewritable = drive.rewritable != 0;
    info.Capacity = drive.capacity;
    info.Free = drive.free;
    info.MediaType = Native::Field(drive.mediaType);
    info.Name = Native::Field(drive.name);
    return info;
}

IsoCore::DiskInfo IsoCore::ToInfo(const Native::Disk& disk) {
    DiskInfo info;
    info.Number = disk.number;
    info.Device = Native::Field(disk.device);
    info.Removable = disk.removable != 0;
    info.BusType = disk.busType;
    info.Protected = disk.isProtected != 0;
    info.Size = disk.size;
    info.PartitionStyle = disk.partitionStyle;
    info.Mounts = Native::Field(disk.mounts);
    info.Model = Native::Field(disk.model);
    return info;
}

Native::UsbOptions IsoCore::UsbOptions(int32_t partitionScheme, int32_t fileSystem, bool biosBootCode,
                                       const std::optional<QString>& label) {
    Native::UsbOptions options{};
    options.partitionScheme = partitionScheme;
    options.fileSystem = fileSystem;
    options.biosBootCode = biosBootCode ? 1 : 0;
    options.reserved = 0;
    const QString text = label.value_or(QString());
    constexpr qsizetype kRoom = std::size(options.label) - 1;
    qsizetype length = std::min(text.size(), kRoom);
    if (length > 0 && length < text.size() && text.at(length - 1).isHighSurrogate()) --length;
    std::memcpy(options.label, text.utf16(), static_cast<std::size_t>(length) * sizeof(char16_t));
    return options;
}

std::vector<IsoCore::MountedImage> IsoCore::ParseMountedImages(const char16_t* buffer, int32_t capacity,
                                                               int32_t length) {
    if (!buffer || capacity <= 0 || length <= 0) return {};
    const qsizetype written = std::min<qsizetype>(length, capacity - 1);
    QStringView text(buffer, written);
    // A NUL inside the text ends it there, as a cut would.
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    const bool whole = nul < 0 && written == length;
    if (nul >= 0) text = text.left(nul);

    std::vector<MountedImage> images;
    const QStringView kLineEnd = u"\r\n";
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = text.indexOf(kLineEnd, start);
        // The engine ends every line with CR LF, so text after the last one
        // is a complete line only when nothing was cut.
        const bool complete = end >= 0 || whole;
        const QStringView line = end >= 0 ? text.mid(start, end - start) : text.mid(start);
        if (complete && !line.isEmpty())
            if (std::optional<MountedImage> image = ParseMountLine(line)) images.push_back(std::move(*image));
        if (end < 0) break;
        start = end + kLineEnd.size();
    }
    return images;
}

}  // namespace Quorvantilexis::Core
