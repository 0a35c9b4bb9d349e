// What the interface's entry tests share: a project handle that frees
// itself, the thread's last-error text, the language switch.
#pragma once

#include "engine/api/handle.h"
#include "engine/api/qvx.h"
#include "engine/core/image_project.h"

#include <string>

namespace qvx::test {

struct ProjectHandle {
    QvxProject* handle = qvx_project_new();
    ProjectHandle() = default;
    ProjectHandle(const ProjectHandle&) = delete;
    ProjectHandle& operator=(const ProjectHandle&) = delete;
    ~ProjectHandle() { qvx_project_free(handle); }
    ImageProject& engine() { return project_of(handle); }
};

inline std::u16string last_error() { return qvx_last_error(); }

struct Language {
    explicit Language(bool vietnamese) { qvx_set_vietnamese(vietnamese ? 1 : 0); }
    ~Language() { qvx_set_vietnamese(0); }
};

// A progress callback that counts its calls and answers as told.
struct CallbackLog {
    int calls = 0;
    int32_t answer = 0;
};

inline int32_t log_callback(void* user, int64_t, int64_t, const char16_t*) {
    auto* log = static_cast<CallbackLog*>(user);
    ++log->calls;
    return log->answer;
}

}  // namespace qvx::test
