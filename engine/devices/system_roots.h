// Where the device engine reads the kernel's view of the machine: the
// running system's trees, or a test's fake copies of them.
#pragma once

#include <string>

namespace qvx {

struct SystemRoots {
    std::string sys = "/sys";
    std::string proc = "/proc";
    std::string dev = "/dev";
    // Whether real files are asked which device holds them. A test with fake
    // trees switches it off, so this machine's own disks cannot leak into
    // its answers.
    bool stat_files = true;
};

// Null restores the running system's roots. Meant for tests; not
// thread-safe against callers that are using the roots at that moment.
void set_system_roots(const SystemRoots* roots);
const SystemRoots& system_roots();

}  // namespace qvx
