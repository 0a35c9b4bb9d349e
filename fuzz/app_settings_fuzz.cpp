// settings.cfg as anyone could leave it, also for an elevated run that
// reads another user's file: any bytes give a language and a theme, and
// what is written for them reads back as the same.
#include "app/settings.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (const Quorvantilexis::SettingsValues start : {Quorvantilexis::SettingsValues{true, true},
                                                       Quorvantilexis::SettingsValues{false, false}}) {
        const auto values = Quorvantilexis::ParseSettings(bytes, start);
        const auto back = Quorvantilexis::ParseSettings(Quorvantilexis::FormatSettings(values), start);
        if (back.vietnamese != values.vietnamese || back.dark != values.dark) std::abort();
    }
    return 0;
}
