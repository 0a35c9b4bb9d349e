/*
 * Encodes UDF descriptor fields straight into buffers owned by the caller, little-endian except
 * for 16-bit text units. The body of a descriptor has to be complete before udf_tag runs, because
 * the tag carries a CRC of it. Text goes through udf_cs0_dstring, which udf_fixed_dstring wraps
 * with clearing, cutting and a length byte. The functions get bare pointers, so the caller must
 * provide the full field size.
 */
#include "udf_fields.h"

#include "iso_fields.h"
#include "text.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace qvx {

namespace {

// Each entry is the CRC of a single byte, worked out bit by bit at compile time. For byte 1 the
// register starts at 0x0100, reaches 0x8000 after seven shifts, and the eighth gives 0x1021.
constexpr std::array<uint16_t, 256> make_crc_table() {
    std::array<uint16_t, 256> table{};
    for (uint32_t byte = 0; byte < 256; ++byte) {
        uint16_t crc = static_cast<uint16_t>(byte << 8);
        for (int bit = 0; bit < 8; ++bit) crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
        table[byte] = crc;
    }
    return table;
}

constexpr std::array<uint16_t, 256> kCrcTable = make_crc_table();

constexpr size_t kTagSize = 16;
constexpr uint16_t kDescriptorVersion = 2;  // NSR02 volumes
constexpr size_t kRegidIdentifierSize = 23;
constexpr size_t kRegidSuffixSize = 8;

constexpr std::string_view kImplementationIdentifier = "*Quorvantilexis";
// Operating system class 6, identifier 0.
constexpr uint8_t kImplementationSuffix[] = {0x06, 0x00};
constexpr std::string_view kDomainIdentifier = "*OSTA UDF Compliant";
// UDF revision 1.02, domain flags 0.
constexpr uint8_t kDomainSuffix[] = {0x02, 0x01, 0x00};
constexpr std::string_view kCharsetName = "OSTA Compressed Unicode";

constexpr int64_t kTicksPerSecond = 10000000;

}  // namespace

uint16_t udf_crc(const uint8_t* bytes, size_t length) {
    uint16_t crc = 0;
    // The top byte of the register, mixed with the next input byte, selects the table entry; the
    // cast drops what the shift pushed beyond 16 bits.
    for (size_t i = 0; i < length; ++i) crc = static_cast<uint16_t>(crc << 8 ^ kCrcTable[(crc >> 8 ^ bytes[i]) & 0xFF]);
    return crc;
}

void udf_tag(uint8_t* d, uint16_t identifier, uint32_t location, size_t length) {
    // `length` includes the tag and must be at least 16, or the subtraction wraps. The body length
    // is stored in 16 bits, so it may be 65535 bytes at most.
    const size_t crc_length = length - kTagSize;
    put_le16(d, identifier);
    put_le16(d + 2, kDescriptorVersion);
    d[5] = 0;
    put_le16(d + 6, 1);  // serial number
    put_le16(d + 8, udf_crc(d + kTagSize, crc_length));
    put_le16(d + 10, static_cast<uint16_t>(crc_length));
    put_le32(d + 12, location);
    uint8_t sum = 0;
    for (size_t i = 0; i < kTagSize; ++i) {
        // Byte 4 is the checksum itself and stays out of the sum, so its old content does not
        // matter. The CRC bytes are in the sum and must be written before this loop.
        if (i != 4) sum = static_cast<uint8_t>(sum + d[i]);
    }
    d[4] = sum;
}

void udf_regid(uint8_t* field, std::string_view identifier, const uint8_t* suffix, size_t suffix_length) {
    // Clearing all 32 bytes first pads a short identifier or suffix with zeros; longer ones are
    // cut to 23 and 8 bytes.
    std::memset(field, 0, 1 + kRegidIdentifierSize + kRegidSuffixSize);
    std::memcpy(field + 1, identifier.data(), std::min(identifier.size(), kRegidIdentifierSize));
    if (suffix_length > 0) std::memcpy(field + 1 + kRegidIdentifierSize, suffix, std::min(suffix_length, kRegidSuffixSize));
}

void udf_impl_regid(uint8_t* field) {
    udf_regid(field, kImplementationIdentifier, kImplementationSuffix, sizeof kImplementationSuffix);
}

void udf_domain_regid(uint8_t* field) { udf_regid(field, kDomainIdentifier, kDomainSuffix, sizeof kDomainSuffix); }

void udf_charspec(uint8_t* field) {
    std::memset(field, 0, 64);
    std::memcpy(field + 1, kCharsetName.data(), kCharsetName.size());
}

void put_le64(uint8_t* field, uint64_t value) {
    put_le32(field, static_cast<uint32_t>(value));
    put_le32(field + 4, static_cast<uint32_t>(value >> 32));
}

void put_short_ad(uint8_t* field, uint32_t length, uint32_t block) {
    put_le32(field, length);
    put_le32(field + 4, block);
}

void put_long_ad(uint8_t* field, uint32_t length, uint32_t block) {
    std::memset(field, 0, 16);
    put_le32(field, length);
    put_le32(field + 4, block);
}

bool needs_ucs2(std::u16string_view text) {
    for (char16_t unit : text) {
        if (unit >= 0x100) return true;
    }
    return false;
}

size_t udf_cs0_dstring(uint8_t* out, std::u16string_view text) {
    if (text.empty()) return 0;
    // One unit of 0x100 or above makes the whole text two bytes a unit: "ab" takes 3 bytes, but
    // two units with one of them wide take 5.
    const bool wide = needs_ucs2(text);
    out[0] = wide ? 16 : 8;
    size_t at = 1;
    for (char16_t unit : text) {
        if (wide) {
            put_be16(out + at, unit);
            at += 2;
        } else {
            out[at++] = static_cast<uint8_t>(unit);
        }
    }
    return at;
}

void udf_fixed_dstring(uint8_t* field, size_t size, std::u16string_view text) {
    std::memset(field, 0, size);
    // The compression id and the length byte take two bytes: a 32-byte field has room for 30
    // narrow units or 15 wide ones. `size` must be at least 2.
    const size_t room = needs_ucs2(text) ? (size - 2) / 2 : size - 2;
    // Never half of a surrogate pair, which no reader could show.
    const std::u16string_view cut = cut_units(text, room);
    // An empty text returns 0, which leaves the whole field zero.
    field[size - 1] = static_cast<uint8_t>(udf_cs0_dstring(field, cut));
}

void udf_timestamp(uint8_t* field, int64_t filetime, int64_t now) {
    int64_t time = filetime > 0 ? filetime : now;
    CalendarTime t = calendar_time(time);
    // Ticks of 100 ns within the second. Adding a second and taking the modulus again keeps the
    // result from 0 up even for a negative `now`.
    int64_t remainder = ((time % kTicksPerSecond) + kTicksPerSecond) % kTicksPerSecond;
    if (t.year > 9999) {
        t = CalendarTime{9999, 12, 31, 23, 59, 59, 999};
        // Makes the three fraction bytes below come out as 99 each.
        remainder = kTicksPerSecond - 1;
    }
    put_le16(field, 0x1000);  // type 1 (local time), offset 0 minutes: UTC
    put_le16(field + 2, static_cast<uint16_t>(t.year));
    field[4] = static_cast<uint8_t>(t.month);
    field[5] = static_cast<uint8_t>(t.day);
    field[6] = static_cast<uint8_t>(t.hour);
    field[7] = static_cast<uint8_t>(t.minute);
    field[8] = static_cast<uint8_t>(t.second);
    // Splits the ticks into hundredths of a second, of those, and of those again: 1234567 gives
    // 12, 34 and 56, and the last digit is lost.
    field[9] = static_cast<uint8_t>(remainder / 100000);
    field[10] = static_cast<uint8_t>(remainder / 1000 % 100);
    field[11] = static_cast<uint8_t>(remainder / 10 % 100);
}

}  // namespace qvx
