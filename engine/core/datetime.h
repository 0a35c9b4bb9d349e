// Calendar times of on-disc records as FILETIME values (UTC, 100 ns since 1601).
#pragma once

#include <cstdint>

namespace qvx {

// A calendar time with its offset from UTC in minutes; 0 for a date that
// cannot be one. A leap second (60) counts as 59.
int64_t datetime_to_filetime(int year, int month, int day, int hour, int minute, int second, int offset_minutes);

// The 7-byte recording date of an ISO 9660 directory record: years since
// 1900, month, day, hour, minute, second, and the offset from UTC in
// signed quarter hours.
int64_t iso_date_to_filetime(const uint8_t* date);

}  // namespace qvx
