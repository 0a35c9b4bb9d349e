// The typed facade over the engine for everything that is not an open
// project: the result check, the progress and log callbacks, the image
// tools, optical drives, disks, the bootable USB maker and virtual drives.
#pragma once

#include "app/core/core_exception.h"
#include "app/core/iso_core_native.h"
#include "app/core/progress_sink.h"

#include "qvx.h"

#include <QObject>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace Quorvantilexis::Core {

class IsoProject;

class IsoCore : public QObject {
    Q_OBJECT
public:
    // The application's copy of one optical drive.
    struct OpticalInfo {
        QString Device;  // "/dev/sr0"
        bool CanWrite = false;
        bool HasMedia = false;
        bool Blank = false;
        bool Rewritable = false;
        int64_t Capacity = 0;
        int64_t Free = 0;
        QString MediaType;
        QString Name;
        // "/dev/sr0  name", or "Optical drive" in place of an empty name.
        QString Display() const;
    };

    // The application's copy of one physical disk.
    struct DiskInfo {
        int32_t Number = 0;  // the kernel's diskseq
        QString Device;      // "/dev/sdb"
        bool Removable = false;
        int32_t BusType = 0;
        bool Protected = false;
        int64_t Size = 0;
        int32_t PartitionStyle = 0;
        QString Mounts;  // mount points joined by "; "
        QString Model;
        // Neither removable nor on the USB, SD or MMC bus.
        bool IsInternal() const;
        // "[/dev/sdb] model [Internal]  —  size  (mounts)".
        QString Display() const;
    };

    struct MountedImage {
        QString MountPoint;
        QString ImagePath;
    };

    // The one object that carries LogLine; it lives for the whole process.
    // Connect to it with a queued connection: the line is emitted on the
    // engine's thread while the engine holds its log lock.
    static IsoCore& instance();

    // The calling thread's last engine error.
    static QString LastError();
    // Zero or more comes back; a negative result throws CoreException with
    // that code and LastError.
    static int32_t Check(int32_t result);
    static int64_t Check(int64_t result);

    // Runs one long entry: body(user) calls it with OnProgress and user as
    // its last two arguments. The user value is a frame on this call's stack
    // that holds the sink alive until the entry has returned (null without
    // a sink). The result goes through Check.
    template <typename Body>
    static int32_t WithProgress(const std::shared_ptr<ProgressSink>& sink, Body&& body);

    // The engine's progress callback: hands the values to the frame's sink
    // and answers its cancel flag. Nothing thrown gets out.
    static int32_t OnProgress(void* user, int64_t done, int64_t total, const char16_t* text) noexcept;
    // The engine's log callback: emits LogLine when anyone listens. Nothing
    // thrown gets out.
    static void OnLog(void* user, const char16_t* line) noexcept;

    // A list entry asked twice: entry(nullptr, 0) for the count, then
    // entry(array, count) for the records; only the records filled by the
    // second call are kept, so a list that shrank in between is never read
    // past its end, and nothing is dropped for want of room.
    template <typename Record, typename Entry>
    static std::vector<Record> ReadRecords(Entry&& entry);

    // Image tools
    static QString Describe(const QString& imagePath);
    static QString Hash(const QString& filePath, const std::shared_ptr<ProgressSink>& sink);
    // format: 0 ISO, 1 BIN with a cue sheet.
    static int32_t Convert(const QString& source, const QString& destination, int32_t format,
                           const std::shared_ptr<ProgressSink>& sink);

    // Optical drives
    static std::vector<OpticalInfo> OpticalDrives();
    static OpticalInfo ToInfo(const Native::OpticalDrive& drive);
    static int32_t ReadDisc(const QString& device, const QString& imagePath, const std::shared_ptr<ProgressSink>& sink);
    static int32_t Burn(const QString& device, const QString& imagePath, const Native::BurnOptions& options,
                        const std::shared_ptr<ProgressSink>& sink);
    static int32_t Erase(const QString& device, bool full, const std::shared_ptr<ProgressSink>& sink);

    // Disks
    static std::vector<DiskInfo> Disks(bool all);
    static DiskInfo ToInfo(const Native::Disk& disk);
    static int32_t WriteDiskImage(int32_t disk, const QString& imagePath, bool verify,
                                  const std::shared_ptr<ProgressSink>& sink);
    static int32_t ReadDiskImage(int32_t disk, const QString& imagePath, const std::shared_ptr<ProgressSink>& sink);
    // An empty or absent label takes the project's volume label.
    static int32_t MakeBootableUsb(int32_t disk, const IsoProject& project, int32_t partitionScheme, int32_t fileSystem,
                                   bool biosBootCode, const std::optional<QString>& label,
                                   const std::shared_ptr<ProgressSink>& sink);
    // The record MakeBootableUsb sends: the label cut to 35 units, never
    // between the two halves of a surrogate pair.
    static Native::UsbOptions UsbOptions(int32_t partitionScheme, int32_t fileSystem, bool biosBootCode,
                                         const std::optional<QString>& label);

    // Virtual drives. Mount gives the mount point, empty when none appeared.
    static QString Mount(const QString& imagePath);
    static std::vector<MountedImage> MountedImages();
    // The "<mount point>|<image path>" CR LF lines of a text-out buffer that
    // the engine answered with the full length `length`. A line the buffer
    // cut is dropped, never read as a shorter (and so another) path.
    static std::vector<MountedImage> ParseMountedImages(const char16_t* buffer, int32_t capacity, int32_t length);

signals:
    void LogLine(const QString& line);

private:
    IsoCore() = default;
    struct ProgressFrame {
        std::shared_ptr<ProgressSink> sink;
    };
};

template <typename Body>
int32_t IsoCore::WithProgress(const std::shared_ptr<ProgressSink>& sink, Body&& body) {
    ProgressFrame frame{sink};
    return Check(static_cast<int32_t>(body(sink ? static_cast<void*>(&frame) : nullptr)));
}

template <typename Record, typename Entry>
std::vector<Record> IsoCore::ReadRecords(Entry&& entry) {
    const int32_t count = Check(static_cast<int32_t>(entry(static_cast<Record*>(nullptr), 0)));
    if (count == 0) return {};
    std::vector<Record> records(static_cast<std::size_t>(count));
    const int32_t filled = Check(static_cast<int32_t>(entry(records.data(), count)));
    records.resize(static_cast<std::size_t>(std::min(count, filled)));
    return records;
}

}  // namespace Quorvantilexis::Core
