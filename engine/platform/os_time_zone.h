// The local time zone, on POSIX.
#pragma once

#include <cstdint>

namespace qvx::os {

// Seconds that local time is ahead of UTC at the moment given as seconds
// since 1970 (UTC), daylight saving included; 0 when the zone is unknown.
// The zone is the one the process has read from TZ (tzset).
int64_t utc_offset_seconds(int64_t unix_seconds);

}  // namespace qvx::os
