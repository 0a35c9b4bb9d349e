#include "print_u16.h"

#include "engine/core/text.h"

namespace std {
void PrintTo(const u16string& text, ostream* out) { *out << "u\"" << qvx::wide_to_utf8(text) << "\""; }
}  // namespace std
