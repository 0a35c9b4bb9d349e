// Text in the legacy single-byte Windows code pages, through iconv, in place
// of the system's multi-byte conversion service.
#pragma once

#include <cstddef>
#include <string>

namespace qvx::os {

// Decodes bytes of a Windows code page such as "CP1252" or "CP1258" into
// UTF-16. A byte the code page leaves undefined becomes the unit of the same
// value, as the Windows conversion does. Returns 0 or an errno value
// (EINVAL when the system has no converter for the code page).
int decode_codepage(const char* codepage, const char* bytes, size_t size, std::u16string* text);

}  // namespace qvx::os
