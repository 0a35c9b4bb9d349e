// Error numbers of the operating system and their texts, on POSIX.
#include "os_error.h"

#include <cerrno>
#include <clocale>
#include <cstring>
#include <locale.h>

namespace qvx::os {

int last_errno() { return errno; }

namespace {

locale_t messages_locale(bool vietnamese) {
    // Built once per process; a locale that does not exist falls back to "C",
    // whose texts are the English ones.
    static locale_t english = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    static locale_t vietnamese_locale = [] {
        for (const char* name : {"vi_VN.UTF-8", "vi_VN.utf8", "vi_VN"}) {
            locale_t loc = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(0));
            if (loc) return loc;
        }
        return static_cast<locale_t>(0);
    }();
    if (vietnamese && vietnamese_locale) return vietnamese_locale;
    return english;
}

}  // namespace

std::string error_text(int errnum, bool vietnamese) {
    locale_t loc = messages_locale(vietnamese);
    const char* text = loc ? strerror_l(errnum, loc) : strerror(errnum);
    return text ? std::string(text) : std::string();
}

}  // namespace qvx::os
