// Natural order of names through ICU, in place of the system's locale-
// independent string comparison with digits compared as numbers.
#pragma once

#include <cstddef>
#include <string>

namespace qvx::os {

// Root locale, secondary strength (case ignored, accents not), digit runs
// compared as numbers: "file2" before "File10". Negative, 0 or positive.
// Names that differ only in case compare equal here.
int natural_compare(const char16_t* a, size_t a_length, const char16_t* b, size_t b_length);

// Bytes whose memcmp order is the natural_compare order of the texts; the
// key of a text is computed once so that long listings sort quickly.
std::string natural_sort_key(const char16_t* text, size_t length);

}  // namespace qvx::os
