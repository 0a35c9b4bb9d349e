// UTF-8 and UTF-16 conversion, case mapping and small text helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qvx {

// Text conversions: a byte sequence that is not UTF-8 becomes U+FFFD, and a
// lone surrogate is written as U+FFFD.
std::u16string utf8_to_wide(std::string_view bytes);
std::u16string utf8_to_wide(const char* bytes, size_t length);
std::string wide_to_utf8(std::u16string_view text);
// Well-formed UTF-8 throughout: no overlong forms, no surrogates, nothing
// above U+10FFFF, no cut sequence at the end. Empty text is well-formed.
bool is_valid_utf8(std::string_view bytes);

// Lossless conversions for file names: each byte that is not part of valid
// UTF-8 maps to U+DC80 + byte and back, so any name the system gives us can
// be handed back to it unchanged.
std::u16string native_to_path(std::string_view bytes);
std::string path_to_native(std::u16string_view path);

// White space is a fixed set, never the locale's.
bool is_space_unit(char16_t unit);
std::u16string trim_spaces(std::u16string_view text);
std::u16string to_lower(std::u16string_view text);
std::u16string to_upper(std::u16string_view text);
// Ordinal comparison of the upper-cased units: -1, 0 or 1.
int icompare(std::u16string_view a, std::u16string_view b);
bool iequals(std::u16string_view a, std::u16string_view b);

// Copies at most capacity - 1 units and a NUL; a cut never leaves half of a
// surrogate pair. Nothing happens for a null buffer or a capacity below 1.
void copy_to_buffer(char16_t* buffer, int64_t capacity, std::u16string_view text);
// The longest prefix of at most max_units units that does not end inside a
// surrogate pair.
std::u16string_view cut_units(std::u16string_view text, size_t max_units);

bool is_valid_name(std::u16string_view name);
// A name this system can create as one entry of a folder: not empty, not
// "." or "..", no "/" and no NUL. Anything else Linux holds as it stands,
// also names other systems refuse (a trailing dot, "?", "|", "CON").
bool is_safe_disk_name(std::u16string_view name);

// 1023 -> "1023 B", 1536 -> "1.50 KB"; never depends on the locale.
std::u16string format_size(int64_t bytes);

}  // namespace qvx
