// The small encoders of the UDF descriptors we write: descriptor tags with
// their checksum and CRC, entity identifiers, the CS0 character set and its
// strings, and timestamps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qvx {

// CRC-ITU-T as descriptor tags carry it: polynomial 0x1021, initial value 0,
// most significant bit first, no final inversion.
uint16_t udf_crc(const uint8_t* bytes, size_t length);

// Fills the 16-byte tag at the start of a descriptor of `length` bytes. The
// CRC and the checksum cover the bytes as they are, so call it last.
void udf_tag(uint8_t* descriptor, uint16_t identifier, uint32_t location, size_t length);

// A 32-byte entity identifier: flags 0, the identifier, the suffix bytes.
void udf_regid(uint8_t* field, std::string_view identifier, const uint8_t* suffix, size_t suffix_length);
// The identifier of this implementation.
void udf_impl_regid(uint8_t* field);
// "*OSTA UDF Compliant" for UDF 1.02.
void udf_domain_regid(uint8_t* field);
// 64 bytes: CS0, "OSTA Compressed Unicode".
void udf_charspec(uint8_t* field);

void put_le64(uint8_t* field, uint64_t value);
// A short allocation descriptor (length, block) and a long one (length,
// block, partition reference 0, implementation use left zero).
void put_short_ad(uint8_t* field, uint32_t length, uint32_t block);
void put_long_ad(uint8_t* field, uint32_t length, uint32_t block);

// Whether a text needs the 16-bit form of CS0: a unit of 0x100 or above.
bool needs_ucs2(std::u16string_view text);
// Writes the compression id and the units (one byte each, or two bytes
// big-endian) and returns the byte count: 1 + n or 1 + 2n, 0 for an empty
// text. `out` has room for 1 + 2 * text.size() bytes.
size_t udf_cs0_dstring(uint8_t* out, std::u16string_view text);
// A dstring field of `size` bytes: as much of the text as fits, its length
// in the last byte.
void udf_fixed_dstring(uint8_t* field, size_t size, std::u16string_view text);

// 12 bytes of UTC with a zone offset of 0. A time of 0 or less stands for
// `now`; times past the year 9999 are held at its end.
void udf_timestamp(uint8_t* field, int64_t filetime, int64_t now);

}  // namespace qvx
