// Stand-in for the ISO reader's calendar conversion; replaced at merge.
#include "datetime.h"

namespace qvx {

namespace {

bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : days[month - 1];
}

// Days from 1601-01-01 to the given date of the proleptic Gregorian calendar.
int64_t days_since_1601(int year, int month, int day) {
    int64_t y = year - (month <= 2 ? 1 : 0);
    int64_t era = y / 400;
    int64_t year_of_era = y - era * 400;
    int64_t m = month > 2 ? month - 3 : month + 9;
    int64_t day_of_year = (153 * m + 2) / 5 + day - 1;
    int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    int64_t days_since_0000_03_01 = era * 146097 + day_of_era;
    return days_since_0000_03_01 - 584694;  // 1601-01-01 counted the same way
}

}  // namespace

int64_t datetime_to_filetime(int year, int month, int day, int hour, int minute, int second, int offset_minutes) {
    if (year <= 1600 || year > 30827 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
        minute < 0 || minute >= 60 || second < 0 || second > 60)
        return 0;
    if (day > days_in_month(year, month)) return 0;
    if (second == 60) second = 59;
    int64_t seconds = days_since_1601(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    return seconds * 10000000 - int64_t{offset_minutes} * 600000000;
}

}  // namespace qvx
