// Start-up of the desktop program. Until the window is built, this says
// what the engine is and checks that it runs.
#include "engine/core/crc32.h"
#include "engine/core/error.h"
#include "engine/core/text.h"

#include <cstdio>

int main() {
    const char check[] = "123456789";
    unsigned crc = qvx::crc32_update(0, check, sizeof check - 1);
    std::printf("Quorvantilexis %s: disc image engine (ISO 9660, Joliet, UDF, El Torito)\n", QVX_VERSION);
    std::printf("Language: %s; CRC-32 self-check: %08X (%s)\n",
                qvx::wide_to_utf8(qvx::localized(u"English", u"Tiếng Việt")).c_str(), crc,
                crc == 0xCBF43926u ? "ok" : "FAILED");
    return crc == 0xCBF43926u ? 0 : 1;
}
