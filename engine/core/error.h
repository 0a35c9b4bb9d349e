// The engine's one exception, its result codes and the bilingual message choice.
#pragma once

#include <cstdint>
#include <string>

namespace qvx {

enum class ErrorCode : int32_t {
    Failed = -1,
    Cancelled = -2,
    InvalidArgument = -3,
    IoError = -4,
    InvalidData = -5,
    NotFound = -6,
    AccessDenied = -7,
    NotSupported = -8,
    AlreadyExists = -9,
    NoSpace = -10,
};

// Thrown and caught by value; no base class on purpose, so that nothing
// but the interface's guard can mistake it for a standard exception.
struct Error {
    int32_t code = static_cast<int32_t>(ErrorCode::Failed);
    std::u16string message;
};

void set_vietnamese(bool vietnamese);
bool is_vietnamese();
// The Vietnamese text when the language flag is set, else the English one.
const char16_t* localized(const char16_t* english, const char16_t* vietnamese);

[[noreturn]] void throw_error(ErrorCode code, std::u16string text);
[[noreturn]] void throw_error(int32_t code, std::u16string text);
// "win32" is the operating system's error number: errno on this system.
[[noreturn]] void throw_win32(const std::u16string& context, int os_error);
[[noreturn]] void throw_cancelled();
ErrorCode win32_to_code(int os_error);
// The system's text without trailing line breaks, blanks and periods,
// followed by " (0x%08X)" of the number.
std::u16string win32_message(int os_error);

void set_last_error(std::u16string text);
const std::u16string& last_error_text();

}  // namespace qvx
