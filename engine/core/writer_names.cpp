/*
 * Turns an item's name into its ISO 9660, Joliet and UDF identifiers by replacing refused units
 * and cutting to the limit of each file system. The retry-parts functions take just the length of
 * the suffix, leave room for it and return what goes before and after it; the name functions join
 * the pieces. Cuts for length fall on the head, so that a short extension and the whole suffix
 * survive.
 */
#include "writer_names.h"

#include "text.h"

#include "../platform/os_text.h"

#include <algorithm>

namespace qvx {

namespace {

constexpr size_t kJolietUnits = 64;
constexpr size_t kUdfWideUnits = 127;   // 16-bit compressed Unicode
constexpr size_t kUdfNarrowUnits = 254;  // 8-bit compressed Unicode
constexpr size_t kLongestKeptExtension = 16;

// A negative value cast straight to size_t would become a huge length.
size_t at_least_zero(int64_t value) { return value > 0 ? static_cast<size_t>(value) : 0; }

bool is_d_char(char16_t u) { return (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || u == u'_'; }

// An empty identifier would read as the folder itself (Joliet) or as its
// parent (UDF), so a name read from a damaged image that has none gets "_",
// as the ISO identifier does.
std::u16string replace_units(std::u16string_view name, std::u16string_view refused) {
    if (name.empty()) return u"_";
    std::u16string out = well_formed_utf16(name);
    for (char16_t& u : out) {
        if (u < 0x20 || refused.find(u) != std::u16string_view::npos) u = u'_';
    }
    return out;
}

bool is_high_surrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The part from the last '.' to the end when it is short enough to keep
// through a cut; empty otherwise.
std::u16string_view kept_extension(std::u16string_view name) {
    size_t dot = name.rfind(u'.');
    // The count includes the dot, so up to 15 units may follow it. A short name that starts with
    // its only dot, such as ".profile", is returned whole.
    if (dot == std::u16string_view::npos || name.size() - dot > kLongestKeptExtension) return {};
    return name.substr(dot);
}

}  // namespace

std::u16string well_formed_utf16(std::u16string_view text) {
    std::u16string out(text);
    for (size_t i = 0; i < out.size(); ++i) {
        // A pair is skipped as one, so its low half is not judged alone: D83D DE00 stays, while
        // DE00 D83D becomes two '_'. The length never changes.
        if (is_high_surrogate(out[i]) && i + 1 < out.size() && is_low_surrogate(out[i + 1])) {
            ++i;
        } else if (is_high_surrogate(out[i]) || is_low_surrogate(out[i])) {
            out[i] = u'_';
        }
    }
    return out;
}

std::string d_chars(std::u16string_view text, int64_t max_length) {
    const std::u16string_view kept = text.substr(0, std::min(at_least_zero(max_length), text.size()));
    std::string out;
    out.reserve(kept.size());
    // Upper-cased unit by unit, as to_upper does.
    for (char16_t unit : kept) {
        const char16_t u = os::upper_unit(unit);
        out.push_back(is_d_char(u) ? static_cast<char>(u) : '_');
    }
    return out;
}

std::string retry_suffix(int64_t retry) {
    std::string suffix = std::to_string(retry);
    suffix.insert(suffix.begin(), '~');
    return suffix;
}

RetryParts<std::string> iso_retry_parts(std::u16string_view name, bool is_folder, int64_t suffix_length) {
    if (is_folder) return {d_chars(name, 31 - suffix_length), {}};
    size_t dot = name.rfind(u'.');
    std::u16string_view base = name, after;
    // A leading dot starts a name, not an extension.
    if (dot != std::u16string_view::npos && dot != 0) {
        base = name.substr(0, dot);
        after = name.substr(dot + 1);
    }
    std::string ext = d_chars(after, 8);
    // Counts the dot but not ";1": a 2-character suffix and "TXT" leave 30 - 2 - 4 = 24 for the
    // base. The dot is written even without an extension, as in "README.;1".
    int64_t room = 30 - suffix_length - (static_cast<int64_t>(ext.size()) + 1);
    return {d_chars(base, room), "." + ext + ";1"};
}

RetryParts<std::u16string> joliet_retry_parts(std::u16string_view name, bool is_folder, int64_t suffix_length) {
    std::u16string clean = replace_units(name, u"*/:;?\\");
    size_t s = at_least_zero(suffix_length);
    if (clean.size() + s > kJolietUnits) {
        std::u16string_view ext = is_folder ? std::u16string_view() : kept_extension(clean);
        // Cannot go below zero: the extension has at most 16 units and a retry suffix at most 20,
        // which leaves 28.
        std::u16string_view head = cut_units(clean, kJolietUnits - ext.size() - s);
        return {std::u16string(head), std::u16string(ext)};
    }
    // Nothing needs a cut here, so the extension may be of any length. "photo.jpg" splits so that
    // a retry gives "photo~1.jpg"; folders and names with only a leading dot take the suffix at
    // the end.
    size_t dot = clean.rfind(u'.');
    if (!is_folder && dot != std::u16string::npos && dot != 0) return {clean.substr(0, dot), clean.substr(dot)};
    return {std::move(clean), {}};
}

RetryParts<std::u16string> udf_retry_parts(std::u16string_view name, int64_t suffix_length) {
    std::u16string clean = replace_units(name, u"\\/:");
    size_t limit = kUdfNarrowUnits;
    for (char16_t u : clean) {
        // One such unit makes the whole identifier 16-bit: 127 * 2 bytes plus the compression id
        // is 255, the same as 254 + 1.
        if (u >= 0x100) {
            limit = kUdfWideUnits;
            break;
        }
    }
    size_t s = at_least_zero(suffix_length);
    if (clean.size() + s <= limit && s == 0) return {std::move(clean), {}};
    // Folders are split as well, since no flag tells them apart here: "v1.2" retried becomes
    // "v1~1.2".
    std::u16string_view ext = kept_extension(clean);
    std::u16string_view base = std::u16string_view(clean).substr(0, clean.size() - ext.size());
    return {std::u16string(cut_units(base, limit - ext.size() - s)), std::u16string(ext)};
}

std::string iso_name(std::u16string_view name, bool is_folder, int64_t retry) {
    std::string suffix = retry > 0 ? retry_suffix(retry) : std::string();
    RetryParts<std::string> parts = iso_retry_parts(name, is_folder, static_cast<int64_t>(suffix.size()));
    // The head is empty only for an empty name; with a suffix the identifier is non-empty already.
    if (parts.head.empty() && suffix.empty()) parts.head.push_back('_');
    return parts.head + suffix + parts.tail;
}

std::u16string joliet_name(std::u16string_view name, bool is_folder, int64_t retry) {
    // The plain form of a name that needs no cut is its cleaned units: the
    // parts below would only be split and joined again.
    if (retry <= 0) {
        std::u16string clean = replace_units(name, u"*/:;?\\");
        if (clean.size() <= kJolietUnits) return clean;
    }
    // With retry at 0 this is reached only by names over 64 units, and the suffix stays empty.
    std::string suffix = retry > 0 ? retry_suffix(retry) : std::string();
    RetryParts<std::u16string> parts = joliet_retry_parts(name, is_folder, static_cast<int64_t>(suffix.size()));
    return parts.head + std::u16string(suffix.begin(), suffix.end()) + parts.tail;
}

std::u16string udf_name(std::u16string_view name, int64_t retry) {
    if (retry <= 0) {
        RetryParts<std::u16string> parts = udf_retry_parts(name, 0);
        if (parts.tail.empty()) return std::move(parts.head);
        return parts.head + parts.tail;
    }
    std::string suffix = retry > 0 ? retry_suffix(retry) : std::string();
    RetryParts<std::u16string> parts = udf_retry_parts(name, static_cast<int64_t>(suffix.size()));
    return parts.head + std::u16string(suffix.begin(), suffix.end()) + parts.tail;
}

}  // namespace qvx
