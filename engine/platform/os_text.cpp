// Case mapping of text through ICU, in place of the system's text services.
#include "os_text.h"

#include <unicode/uchar.h>

namespace qvx::os {

namespace {

char16_t mapped_or_same(char16_t unit, UChar32 mapped) {
    if (mapped < 0 || mapped > 0xFFFF) return unit;
    return static_cast<char16_t>(mapped);
}

bool is_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

}  // namespace

char16_t upper_unit(char16_t unit) {
    if (unit < 0x80) return (unit >= u'a' && unit <= u'z') ? static_cast<char16_t>(unit - 32) : unit;
    if (is_surrogate(unit)) return unit;
    return mapped_or_same(unit, u_toupper(unit));
}

char16_t lower_unit(char16_t unit) {
    if (unit < 0x80) return (unit >= u'A' && unit <= u'Z') ? static_cast<char16_t>(unit + 32) : unit;
    if (is_surrogate(unit)) return unit;
    return mapped_or_same(unit, u_tolower(unit));
}

}  // namespace qvx::os
