// Lets GoogleTest show UTF-16 strings as readable UTF-8 in failure messages.
#pragma once

#include <ostream>
#include <string>

namespace std {
void PrintTo(const u16string& text, ostream* out);
}
