/*
 * Streams UTF-16 text by converting it to UTF-8 first.
 */
#include "print_u16.h"

#include "engine/core/text.h"

namespace std {
ostream& operator<<(ostream& out, const u16string& text) { return out << qvx::wide_to_utf8(text); }
}  // namespace std
