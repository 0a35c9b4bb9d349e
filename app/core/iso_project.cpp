// The project's life, its summary, label, estimate, save and export.
#include "iso_project.h"

#include <new>
#include <utility>

namespace Quorvantilexis::Core {

// This entry reports failure by a null handle instead of a negative code, so Check cannot be used
// and there is no engine text to pass on.
IsoProject IsoProject::CreateNew() {
    QvxProject* handle = qvx_project_new();
    if (!handle) throw std::bad_alloc();
    return IsoProject(handle);
}

IsoProject IsoProject::Open(const QString& path, const std::shared_ptr<ProgressSink>& sink) {
    // Filled by the engine through its address. No IsoProject owns it until the last line, so the
    // handler below has to release it if anything throws, a cancel included.
    QvxProject* handle = nullptr;
    try {
        IsoCore::WithProgress(sink, [&](void* user) {
            return qvx_project_open(Native::Text(path), &handle, &IsoCore::OnProgress, user);
        });
    } catch (...) {
        qvx_project_free(handle);  // null on every failure the engine reports
        throw;
    }
    return IsoProject(handle);
}

// The source is left with a null handle, so exactly one object frees the project.
IsoProject::IsoProject(IsoProject&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

IsoProject& IsoProject::operator=(IsoProject&& other) noexcept {
    // Without this test, moving a project onto itself would free its handle and leave it empty.
    if (this != &other) {
        Dispose();
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

IsoProject::~IsoProject() { Dispose(); }

void IsoProject::Dispose() noexcept {
    // The member is cleared before the handle is freed, so a second call, such as the destructor's
    // after an explicit Dispose, does nothing.
    if (handle_) qvx_project_free(std::exchange(handle_, nullptr));
}

IsoProject::Info IsoProject::GetInfo() const {
    Native::ProjectInfo record{};
    // Throws before anything is copied, so a caller never gets a half-filled Info.
    IsoCore::Check(qvx_project_info(handle_, &record));
    Info info;
    info.Label = Native::Field(record.label);
    info.SourcePath = Native::Field(record.sourcePath);
    info.Format = Native::Field(record.format);
    info.FileSystems = Native::Field(record.fileSystems);
    info.FileBytes = record.fileBytes;
    info.EstimatedSize = record.estimatedSize;
    info.SourceSize = record.sourceSize;
    info.Files = record.fileCount;
    info.Folders = record.folderCount;
    info.BootCount = record.bootCount;
    info.Modified = record.modified != 0;
    return info;
}

void IsoProject::SetLabel(const std::optional<QString>& label) {
    // An absent label is sent as empty text, not as a null pointer. The temporary QString lives
    // until the end of this full expression, which covers the engine call; storing the pointer
    // first would leave it dangling.
    IsoCore::Check(qvx_project_set_label(handle_, Native::Text(label.value_or(QString()))));
}

int64_t IsoProject::Estimate(int32_t fileSystems) const {
    return IsoCore::Check(qvx_project_estimate(handle_, fileSystems));
}

int32_t IsoProject::Save(const QString& path, int32_t fileSystems, const std::shared_ptr<ProgressSink>& sink) {
    // The engine works on handle_ for the whole run, so a progress report must not dispose of this
    // project or move from it. The same holds for Export.
    return IsoCore::WithProgress(sink, [&](void* user) {
        return qvx_project_save(handle_, Native::Text(path), fileSystems, &IsoCore::OnProgress, user);
    });
}

int32_t IsoProject::Export(const QString& path, int32_t fileSystems, const std::shared_ptr<ProgressSink>& sink) const {
    return IsoCore::WithProgress(sink, [&](void* user) {
        return qvx_project_export(handle_, Native::Text(path), fileSystems, &IsoCore::OnProgress, user);
    });
}

}  // namespace Quorvantilexis::Core
