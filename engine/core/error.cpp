/*
 * Turns failures into the engine's Error, pairing a result code with a message in the chosen
 * language. The throw functions all end in the int32_t form of throw_error or build an Error
 * directly; throw_win32 takes its code from win32_to_code and its text from win32_message. The
 * language flag is shared by all threads, while the last error text is kept per thread.
 */
#include "error.h"

#include "text.h"

#include "../platform/os_error.h"

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace qvx {

namespace {

std::atomic<bool> g_vietnamese{false};

thread_local std::u16string t_last_error;

}  // namespace

// Relaxed order is enough because the flag guards no other data.
void set_vietnamese(bool vietnamese) { g_vietnamese.store(vietnamese, std::memory_order_relaxed); }

bool is_vietnamese() { return g_vietnamese.load(std::memory_order_relaxed); }

const char16_t* localized(const char16_t* english, const char16_t* vietnamese) {
    // Returns one of the two pointers without copying the text.
    return is_vietnamese() ? vietnamese : english;
}

void throw_error(ErrorCode code, std::u16string text) { throw_error(static_cast<int32_t>(code), std::move(text)); }

void throw_error(int32_t code, std::u16string text) { throw Error{code, std::move(text)}; }

void throw_win32(const std::u16string& context, int os_error) {
    // The caller's context comes first, with the system's text on a second line.
    throw Error{static_cast<int32_t>(win32_to_code(os_error)), context + u"\r\n" + win32_message(os_error)};
}

void throw_cancelled() {
    throw_error(ErrorCode::Cancelled, localized(u"Operation cancelled.", u"Đã huỷ thao tác."));
}

ErrorCode win32_to_code(int os_error) {
    switch (os_error) {
        case ENOENT:
        case ENOTDIR:
        case ENXIO:
        case ENODEV:
        case ENOMEDIUM:
            return ErrorCode::NotFound;
        case EACCES:
        case EPERM:
        case EBUSY:
        case ETXTBSY:
            return ErrorCode::AccessDenied;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return ErrorCode::NoSpace;
        case EEXIST:
            return ErrorCode::AlreadyExists;
        case ECANCELED:
            return ErrorCode::Cancelled;
        default:
            // Errors not listed above become IoError, so a new number needs a case only if callers
            // must tell it apart.
            return ErrorCode::IoError;
    }
}

std::u16string win32_message(int os_error) {
    std::u16string text = utf8_to_wide(os::error_text(os_error, is_vietnamese()));
    // Trims the end so that the number joins the sentence: ENOENT, which is 2 on Linux, ends in "
    // (0x00000002)".
    while (!text.empty()) {
        char16_t last = text.back();
        if (last != u'\r' && last != u'\n' && last != u' ' && last != u'.') break;
        text.pop_back();
    }
    char number[32];
    std::snprintf(number, sizeof number, " (0x%08X)", static_cast<unsigned>(os_error));
    return text + utf8_to_wide(number);
}

void set_last_error(std::u16string text) { t_last_error = std::move(text); }

// The reference is to the calling thread's own string, and the next set_last_error on that thread
// changes it.
const std::u16string& last_error_text() { return t_last_error; }

}  // namespace qvx
