#include "language.h"

#include "qvx.h"

#include <atomic>

namespace Quorvantilexis {

namespace {
// Atomic because worker threads read it while the UI thread may switch it.
std::atomic<bool> vietnamese_flag{true};
}  // namespace

L& L::instance() {
    // Never destroyed: a text may still be built while statics are torn down.
    static L* const object = new L;
    return *object;
}

bool L::Vietnamese() { return vietnamese_flag.load(std::memory_order_relaxed); }

void L::SetVietnamese(bool vietnamese) {
    if (vietnamese_flag.exchange(vietnamese, std::memory_order_relaxed) == vietnamese) return;
    qvx_set_vietnamese(vietnamese ? 1 : 0);
    emit instance().Changed();
}

void L::Switch() { SetVietnamese(!Vietnamese()); }

QString L::T(const QString& english, const QString& vietnamese) { return Vietnamese() ? vietnamese : english; }

}  // namespace Quorvantilexis
