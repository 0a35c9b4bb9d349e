// The result check and the two callbacks the engine calls.
#include "iso_core.h"

#include <QMetaMethod>

#include <limits>

namespace Quorvantilexis::Core {

IsoCore& IsoCore::instance() {
    // Never destroyed, so a log line from a thread that outlives the
    // application's objects still finds it.
    static IsoCore* const object = new IsoCore;
    return *object;
}

QString IsoCore::LastError() { return Native::Str(qvx_last_error()); }

int32_t IsoCore::Check(int32_t result) {
    if (result < 0) throw CoreException(result, LastError());
    return result;
}

int64_t IsoCore::Check(int64_t result) {
    if (result >= 0) return result;
    // The engine widens its 32-bit codes; anything else is no code of its
    // own and must not turn into a success or a cancellation.
    const bool isCode = result >= std::numeric_limits<int32_t>::min();
    throw CoreException(isCode ? static_cast<int32_t>(result) : -1, LastError());
}

int32_t IsoCore::OnProgress(void* user, int64_t done, int64_t total, const char16_t* text) noexcept {
    if (!user) return 0;
    const ProgressSink* sink = static_cast<const ProgressFrame*>(user)->sink.get();
    if (!sink) return 0;
    try {
        if (sink->Report) sink->Report(done, total, text ? std::optional<QString>(Native::Str(text)) : std::nullopt);
    } catch (...) {
        // A failing report must not stop the job, nor keep a cancel from
        // being answered.
    }
    return sink->Cancel.load() ? 1 : 0;
}

void IsoCore::OnLog(void*, const char16_t* line) noexcept {
    try {
        IsoCore& hub = instance();
        static const QMetaMethod signal = QMetaMethod::fromSignal(&IsoCore::LogLine);
        if (!hub.isSignalConnected(signal)) return;
        emit hub.LogLine(Native::Str(line));
    } catch (...) {
        // The engine holds its log lock and cannot take an exception.
    }
}

}  // namespace Quorvantilexis::Core
