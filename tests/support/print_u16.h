// Lets failure messages stream UTF-16 text (`<< text`) as readable UTF-8.
// GoogleTest prints u16string values itself; only streaming needs this, and
// it must live in std so that GoogleTest's message templates find it.
#pragma once

#include <ostream>
#include <string>

namespace std {
ostream& operator<<(ostream& out, const u16string& text);
}
