// Paths as the system gives them, in any bytes: the program's lossless form
// of a command-line path is the engine's form, and both give the bytes back.
// Any UTF-16 text becomes the same bytes through either.
#include "app/command_line.h"

#include "engine/core/text.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const QString path = Quorvantilexis::PathFromNative(bytes);
    const std::u16string units = path.toStdU16String();
    if (units != qvx::native_to_path(bytes)) std::abort();
    if (Quorvantilexis::PathToNative(path) != bytes) std::abort();
    if (qvx::path_to_native(units) != bytes) std::abort();

    std::u16string text(size / 2, u'\0');
    if (!text.empty()) std::memcpy(text.data(), data, text.size() * 2);
    // Not through QString::fromUtf16, which takes a leading U+FEFF or U+FFFE
    // for a byte-order mark.
    const QString any(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
    if (Quorvantilexis::PathToNative(any) != qvx::path_to_native(text)) std::abort();
    return 0;
}
