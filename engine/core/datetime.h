// Stand-in for the ISO reader's calendar conversion; replaced at merge.
#pragma once

#include <cstdint>

namespace qvx {

// A calendar time with its offset from UTC in minutes, as FILETIME (UTC);
// 0 for a date that cannot be one.
int64_t datetime_to_filetime(int year, int month, int day, int hour, int minute, int second, int offset_minutes);

}  // namespace qvx
