// The entries that read, remove and extract a project's boot entries.
#include "qvx.h"

#include "guard.h"
#include "handle.h"
#include "records.h"

#include "engine/core/disk_file.h"
#include "engine/core/error.h"
#include "engine/core/image_project.h"
#include "engine/core/paths.h"
#include "engine/core/progress.h"
#include "engine/core/text.h"
#include "engine/platform/os_file.h"

#include <optional>
#include <string>

using namespace qvx;

namespace {

bool same_file(const std::optional<FileIdentity>& file, const std::u16string& other) {
    return file && !other.empty() && file_identity(other) == file;
}

// Creating the destination empties it before a byte is read, so it must be
// none of the files the boot image or the project's source image live in.
void refuse_own_sources(const ImageProject& project, const BootEntry& entry, const std::u16string& destination) {
    std::optional<FileIdentity> target = file_identity(destination);
    if (!target) return;
    bool clash = false;
    if (project.source) {
        clash = same_file(target, project.source->data_path) || same_file(target, project.source->image_path);
    }
    const ProjectNode* file = entry.node_id != 0 ? project.find_node(entry.node_id) : nullptr;
    clash = clash || same_file(target, file ? file->disk_path : entry.disk_path);
    if (clash) {
        throw_error(ErrorCode::InvalidArgument,
                    localized(u"Source and destination are the same file.", u"Nguồn và đích là cùng một tệp."));
    }
}

// Streams the boot image into the file; a failure takes the partial file
// away, so that no half boot image is left looking like a whole one.
void write_boot_image(ImageProject& project, const BootEntry& entry, const std::u16string& destination) {
    DiskFile out = DiskFile::create(destination);
    try {
        Progress silent{};
        project.copy_boot_image(entry, out, silent);
        out.close();
    } catch (...) {
        out.close();
        os::remove_file(path_to_native(destination).c_str());
        throw;
    }
}

}  // namespace

extern "C" {

QVX_API int32_t qvx_project_boot_count(QvxProject* project) noexcept {
    return guarded_call([&] {
        require(project);
        return static_cast<int32_t>(project_of(project).boot_entries.size());
    });
}

QVX_API int32_t qvx_project_boot_entry(QvxProject* project, int32_t index, QvxBootInfo* info) noexcept {
    return guarded_call([&] { return fill_boot_info(project, index, info); });
}

QVX_API int32_t qvx_project_remove_boot(QvxProject* project, int32_t index) noexcept {
    return guarded_call([&] {
        require(project);
        ImageProject& p = project_of(project);
        boot_entry_at(p, index);
        p.boot_entries.erase(p.boot_entries.begin() + index);
        p.modified = true;
        p.cached_size = -1;
        return int32_t{0};
    });
}

QVX_API int32_t qvx_project_extract_boot(QvxProject* project, int32_t index, const char16_t* path) noexcept {
    return guarded_call([&] {
        require(project, path);
        ImageProject& p = project_of(project);
        const BootEntry& entry = boot_entry_at(p, index);
        std::u16string destination(path);
        refuse_own_sources(p, entry, destination);
        write_boot_image(p, entry, destination);
        return int32_t{0};
    });
}

}  // extern "C"
