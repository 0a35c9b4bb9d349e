// Natural order of names through ICU, in place of the system's locale-
// independent string comparison with digits compared as numbers.
#include "os_collate.h"

#include "os_text.h"

#include <unicode/ucol.h>

#include <climits>
#include <cstring>

namespace qvx::os {

namespace {

UCollator* open_collator() {
    UErrorCode status = U_ZERO_ERROR;
    UCollator* collator = ucol_open("", &status);
    if (U_FAILURE(status) || !collator) return nullptr;
    ucol_setStrength(collator, UCOL_SECONDARY);
    ucol_setAttribute(collator, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
    if (U_FAILURE(status)) {
        ucol_close(collator);
        return nullptr;
    }
    return collator;
}

// Opened once and kept for the life of the process; comparing and making
// keys only read it, which ICU allows from several threads at once.
const UCollator* collator() {
    static UCollator* const instance = open_collator();
    return instance;
}

int32_t icu_length(size_t length) { return length > INT32_MAX ? INT32_MAX : static_cast<int32_t>(length); }

// Without ICU's data the order falls back to the upper-cased units, so that
// listings still ignore case.
int fallback_compare(const char16_t* a, size_t a_length, const char16_t* b, size_t b_length) {
    size_t n = a_length < b_length ? a_length : b_length;
    for (size_t i = 0; i < n; ++i) {
        char16_t x = upper_unit(a[i]);
        char16_t y = upper_unit(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    if (a_length == b_length) return 0;
    return a_length < b_length ? -1 : 1;
}

std::string fallback_key(const char16_t* text, size_t length) {
    std::string key;
    key.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        char16_t u = upper_unit(text[i]);
        key.push_back(static_cast<char>(u >> 8));
        key.push_back(static_cast<char>(u & 0xFF));
    }
    return key;
}

}  // namespace

int natural_compare(const char16_t* a, size_t a_length, const char16_t* b, size_t b_length) {
    const UCollator* c = collator();
    if (!c) return fallback_compare(a, a_length, b, b_length);
    UCollationResult r = ucol_strcoll(c, a, icu_length(a_length), b, icu_length(b_length));
    return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

std::string natural_sort_key(const char16_t* text, size_t length) {
    const UCollator* c = collator();
    if (!c) return fallback_key(text, length);
    std::string key(64, '\0');
    for (;;) {
        int32_t needed = ucol_getSortKey(c, text, icu_length(length), reinterpret_cast<uint8_t*>(key.data()),
                                         icu_length(key.size()));
        if (needed <= 0) return fallback_key(text, length);
        if (static_cast<size_t>(needed) <= key.size()) {
            // The key ends in a NUL byte of its own; dropping it keeps prefixes
            // before longer keys under memcmp with the length as tie-break.
            key.resize(static_cast<size_t>(needed) - 1);
            return key;
        }
        key.assign(static_cast<size_t>(needed), '\0');
    }
}

}  // namespace qvx::os
