/*
 * Passes errors to one replaceable handler, guarded by a mutex, and falls back to a Qt warning
 * when none is set or the handler itself throws.
 */
#include "guarded_slot.h"

#include <QtGlobal>

#include <mutex>

namespace Quorvantilexis::Ui {
namespace {

std::mutex handler_lock;
UnhandledErrorHandler handler;

void WarnAbout(const std::exception_ptr& error) noexcept {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        qWarning("Unhandled error: %s", e.what());
    } catch (...) {
        qWarning("Unhandled error of an unknown type");
    }
}

}  // namespace

UnhandledErrorHandler SetUnhandledErrorHandler(UnhandledErrorHandler replacement) {
    std::lock_guard lock(handler_lock);
    std::swap(handler, replacement);
    return replacement;
}

void ReportUnhandled(std::exception_ptr error) noexcept {
    if (!error) return;
    UnhandledErrorHandler current;
    try {
        std::lock_guard lock(handler_lock);
        // Copied under the lock but called after its release, so a handler can install another one
        // without deadlock.
        current = handler;
    } catch (...) {
    }
    if (!current) {
        WarnAbout(error);
        return;
    }
    // An exception leaving this noexcept function would end the program.
    try {
        current(error);
    } catch (...) {
        WarnAbout(error);
    }
}

}  // namespace Quorvantilexis::Ui
