#include "arguments.h"

#include "engine/core/text.h"

#include <algorithm>
#include <limits>

namespace qvx {

std::u16string wstring_or_empty(const char16_t* text) { return text ? std::u16string(text) : std::u16string(); }

int32_t text_out(std::u16string_view text, char16_t* buffer, int32_t capacity) {
    copy_to_buffer(buffer, capacity, text);
    // The length crosses the interface as 32 bits; no text of the engine
    // comes near the limit, and a saturated length still says "cut".
    constexpr size_t limit = static_cast<size_t>(std::numeric_limits<int32_t>::max());
    return static_cast<int32_t>(std::min(text.size(), limit));
}

int32_t records_to_write(int32_t count, const void* array, int32_t capacity) {
    if (!array || capacity <= 0 || count <= 0) return 0;
    return std::min(count, capacity);
}

}  // namespace qvx
