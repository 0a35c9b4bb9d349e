#include "iso_text.h"

#include "text.h"

namespace qvx {

std::u16string widen_bytes(const uint8_t* bytes, size_t count) {
    std::u16string text(bytes, bytes + count);
    return trim_spaces(text);
}

std::u16string ucs2be_to_wide(const uint8_t* bytes, size_t count) {
    std::u16string text;
    text.reserve(count / 2);
    for (size_t i = 0; i + 2 <= count; i += 2) {
        const char16_t unit = static_cast<char16_t>(bytes[i] << 8 | bytes[i + 1]);
        if (unit == 0) break;
        text.push_back(unit);
    }
    return text;
}

}  // namespace qvx
