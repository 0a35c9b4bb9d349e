// The process-wide entries: language, log, rights and the last-error text.
// None of them can fail, so none runs in the guard or touches the text.
#include "qvx.h"

#include "guard.h"

#include "engine/core/error.h"
#include "engine/core/log.h"
#include "engine/platform/os_user.h"

extern "C" {

QVX_API void qvx_set_vietnamese(int32_t vietnamese) noexcept { qvx::set_vietnamese(vietnamese != 0); }

QVX_API void qvx_set_log_callback(qvx_log_fn callback, void* user) noexcept {
    qvx::set_log_callback(callback, user);
}

QVX_API int32_t qvx_is_admin(void) noexcept { return qvx::os::effective_user_is_root() ? 1 : 0; }

// There is no preinstallation environment on this system to tell apart.
QVX_API int32_t qvx_is_winpe(void) noexcept { return 0; }

QVX_API const char16_t* qvx_last_error(void) noexcept { return qvx::last_error_pointer(); }

}  // extern "C"
