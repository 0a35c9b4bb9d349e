// printf-style formatting of UTF-16 text that never depends on the locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace qvx {

struct FormatArg {
    enum class Kind { Signed, Unsigned, Floating, Text };
    Kind kind = Kind::Signed;
    int64_t signed_value = 0;
    uint64_t unsigned_value = 0;
    double floating_value = 0;
    std::u16string_view text;
};

inline FormatArg format_arg(std::u16string_view text) { return {FormatArg::Kind::Text, 0, 0, 0, text}; }
inline FormatArg format_arg(const std::u16string& text) { return format_arg(std::u16string_view(text)); }
inline FormatArg format_arg(const char16_t* text) {
    return format_arg(text ? std::u16string_view(text) : std::u16string_view(u"(null)"));
}
template <typename T>
    requires std::is_arithmetic_v<T> || std::is_enum_v<T>
FormatArg format_arg(T value) {
    FormatArg a;
    if constexpr (std::is_enum_v<T>) {
        a.kind = FormatArg::Kind::Signed;
        a.signed_value = static_cast<int64_t>(value);
    } else if constexpr (std::is_floating_point_v<T>) {
        a.kind = FormatArg::Kind::Floating;
        a.floating_value = static_cast<double>(value);
    } else if constexpr (std::is_signed_v<T>) {
        a.kind = FormatArg::Kind::Signed;
        a.signed_value = static_cast<int64_t>(value);
    } else {
        a.kind = FormatArg::Kind::Unsigned;
        a.unsigned_value = static_cast<uint64_t>(value);
    }
    return a;
}

// Conversions d i u x X o c s f e g and %%, with the flags - + space 0 #,
// a width and a precision; length modifiers are accepted and ignored, except
// that without "ll", "l", "j" or "z" a negative value shown by u, x, X or o
// is taken as 32 bits, as printf would. The result holds at most 2,047 units.
std::u16string format_text_args(std::u16string_view format, const FormatArg* args, size_t count);

template <typename... Args>
std::u16string format_text(std::u16string_view format, const Args&... args) {
    if constexpr (sizeof...(Args) == 0) {
        return format_text_args(format, nullptr, 0);
    } else {
        const FormatArg list[] = {format_arg(args)...};
        return format_text_args(format, list, sizeof...(Args));
    }
}

}  // namespace qvx
