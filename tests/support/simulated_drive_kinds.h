// The simulated drive's own view of the profiles, kept apart from the
// engine's so that the simulator does not take the engine's word for them.
#pragma once

#include "simulated_drive.h"

#include <algorithm>
#include <initializer_list>

namespace qvx::test::kind {

inline bool any_of(uint16_t p, std::initializer_list<uint16_t> set) {
    return std::find(set.begin(), set.end(), p) != set.end();
}

inline bool rom(uint16_t p) {
    return any_of(p, {profile::kCdRom, profile::kDvdRom, profile::kBdRom, profile::kHdDvdRom});
}
inline bool cd(uint16_t p) { return any_of(p, {profile::kCdRom, profile::kCdR, profile::kCdRw}); }
// Random access: written anywhere within the formatted size.
inline bool overwritable(uint16_t p) {
    return any_of(p, {profile::kDvdRam, profile::kDvdMinusRwRestricted, profile::kDvdPlusRw, profile::kDvdPlusRwDl,
                      profile::kBdRe});
}
// Written at the next writable address only.
inline bool sequential(uint16_t p) { return !rom(p) && !overwritable(p) && p != profile::kNone; }
// Erased by BLANK.
inline bool blankable(uint16_t p) { return any_of(p, {profile::kCdRw, profile::kDvdMinusRw}); }
inline bool erasable(uint16_t p) { return blankable(p) || overwritable(p); }
// Media whose writing mode the write parameters page sets.
inline bool uses_write_page(uint16_t p) {
    return any_of(p, {profile::kCdR, profile::kCdRw, profile::kDvdMinusR, profile::kDvdMinusRw, profile::kDvdMinusRDl,
                      profile::kDvdMinusRDlJump});
}
// Finalized by close function 6 rather than by the write parameters page.
inline bool finalized_by_close(uint16_t p) {
    return any_of(p, {profile::kDvdPlusR, profile::kDvdPlusRDl, profile::kBdR});
}
// Must be formatted before it takes data (DVD+RW formats itself as it goes).
inline bool needs_format(uint16_t p) { return any_of(p, {profile::kDvdRam, profile::kBdRe}); }

}  // namespace qvx::test::kind
