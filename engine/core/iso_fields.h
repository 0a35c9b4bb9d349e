// The field forms of ISO 9660 structures: numbers in one or both byte
// orders, the two date forms and padded text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qvx {

void put_le16(uint8_t* field, uint16_t value);
void put_be16(uint8_t* field, uint16_t value);
void put_le32(uint8_t* field, uint32_t value);
void put_be32(uint8_t* field, uint32_t value);
// The little-endian copy first, then the big-endian one.
void put_both16(uint8_t* field, uint16_t value);
void put_both32(uint8_t* field, uint32_t value);

// A FILETIME (UTC) as calendar fields; years may lie outside 1..9999.
struct CalendarTime {
    int64_t year = 1601;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};
CalendarTime calendar_time(int64_t filetime);

// 17 bytes: "YYYYMMDDHHMMSSCC" and a GMT offset of 0. Times outside years
// 1601 to 9999 are held at the nearest end, so the year keeps 4 digits.
void iso_volume_date(uint8_t* field, int64_t filetime);
// 7 bytes: years since 1900 (held to 0..255), month, day, hour, minute,
// second, GMT offset 0. A time of 0 or less stands for `now`.
void iso_record_date(uint8_t* field, int64_t filetime, int64_t now);

// Spaces, then at most `size` bytes of the text.
void put_a_chars(uint8_t* field, size_t size, std::string_view text);
// Units big-endian in each whole two-byte slot, UCS-2 spaces once the text
// ends; an odd last byte is left as it was.
void put_ucs2be(uint8_t* field, size_t size, std::u16string_view text);
// Two bytes per unit, big-endian, as Joliet identifiers are recorded.
std::string ucs2be_bytes(std::u16string_view text);

}  // namespace qvx
