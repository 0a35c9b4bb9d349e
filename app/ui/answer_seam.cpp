/*
 * Keeps one answerer for the whole program: Ask hands it the question, the dialog and the real way
 * of showing it, or calls show itself while none is installed.
 */
#include "answer_seam.h"

#include <utility>

namespace Quorvantilexis::Ui {
namespace {

Answerer& Current() {
    static Answerer answerer;
    return answerer;
}

}  // namespace

QString KindName(AskKind kind) {
    switch (kind) {
    case AskKind::Question: return QStringLiteral("question");
    case AskKind::Info: return QStringLiteral("info");
    case AskKind::Prompt: return QStringLiteral("prompt");
    case AskKind::Picker: return QStringLiteral("picker");
    case AskKind::Dialog: return QStringLiteral("dialog");
    case AskKind::Progress: return QStringLiteral("progress");
    }
    return QStringLiteral("unknown");
}

Answerer SetAnswerer(Answerer answerer) {
    // After the swap the parameter holds the previous answerer, so the caller gets it back and can
    // reinstall it later.
    std::swap(Current(), answerer);
    return answerer;
}

std::any Ask(const Asked& asked, QDialog& dialog, const ShowFn& show) {
    // A copy, so that an answerer replaced while it runs stays alive.
    Answerer answerer = Current();
    if (!answerer) return show();
    return answerer(asked, dialog, show);
}

}  // namespace Quorvantilexis::Ui
