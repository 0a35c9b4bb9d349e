// The local time zone, on POSIX.
#include "os_time_zone.h"

#include <ctime>

namespace qvx::os {

int64_t utc_offset_seconds(int64_t unix_seconds) {
    const time_t t = static_cast<time_t>(unix_seconds);
    tm local{};
    if (localtime_r(&t, &local) == nullptr) return 0;
    return local.tm_gmtoff;
}

}  // namespace qvx::os
