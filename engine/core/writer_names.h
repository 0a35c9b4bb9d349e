// The identifiers a file or folder gets in ISO 9660 (level 2), Joliet and
// UDF. A retry above 0 adds "~" and the number, for a name whose plain form
// is already taken in its folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qvx {

// The text with '_' for each lone surrogate: the lossless form of a disk
// name's bytes that are not UTF-8, which is no UTF-16 a reader of Joliet or
// UDF could convert. Surrogate pairs stay.
std::u16string well_formed_utf16(std::u16string_view text);

// Upper-cased, then every unit that is not 0-9, A-Z or '_' becomes '_'; at
// most max_length characters (none for a maximum of 0 or less).
std::string d_chars(std::u16string_view text, int64_t max_length);

// Folders bare, files with ".ext;1"; never more than 31 characters for a
// folder or 30 before the ";1" for a file.
std::string iso_name(std::u16string_view name, bool is_folder, int64_t retry);
// At most 64 units, with * / : ; ? \, control units and lone surrogates as
// '_'; "_" for an empty name, as for the other two.
std::u16string joliet_name(std::u16string_view name, bool is_folder, int64_t retry);
// At most 254 units, or 127 when a unit needs 16 bits; \ / :, control units
// and lone surrogates as '_', as for Joliet, so no name can climb out of a
// folder.
std::u16string udf_name(std::u16string_view name, int64_t retry);

// The retried forms of a name are head + "~" + number + tail, and head and
// tail depend only on how many characters the suffix takes. Uniqueness
// searches lean on that: once one number of a form is taken, it stays taken.
template <typename Text>
struct RetryParts {
    Text head;
    Text tail;
};
RetryParts<std::string> iso_retry_parts(std::u16string_view name, bool is_folder, int64_t suffix_length);
RetryParts<std::u16string> joliet_retry_parts(std::u16string_view name, bool is_folder, int64_t suffix_length);
RetryParts<std::u16string> udf_retry_parts(std::u16string_view name, int64_t suffix_length);

// "~" and the number in decimal.
std::string retry_suffix(int64_t retry);

}  // namespace qvx
