/*
 * Turns raw identifier bytes into UTF-16 in two independent, stateless ways, with one unit made
 * from each byte or each byte pair.
 */
#include "iso_text.h"

#include "text.h"

namespace qvx {

std::u16string widen_bytes(const uint8_t* bytes, size_t count) {
    std::u16string text(bytes, bytes + count);
    return trim_spaces(text);
}

std::u16string ucs2be_to_wide(const uint8_t* bytes, size_t count, char16_t stop) {
    auto unit = [bytes](size_t i) { return static_cast<char16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]); };
    // Counting against count / 2 keeps unit() inside the buffer: 5 bytes give at most 2 units.
    size_t units = 0;
    while (units < count / 2 && unit(units) != 0 && unit(units) != stop) ++units;
    std::u16string text(units, u'\0');
    for (size_t i = 0; i < units; ++i) text[i] = unit(i);
    return text;
}

}  // namespace qvx
