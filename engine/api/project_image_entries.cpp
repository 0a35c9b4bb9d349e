// The entries that open, summarise, size, save, export and extract whole
// images.
#include "qvx.h"

#include "guard.h"
#include "handle.h"
#include "records.h"

#include "engine/core/image_project.h"
#include "engine/core/progress.h"

#include <memory>
#include <string>
#include <vector>

using namespace qvx;

namespace qvx {

// Throws on a null argument instead of returning a code, so callers need to be inside
// guarded_call. Deletions still pending are settled by project_of before the summary is taken.
int32_t fill_project_info(QvxProject* handle, QvxProjectInfo* record) {
    require(handle, record);
    ImageProject& project = project_of(handle);
    fill_project_summary(project, *record);
    // The estimate always assumes these three file systems together; for another combination the
    // caller asks qvx_project_estimate with its own flags.
    record->estimatedSize = project.estimate_size(QVX_FS_ISO9660 | QVX_FS_JOLIET | QVX_FS_UDF);
    return 0;
}

}  // namespace qvx

extern "C" {

// The caller's handle is set only once the image is open: a failure leaves
// it null and no project behind.
QVX_API int32_t qvx_project_open(const char16_t* path, QvxProject** project, qvx_progress_fn cb,
                                 void* user) noexcept {
    return guarded_call([&] {
        require(path, project);
        *project = nullptr;
        // Held by a unique_ptr while the image is read, so an exception from open_image frees the
        // half-opened project. Ownership moves to the caller only at the release below, after
        // which nothing can throw.
        auto opened = std::make_unique<ImageProject>();
        Progress progress = progress_from(cb, user);
        opened->open_image(path, progress);
        *project = handle_of(opened.release());
        return int32_t{0};
    });
}

QVX_API int32_t qvx_project_info(QvxProject* project, QvxProjectInfo* info) noexcept {
    return guarded_call([&] { return fill_project_info(project, info); });
}

QVX_API int64_t qvx_project_estimate(QvxProject* project, int32_t flags) noexcept {
    // The result type is spelled out because guarded_call takes its own from the body. An estimate
    // of 3 GiB, 3221225472 bytes, is beyond int32_t's 2147483647 and has to travel as 64 bits.
    return guarded_call([&]() -> int64_t {
        require(project);
        return project_of(project).estimate_size(flags);
    });
}

QVX_API int32_t qvx_project_save(QvxProject* project, const char16_t* path, int32_t flags, qvx_progress_fn cb,
                                 void* user) noexcept {
    return guarded_call([&] {
        require(project, path);
        // The progress object lives on this call's stack and is passed by reference, so it is
        // valid only until the entry returns.
        Progress progress = progress_from(cb, user);
        project_of(project).save(path, flags, progress);
        return int32_t{0};
    });
}

QVX_API int32_t qvx_project_export(QvxProject* project, const char16_t* path, int32_t flags, qvx_progress_fn cb,
                                   void* user) noexcept {
    return guarded_call([&] {
        require(project, path);
        Progress progress = progress_from(cb, user);
        // Differs from saving only in the project method it calls; checks, flags and progress are
        // handled alike.
        project_of(project).export_image(path, flags, progress);
        return int32_t{0};
    });
}

// Nothing to extract needs no id array, so a count of 0 is checked before it.
QVX_API int32_t qvx_project_extract(QvxProject* project, const int32_t* ids, int32_t count,
                                    const char16_t* destination, qvx_progress_fn cb, void* user) noexcept {
    return guarded_call([&] {
        require(project);
        // A negative count has to be refused before the ids are copied, where it would put the end
        // of the range before its start.
        if (count < 0) throw_invalid_argument();
        // Required even when there is nothing to extract: a count of 0 with a null destination
        // still fails with -3, while a count of 0 with null ids succeeds.
        require(destination);
        if (count == 0) return int32_t{0};
        require(ids);
        Progress progress = progress_from(cb, user);
        // Copies exactly count ids, so the caller's array must hold at least that many; its length
        // cannot be checked here.
        std::vector<int32_t> list(ids, ids + count);
        project_of(project).extract(list, destination, progress);
        return int32_t{0};
    });
}

}  // extern "C"
