// The application's owner of one engine project and the typed way to every
// project and boot entry operation. One thread at a time; no lock.
#pragma once

#include "app/core/iso_core.h"

#include "qvx.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace Quorvantilexis::Core {

class IsoProject {
public:
    // The project's summary.
    struct Info {
        QString Label = QStringLiteral("");
        QString SourcePath = QStringLiteral("");
        QString Format = QStringLiteral("");
        QString FileSystems = QStringLiteral("");
        int64_t FileBytes = 0;
        int64_t EstimatedSize = 0;
        int64_t SourceSize = 0;
        int32_t Files = 0;
        int32_t Folders = 0;
        int32_t BootCount = 0;
        bool Modified = false;
    };

    // One file or folder.
    struct Entry {
        int32_t Id = 0;
        int32_t Parent = 0;
        bool IsFolder = false;
        int32_t Origin = 0;  // 0 from the image, 1 from disk, 2 created
        int64_t Size = 0;    // a folder's whole subtree
        int64_t Time = 0;    // FILETIME, UTC
        int32_t Children = 0;
        bool Hidden = false;
        bool HasFolders = false;  // a folder that holds a folder
        QString Name;
    };

    // One El Torito boot entry and its position.
    struct Boot {
        int32_t Index = 0;
        int32_t Platform = 0;
        int32_t Emulation = 0;
        int32_t LoadSectors = 0;
        bool PatchBootInfoTable = false;
        int32_t NodeId = 0;
        int64_t Size = 0;
        QString Source;
    };

    // An empty project; a failed allocation throws std::bad_alloc.
    static IsoProject CreateNew();
    // A project read from an image file; a failure leaves nothing behind.
    static IsoProject Open(const QString& path, const std::shared_ptr<ProgressSink>& sink);

    IsoProject(IsoProject&& other) noexcept;
    IsoProject& operator=(IsoProject&& other) noexcept;
    IsoProject(const IsoProject&) = delete;
    IsoProject& operator=(const IsoProject&) = delete;
    ~IsoProject();

    // Frees the engine project once; later calls do nothing, and every
    // operation after it fails with code -3.
    void Dispose() noexcept;
    QvxProject* Handle() const noexcept { return handle_; }

    Info GetInfo() const;
    // None is sent as the empty label.
    void SetLabel(const std::optional<QString>& label);
    int64_t Estimate(int32_t fileSystems) const;
    // The engine reopens the saved image into this same project.
    int32_t Save(const QString& path, int32_t fileSystems, const std::shared_ptr<ProgressSink>& sink);
    int32_t Export(const QString& path, int32_t fileSystems, const std::shared_ptr<ProgressSink>& sink) const;

    static Entry ToEntry(const Native::Node& node);
    Entry Get(int32_t id) const;
    // Folders first, then names in natural order, as the engine sorts them.
    std::vector<Entry> List(int32_t folder) const;
    QString PathOf(int32_t id) const;
    // None is read by the engine as the empty name.
    void Rename(int32_t id, const std::optional<QString>& name);
    // The items in the order given, in one engine call however many there
    // are; the first failure stops it, the ones before it staying deleted.
    void DeleteMany(const std::vector<int32_t>& ids);
    int32_t Extract(const std::vector<int32_t>& ids, const QString& destination,
                    const std::shared_ptr<ProgressSink>& sink) const;

    std::vector<Boot> BootEntries() const;
    // diskPath none: the boot image is the project file nodeId.
    void SetBoot(int32_t platform, const std::optional<QString>& diskPath, int32_t nodeId, int32_t emulation,
                 int32_t loadSectors, bool patchBootInfoTable);
    void RemoveBoot(int32_t index);
    void ExtractBoot(int32_t index, const QString& path) const;

private:
    explicit IsoProject(QvxProject* handle) noexcept : handle_(handle) {}
    QvxProject* handle_ = nullptr;
};

}  // namespace Quorvantilexis::Core
