// Reading the caller's text arguments and filling the caller's buffers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qvx {

// A copy of an optional text argument; null reads as the empty text.
std::u16string wstring_or_empty(const char16_t* text);

// Writes at most capacity - 1 units and a NUL (nothing for a null buffer or
// a capacity of 0 or less), never half a surrogate pair, and returns the
// full length so that the caller can see the text was cut.
int32_t text_out(std::u16string_view text, char16_t* buffer, int32_t capacity);

// How many of count records go into the caller's array: none for a null
// array or a capacity of 0 or less.
int32_t records_to_write(int32_t count, const void* array, int32_t capacity);

}  // namespace qvx
