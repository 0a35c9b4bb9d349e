// The image tools: information report, checksums, conversion.
#include "iso_core.h"

#include <vector>

namespace Quorvantilexis::Core {

namespace {
// In UTF-16 units; Describe returns no more than this, whatever the length of the report.
constexpr int32_t kDescribeCapacity = 65536;
constexpr int32_t kHashCapacity = 4096;
}  // namespace

QString IsoCore::Describe(const QString& imagePath) {
    std::vector<char16_t> buffer(kDescribeCapacity);
    // The result serves only to detect failure. The text's end is found by its NUL, and the vector
    // starts out zeroed, so nothing undefined is read.
    Check(qvx_describe(Native::Text(imagePath), buffer.data(), kDescribeCapacity));
    return Native::Str(buffer.data(), buffer.size());
}

QString IsoCore::Hash(const QString& filePath, const std::shared_ptr<ProgressSink>& sink) {
    std::vector<char16_t> buffer(kHashCapacity);
    // The returned value is dropped, but a failure or a cancel throws here, so a partly filled
    // buffer is never returned as a checksum.
    WithProgress(sink, [&](void* user) {
        return qvx_hash(Native::Text(filePath), buffer.data(), kHashCapacity, &IsoCore::OnProgress, user);
    });
    return Native::Str(buffer.data(), buffer.size());
}

// Both paths are passed as views and must stay unchanged until the conversion returns.
int32_t IsoCore::Convert(const QString& source, const QString& destination, int32_t format,
                         const std::shared_ptr<ProgressSink>& sink) {
    return WithProgress(sink, [&](void* user) {
        return qvx_convert(Native::Text(source), Native::Text(destination), format, &IsoCore::OnProgress, user);
    });
}

}  // namespace Quorvantilexis::Core
