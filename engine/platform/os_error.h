// Error numbers of the operating system and their texts, on POSIX.
#pragma once

#include <string>

namespace qvx::os {

// The errno value left by the last failing call on this thread.
int last_errno();

// The system's text for an errno value, in Vietnamese when asked and the
// system has that translation, else in English. UTF-8.
std::string error_text(int errnum, bool vietnamese);

}  // namespace qvx::os
