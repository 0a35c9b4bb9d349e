#include "datetime.h"

namespace qvx {

namespace {

// The last year a FILETIME calendar conversion of the system accepts.
constexpr int kLastYear = 30827;

bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

// Days from 1601-01-01 in the proleptic Gregorian calendar, counted from
// March so that the leap day ends each year.
int64_t days_since_1601(int year, int month, int day) {
    const int64_t y = year - (month <= 2 ? 1 : 0);
    const int64_t era = y / 400;
    const int64_t year_of_era = y - era * 400;
    const int64_t m = month > 2 ? month - 3 : month + 9;
    const int64_t day_of_year = (153 * m + 2) / 5 + day - 1;
    const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    constexpr int64_t kDaysTo1601 = 584694;  // from 0000-03-01, counted the same way
    return era * 146097 + day_of_era - kDaysTo1601;
}

}  // namespace

int64_t datetime_to_filetime(int year, int month, int day, int hour, int minute, int second, int offset_minutes) {
    if (year <= 1600 || year > kLastYear || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 ||
        hour > 23 || minute < 0 || minute >= 60 || second < 0 || second > 60) {
        return 0;
    }
    // The day of a month that lacks it fails the conversion, as 31 April.
    if (day > days_in_month(year, month)) return 0;
    if (second == 60) second = 59;
    const int64_t seconds = days_since_1601(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    return seconds * 10000000 - int64_t{offset_minutes} * 600000000;
}

int64_t iso_date_to_filetime(const uint8_t* date) {
    const int offset = static_cast<int8_t>(date[6]) * 15;
    return datetime_to_filetime(1900 + date[0], date[1], date[2], date[3], date[4], date[5], offset);
}

}  // namespace qvx
