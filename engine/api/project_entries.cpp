// The entries that make, inspect and edit a project's tree and label.
#include "qvx.h"

#include "arguments.h"
#include "guard.h"
#include "handle.h"
#include "records.h"

#include "engine/core/error.h"
#include "engine/core/image_project.h"
#include "engine/core/text.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace qvx;

namespace {

// Counted in UTF-16 units, not characters. A longer label is shortened to fit rather than refused.
constexpr size_t kMaxLabelUnits = 32;

[[noreturn]] void fail_not_folder() {
    throw_error(ErrorCode::InvalidArgument, localized(u"Not a folder.", u"Không phải thư mục."));
}

}  // namespace

extern "C" {

// Outside the guard: a null result carries the failure, and the only thing
// that can fail is the allocation.
QVX_API QvxProject* qvx_project_new(void) noexcept {
    // The guard would do this for its entries; here it is done by hand, so that a text from an
    // earlier failure does not outlive a successful call.
    clear_last_error();
    try {
        // Ownership passes to the caller, who gives the project back through qvx_project_free.
        return handle_of(new ImageProject());
    } catch (...) {
        set_out_of_memory_error();
        return nullptr;
    }
}

// A null handle is harmless, since deleting null does nothing. The last-error text stays as it
// was, and pending deletions are not settled because the whole project goes away.
QVX_API void qvx_project_free(QvxProject* project) noexcept { delete reinterpret_cast<ImageProject*>(project); }

QVX_API int32_t qvx_project_set_label(QvxProject* project, const char16_t* label) noexcept {
    return guarded_call([&] {
        require(project);
        ImageProject& p = project_of(project);
        // A null label becomes the empty text, so it clears the label. Spaces are trimmed before
        // the cut, so leading ones do not use up the 32 units.
        std::u16string wanted(cut_units(trim_spaces(wstring_or_empty(label)), kMaxLabelUnits));
        // The comparison uses the trimmed and cut text: setting " DISC " on a project labelled
        // "DISC" changes nothing, and neither marks the project modified nor drops its cached
        // size.
        if (wanted == p.label) return int32_t{0};
        p.label = std::move(wanted);
        p.modified = true;
        // -1 stands for no cached size, as after the removal of a boot entry; a size worked out
        // before the change must not be reused.
        p.cached_size = -1;
        return int32_t{0};
    });
}

QVX_API int32_t qvx_project_get(QvxProject* project, int32_t id, QvxNode* node) noexcept {
    return guarded_call([&] {
        require(project, node);
        ImageProject& p = project_of(project);
        fill_node(p, p.node(id), *node);
        return int32_t{0};
    });
}

QVX_API int32_t qvx_project_list(QvxProject* project, int32_t folder, QvxNode* nodes,
                                 int32_t capacity) noexcept {
    return guarded_call([&] {
        require(project);
        ImageProject& p = project_of(project);
        const ProjectNode& f = p.node(folder);
        if (!f.is_folder) fail_not_folder();
        // Asking for the count alone needs no order: it is the first of the
        // two calls a caller makes to size its array.
        const int32_t count = static_cast<int32_t>(f.children.size());
        // Yields 0 for a null array or no capacity, and also for an empty folder, so the early
        // return below covers all three.
        const int32_t wanted = records_to_write(count, nodes, capacity);
        if (wanted == 0) return count;
        const std::vector<int32_t>& children = p.listing(folder);
        // Bounded a second time by the listing's own length, so the loop stays inside both the
        // caller's array and the listing. For 10 children and a capacity of 4, four nodes are
        // filled and 10 is returned.
        const int32_t listed = std::min(wanted, static_cast<int32_t>(children.size()));
        for (int32_t i = 0; i < listed; ++i) fill_node(p, p.node(children[i]), nodes[i]);
        return static_cast<int32_t>(children.size());
    });
}

// A missing path is an answer, not a failure: -6 with no text.
QVX_API int32_t qvx_project_find(QvxProject* project, const char16_t* path) noexcept {
    return guarded_call([&] {
        require(project);
        return project_of(project).find_path(wstring_or_empty(path));
    });
}

QVX_API int32_t qvx_project_path_of(QvxProject* project, int32_t id, char16_t* buffer, int32_t capacity) noexcept {
    return guarded_call([&] {
        require(project);
        ImageProject& p = project_of(project);
        // The node itself is not used; the lookup comes first so that an id it refuses never
        // reaches path_of.
        p.node(id);
        return text_out(p.path_of(id), buffer, capacity);
    });
}

QVX_API int32_t qvx_project_add_path(QvxProject* project, int32_t parent, const char16_t* disk_path,
                                     int32_t replace) noexcept {
    return guarded_call([&] {
        require(project, disk_path);
        return project_of(project).add_path(parent, disk_path, replace != 0);
    });
}

QVX_API int32_t qvx_project_new_folder(QvxProject* project, int32_t parent, const char16_t* name) noexcept {
    return guarded_call([&] {
        // Only the handle is checked here: a null name goes on as the empty text, and new_folder
        // decides about that and the parent.
        require(project);
        return project_of(project).new_folder(parent, wstring_or_empty(name));
    });
}

QVX_API int32_t qvx_project_rename(QvxProject* project, int32_t id, const char16_t* name) noexcept {
    return guarded_call([&] {
        require(project);
        project_of(project).rename(id, wstring_or_empty(name));
        return int32_t{0};
    });
}

QVX_API int32_t qvx_project_delete(QvxProject* project, int32_t id) noexcept {
    return guarded_call([&] {
        require(project);
        // Must not go through project_of, which would settle the deletions on every call and lose
        // the gain of deferring them. The next entry that does use project_of settles the whole
        // batch before it looks at the tree.
        project_for_deletion(project).delete_node_deferred(id);
        return int32_t{0};
    });
}

}  // extern "C"
