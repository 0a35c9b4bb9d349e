/*
 * Converts text between UTF-8 and UTF-16 and offers case mapping, comparison, cutting, name checks
 * and size formatting on top. The conversions share two workers, decode() and encode(), whose
 * lossless flag decides whether malformed input becomes U+FFFD or is carried through as a lone
 * surrogate. Case is mapped one unit at a time by the platform layer. The functions keep no state
 * between calls.
 */
#include "text.h"

#include "format.h"

#include "../platform/os_text.h"

namespace qvx {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool is_high_surrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Values from 0x10000 up are split into a surrogate pair of ten bits each: U+1F600 leaves 0xF600,
// which gives D83D DE00.
void append_code_point(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

// The lead byte tells the length and each later byte carries six bits: U+20AC becomes E2 82 AC.
// Values must not exceed U+10FFFF.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Decodes one well-formed UTF-8 sequence at bytes[i]; returns its length, or
// 0 when the bytes there are not one (overlong forms, surrogates and values
// above U+10FFFF are not).
size_t decode_utf8(std::string_view bytes, size_t i, char32_t* cp) {
    // Plain char may be signed, so bytes are read as unsigned before they are compared or shifted.
    // The index i must lie inside the text.
    auto b = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
    unsigned char lead = b(i);
    size_t left = bytes.size() - i;
    if (lead < 0x80) {
        *cp = lead;
        return 1;
    }
    auto cont = [&](size_t k) { return k < bytes.size() && (b(k) & 0xC0) == 0x80; };
    // C0 and C1 are left out because they could only start overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        if (left < 2 || !cont(i + 1)) return 0;
        *cp = (char32_t(lead & 0x1F) << 6) | (b(i + 1) & 0x3F);
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (left < 3 || !cont(i + 1) || !cont(i + 2)) return 0;
        char32_t v = (char32_t(lead & 0x0F) << 12) | (char32_t(b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F);
        // E0 80 80 would be an overlong zero and ED A0 80 would be the surrogate D800; both are
        // refused.
        if (v < 0x800 || (v >= 0xD800 && v <= 0xDFFF)) return 0;
        *cp = v;
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (left < 4 || !cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return 0;
        char32_t v = (char32_t(lead & 0x07) << 18) | (char32_t(b(i + 1) & 0x3F) << 12) |
                     (char32_t(b(i + 2) & 0x3F) << 6) | (b(i + 3) & 0x3F);
        // F0 can still start an overlong form, and F4 90 80 80 would be 0x110000, just past the
        // last code point.
        if (v < 0x10000 || v > 0x10FFFF) return 0;
        *cp = v;
        return 4;
    }
    return 0;
}

std::u16string decode(std::string_view bytes, bool lossless) {
    std::u16string out;
    // No input gives more units than it has bytes (four bytes make two units), so this one
    // reservation is enough.
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        char32_t cp = 0;
        size_t n = decode_utf8(bytes, i, &cp);
        if (n == 0) {
            // ASCII always decodes, so only bytes from 0x80 up get here, and 0xFF becomes U+DCFF.
            // Valid UTF-8 never yields a surrogate, so these units cannot be confused with decoded
            // text.
            out.push_back(lossless ? static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(bytes[i]))
                                   : kReplacement);
            // Only one byte is skipped, so that good text after a cut sequence survives: E2 82 41
            // gives two replacements and then "A".
            ++i;
        } else {
            append_code_point(out, cp);
            i += n;
        }
    }
    return out;
}

std::string encode(std::u16string_view text, bool lossless) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t u = text[i];
        // Real pairs are tested first, so a low half that follows a high one is not taken for a
        // carried byte.
        if (is_high_surrogate(u) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
            append_utf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
            ++i;
        } else if (lossless && u >= 0xDC80 && u <= 0xDCFF) {
            // Undoes what decode() does in lossless mode: U+DCFF becomes the byte 0xFF again.
            out.push_back(static_cast<char>(u - 0xDC00));
        } else if (is_high_surrogate(u) || is_low_surrogate(u)) {
            append_utf8(out, kReplacement);
        } else {
            append_utf8(out, u);
        }
    }
    return out;
}

// The first part of a name up to its first period, upper-cased.
std::u16string device_stem(std::u16string_view name) {
    // Without a period the position is npos, and substr() then takes the whole name.
    size_t dot = name.find(u'.');
    return to_upper(name.substr(0, dot));
}

}  // namespace

std::u16string utf8_to_wide(std::string_view bytes) { return decode(bytes, false); }

std::u16string utf8_to_wide(const char* bytes, size_t length) {
    if (!bytes || length == 0) return {};
    return decode(std::string_view(bytes, length), false);
}

std::string wide_to_utf8(std::u16string_view text) { return encode(text, false); }

bool is_valid_utf8(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        char32_t cp = 0;
        size_t n = decode_utf8(bytes, i, &cp);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::u16string native_to_path(std::string_view bytes) { return decode(bytes, true); }

std::string path_to_native(std::u16string_view path) { return encode(path, true); }

bool is_space_unit(char16_t u) {
    switch (u) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
        case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
        case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            // The range ends before U+200B, so the zero-width space does not count as white space.
            return u >= 0x2000 && u <= 0x200A;
    }
}

std::u16string trim_spaces(std::u16string_view text) {
    size_t begin = 0, end = text.size();
    while (begin < end && is_space_unit(text[begin])) ++begin;
    while (end > begin && is_space_unit(text[end - 1])) --end;
    // White space inside the text stays; text made of nothing else gives an empty string.
    return std::u16string(text.substr(begin, end - begin));
}

// Unit-by-unit mapping keeps the length, so a letter whose other case needs two units cannot
// expand.
std::u16string to_lower(std::u16string_view text) {
    std::u16string out(text);
    for (char16_t& u : out) u = os::lower_unit(u);
    return out;
}

std::u16string to_upper(std::u16string_view text) {
    std::u16string out(text);
    for (char16_t& u : out) u = os::upper_unit(u);
    return out;
}

int icompare(std::u16string_view a, std::u16string_view b) {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        char16_t x = os::upper_unit(a[i]);
        char16_t y = os::upper_unit(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    // When one text is a prefix of the other, the shorter sorts first: "ab" comes before "ABC".
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool iequals(std::u16string_view a, std::u16string_view b) { return a.size() == b.size() && icompare(a, b) == 0; }

std::u16string_view cut_units(std::u16string_view text, size_t max_units) {
    if (text.size() <= max_units) return text;
    size_t n = max_units;
    // The text is longer than max_units here, so text[n] exists. One letter and a surrogate pair
    // cut at 2 units give just the letter.
    if (n > 0 && is_high_surrogate(text[n - 1]) && is_low_surrogate(text[n])) --n;
    return text.substr(0, n);
}

void copy_to_buffer(char16_t* buffer, int64_t capacity, std::u16string_view text) {
    if (!buffer || capacity <= 0) return;
    // A capacity of 1 leaves room for the NUL alone, so the buffer becomes an empty string.
    std::u16string_view part = cut_units(text, static_cast<size_t>(capacity - 1));
    part.copy(buffer, part.size());
    buffer[part.size()] = 0;
}

bool is_valid_name(std::u16string_view name) {
    if (name.empty() || name.size() > 255) return false;
    if (name == u"." || name == u"..") return false;
    // Windows drops a trailing space or period, so such a name would not come back as it was
    // given.
    if (name.back() == u' ' || name.back() == u'.') return false;
    for (char16_t u : name) {
        if (u < 32) return false;
        switch (u) {
            case u'\\': case u'/': case u':': case u'*': case u'?':
            case u'"': case u'<': case u'>': case u'|':
                return false;
            default:
                break;
        }
    }
    // Device names are reserved with an extension as well: "nul.txt" has the stem "NUL" and is
    // refused.
    std::u16string stem = device_stem(name);
    if (stem == u"CON" || stem == u"PRN" || stem == u"AUX" || stem == u"NUL" || stem == u"CONIN$" ||
        stem == u"CONOUT$")
        return false;
    // Exactly one digit must follow, so "COM1" is refused while "COM10" passes.
    if (stem.size() == 4 && (stem.starts_with(u"COM") || stem.starts_with(u"LPT")) && stem[3] >= u'0' &&
        stem[3] <= u'9')
        return false;
    return true;
}

bool is_safe_disk_name(std::u16string_view name) {
    if (name.empty() || name == u"." || name == u"..") return false;
    // The length is given because the NUL would otherwise end the set after "/".
    return name.find_first_of(std::u16string_view(u"/\0", 2)) == std::u16string_view::npos;
}

std::u16string format_size(int64_t bytes) {
    double value = static_cast<double>(bytes);
    // Negative values also end here and are printed as plain bytes.
    if (value < 1024) return format_text(u"%lld B", static_cast<long long>(bytes));
    static const char16_t* const kUnits[] = {u"KB", u"MB", u"GB", u"TB"};
    int unit = -1;
    // Stops at TB, so larger sizes just get a bigger number. Rounding comes after the unit is
    // chosen: 1048575 bytes print as "1024.00 KB".
    while (unit < 3 && value >= 1024) {
        value /= 1024;
        ++unit;
    }
    return format_text(u"%.2f %s", value, kUnits[unit]);
}

}  // namespace qvx
