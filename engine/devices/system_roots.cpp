/*
 * Hands out the roots last set, held by a borrowed pointer that must outlive their use, or the
 * defaults.
 */
#include "system_roots.h"

namespace qvx {

namespace {

const SystemRoots& running_system() {
    static const SystemRoots roots;
    return roots;
}

const SystemRoots* g_roots = nullptr;

}  // namespace

void set_system_roots(const SystemRoots* roots) { g_roots = roots; }

const SystemRoots& system_roots() { return g_roots ? *g_roots : running_system(); }

}  // namespace qvx
