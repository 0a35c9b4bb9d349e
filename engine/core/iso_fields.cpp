/*
 * Encodes numbers, dates and text into a caller's buffer byte by byte, so the result does not
 * depend on the machine's own byte order. Both date forms split their FILETIME through
 * calendar_time, and wide text is stored through put_be16. The number and date functions take no
 * length, so the caller must provide the room.
 */
#include "iso_fields.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace qvx {

namespace {

constexpr int64_t kTicksPerMs = 10000;
constexpr int64_t kMsPerDay = 86400000;

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
constexpr int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day comes last.
    y -= m <= 2;
    // An era is 400 years, or 146097 days; taking off 399 first makes the division round down for
    // negative years.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Days since 1 March: March gives 2 / 5 = 0 and April 155 / 5 = 31, before the day of the
    // month is added.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civil_from_days(int64_t z, int64_t& year, int& month, int& day) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // Takes the leap days out of the day count first, so that dividing by 365 gives the year
    // within the era.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // Undoes the March-based count: January and February go back to the following calendar year.
    year = yoe + era * 400 + (month <= 2);
}

// Plain division truncates towards zero; here -1 / 10000 gives -1, which keeps the time of day
// from going negative for dates before 1601.
constexpr int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Comes to -134774, the days from 1970 back to 1601, where FILETIME starts.
constexpr int64_t kEpoch1601Days = days_from_civil(1601, 1, 1);
// The last FILETIME whose year has 4 digits.
constexpr int64_t kLastFourDigitTime = (days_from_civil(10000, 1, 1) - kEpoch1601Days) * kMsPerDay * kTicksPerMs - 1;

}  // namespace

void put_le16(uint8_t* f, uint16_t v) {
    f[0] = static_cast<uint8_t>(v);
    f[1] = static_cast<uint8_t>(v >> 8);
}

void put_be16(uint8_t* f, uint16_t v) {
    f[0] = static_cast<uint8_t>(v >> 8);
    f[1] = static_cast<uint8_t>(v);
}

void put_le32(uint8_t* f, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[i] = static_cast<uint8_t>(v >> (8 * i));
}

void put_be32(uint8_t* f, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[i] = static_cast<uint8_t>(v >> (8 * (3 - i)));
}

// 2048 is stored as the bytes 00 08 08 00.
void put_both16(uint8_t* f, uint16_t v) {
    put_le16(f, v);
    put_be16(f + 2, v);
}

void put_both32(uint8_t* f, uint32_t v) {
    put_le32(f, v);
    put_be32(f + 4, v);
}

CalendarTime calendar_time(int64_t filetime) {
    const int64_t ms = floor_div(filetime, kTicksPerMs);
    const int64_t days = floor_div(ms, kMsPerDay);
    int64_t in_day = ms - days * kMsPerDay;
    CalendarTime t;
    civil_from_days(days + kEpoch1601Days, t.year, t.month, t.day);
    t.millisecond = static_cast<int>(in_day % 1000);
    in_day /= 1000;
    t.second = static_cast<int>(in_day % 60);
    in_day /= 60;
    t.minute = static_cast<int>(in_day % 60);
    t.hour = static_cast<int>(in_day / 60);
    return t;
}

void iso_volume_date(uint8_t* field, int64_t filetime) {
    CalendarTime t = calendar_time(std::clamp<int64_t>(filetime, 0, kLastFourDigitTime));
    char text[32];
    // The clamp above keeps the year at four digits, so the text is exactly 16 characters; the
    // copy leaves out its terminating null.
    std::snprintf(text, sizeof text, "%04u%02u%02u%02u%02u%02u%02u", static_cast<unsigned>(t.year),
                  static_cast<unsigned>(t.month), static_cast<unsigned>(t.day), static_cast<unsigned>(t.hour),
                  static_cast<unsigned>(t.minute), static_cast<unsigned>(t.second),
                  static_cast<unsigned>(t.millisecond / 10));
    std::memcpy(field, text, 16);
    field[16] = 0;
}

void iso_record_date(uint8_t* field, int64_t filetime, int64_t now) {
    CalendarTime t = calendar_time(filetime > 0 ? filetime : now);
    // The year 2024 is stored as 124.
    field[0] = static_cast<uint8_t>(std::clamp<int64_t>(t.year - 1900, 0, 255));
    field[1] = static_cast<uint8_t>(t.month);
    field[2] = static_cast<uint8_t>(t.day);
    field[3] = static_cast<uint8_t>(t.hour);
    field[4] = static_cast<uint8_t>(t.minute);
    field[5] = static_cast<uint8_t>(t.second);
    field[6] = 0;
}

void put_a_chars(uint8_t* field, size_t size, std::string_view text) {
    std::memset(field, ' ', size);
    if (!text.empty()) std::memcpy(field, text.data(), std::min(size, text.size()));
}

void put_ucs2be(uint8_t* field, size_t size, std::u16string_view text) {
    // A 37-byte field has 18 whole slots, so its last byte is not touched.
    for (size_t slot = 0; slot + 2 <= size; slot += 2) {
        size_t i = slot / 2;
        put_be16(field + slot, i < text.size() ? text[i] : u' ');
    }
}

std::string ucs2be_bytes(std::u16string_view text) {
    std::string out(text.size() * 2, '\0');
    put_ucs2be(reinterpret_cast<uint8_t*>(out.data()), out.size(), text);
    return out;
}

}  // namespace qvx
