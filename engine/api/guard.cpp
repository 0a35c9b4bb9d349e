#include "guard.h"

#include "engine/core/text.h"

#include <exception>
#include <new>
#include <string>

namespace qvx {

namespace {

// Set instead of the thread's text when a failure's text could not be built
// (or needs no building): a static text costs no memory when there is none.
thread_local const char16_t* t_static_text = nullptr;

void set_static_text(const char16_t* text) noexcept {
    set_last_error(std::u16string());
    t_static_text = text;
}

const char16_t* out_of_memory_text() noexcept { return localized(u"Out of memory.", u"Không đủ bộ nhớ."); }

const char16_t* internal_error_text() noexcept {
    return localized(u"Unexpected internal error.", u"Lỗi nội bộ không xác định.");
}

}  // namespace

void clear_last_error() noexcept {
    t_static_text = nullptr;
    set_last_error(std::u16string());
}

const char16_t* last_error_pointer() noexcept {
    const char16_t* text = t_static_text;
    return text ? text : last_error_text().c_str();
}

int32_t fail_with_current_exception() noexcept {
    int32_t code = static_cast<int32_t>(ErrorCode::Failed);
    try {
        try {
            throw;
        } catch (Error& e) {
            // A code of zero or more would read as success to the caller.
            if (e.code < 0) code = e.code;
            set_last_error(std::move(e.message));
        } catch (const std::bad_alloc&) {
            set_static_text(out_of_memory_text());
        } catch (const std::exception& e) {
            const char* what = e.what();
            if (what)
                set_last_error(utf8_to_wide(what));
            else
                set_static_text(internal_error_text());
        } catch (...) {
            set_static_text(internal_error_text());
        }
    } catch (const std::bad_alloc&) {
        set_static_text(out_of_memory_text());
    } catch (...) {
        set_static_text(internal_error_text());
    }
    return code;
}

void set_out_of_memory_error() noexcept { set_static_text(out_of_memory_text()); }

void throw_invalid_argument() {
    throw_error(ErrorCode::InvalidArgument, localized(u"Invalid argument.", u"Tham số không hợp lệ."));
}

}  // namespace qvx
