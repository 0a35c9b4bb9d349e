/*
 * Expands a printf-style UTF-16 template against an array of typed arguments. format_text_args
 * walks the template once, parses a % sequence into a Conversion and hands it, with the next
 * argument, to the formatter for its letter. The formatters build a body, and for numbers a sign
 * or prefix kept apart from it, which pad_into joins with the padding. The kind stored in the
 * argument, not the letter, decides which field is read, so a number given to %s or an integer
 * given to %f is converted.
 */
#include "format.h"

#include "text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace qvx {

namespace {

// The main loop may overshoot this by the output of one conversion; the cut at its end restores
// the limit.
constexpr size_t kMaxUnits = 2047;

// One parsed % sequence. A precision of -1 means none was given, which differs from 0: the value 0
// prints "0" with %d and nothing with %.0d.
struct Conversion {
    bool left = false, plus = false, space = false, zero = false, alt = false;
    int width = 0;
    int precision = -1;
    bool wide_length = false;  // ll, l, j, z
    char conversion = 0;
};

// The cast to unsigned char keeps a byte above 0x7F from being sign-extended to a unit such as
// 0xFFE9.
void append_ascii(std::u16string& out, std::string_view s) {
    for (char c : s) out.push_back(static_cast<unsigned char>(c));
}

// Zeros go between sign and digits, spaces outside both: +42 in width 6 is "+00042" with the 0
// flag and "   +42" without. The - flag wins over 0, and a body longer than the width is kept
// whole.
void pad_into(std::u16string& out, const Conversion& conv, std::u16string_view sign_prefix, std::u16string_view body,
              bool zero_allowed) {
    size_t len = sign_prefix.size() + body.size();
    // The comparison must come first, because the unsigned subtraction would wrap for a width
    // below the length.
    size_t pad = conv.width > 0 && static_cast<size_t>(conv.width) > len ? conv.width - len : 0;
    if (conv.left) {
        out.append(sign_prefix);
        out.append(body);
        out.append(pad, u' ');
    } else if (conv.zero && zero_allowed) {
        out.append(sign_prefix);
        out.append(pad, u'0');
        out.append(body);
    } else {
        out.append(pad, u' ');
        out.append(sign_prefix);
        out.append(body);
    }
}

std::u16string to_units(std::string_view s) {
    std::u16string u;
    append_ascii(u, s);
    return u;
}

// Splits the value into a sign and an unsigned 64-bit magnitude, so that one digit conversion
// serves every base.
void format_integer(std::u16string& out, const Conversion& conv, const FormatArg& arg) {
    bool negative = false;
    uint64_t magnitude = 0;
    char c = conv.conversion;
    bool is_signed_conversion = c == 'd' || c == 'i';
    int64_t sv = arg.kind == FormatArg::Kind::Signed ? arg.signed_value : static_cast<int64_t>(arg.unsigned_value);
    if (arg.kind == FormatArg::Kind::Floating) sv = static_cast<int64_t>(arg.floating_value);
    if (is_signed_conversion) {
        // An unsigned value above the signed range stays positive under %d instead of turning
        // negative through sv.
        if (arg.kind == FormatArg::Kind::Unsigned) {
            magnitude = arg.unsigned_value;
        } else {
            negative = sv < 0;
            // Negating in unsigned arithmetic also covers the smallest int64_t, whose magnitude of
            // 2^63 has no signed form.
            magnitude = negative ? 0 - static_cast<uint64_t>(sv) : static_cast<uint64_t>(sv);
        }
    } else {
        magnitude = arg.kind == FormatArg::Kind::Unsigned ? arg.unsigned_value : static_cast<uint64_t>(sv);
        // Without a wide length -1 under %x shows eight f digits, with one sixteen. Arguments of
        // unsigned kind are not narrowed.
        if (!conv.wide_length && arg.kind != FormatArg::Kind::Unsigned && sv < 0)
            magnitude = static_cast<uint32_t>(magnitude);
    }
    int base = (c == 'x' || c == 'X') ? 16 : (c == 'o' ? 8 : 10);
    // The longest case, 64 bits in octal, takes 22 digits, so to_chars cannot run out of room. It
    // writes no terminator; r.ptr marks the end.
    char digits[72];
    auto r = std::to_chars(digits, digits + sizeof digits, magnitude, base);
    std::string body(digits, r.ptr);
    if (c == 'X')
        for (char& ch : body)
            if (ch >= 'a' && ch <= 'f') ch = static_cast<char>(ch - 32);
    // Here the precision is a minimum number of digits, not counting the sign: 42 with %.5d gives
    // 00042.
    if (conv.precision >= 0) {
        if (conv.precision == 0 && magnitude == 0) body.clear();
        if (body.size() < static_cast<size_t>(conv.precision)) body.insert(0, conv.precision - body.size(), '0');
    }
    std::string prefix;
    if (is_signed_conversion) {
        if (negative) prefix = "-";
        else if (conv.plus) prefix = "+";
        else if (conv.space) prefix = " ";
    } else if (conv.alt && magnitude != 0) {
        // Octal is marked by a leading zero, added only if the precision has not put one there: 8
        // gives 010 with %#o and 0010 with %#.4o.
        if (c == 'x') prefix = "0x";
        else if (c == 'X') prefix = "0X";
        else if (c == 'o' && (body.empty() || body[0] != '0')) body.insert(body.begin(), '0');
    }
    // An explicit precision turns the 0 flag off, as in C: 5 with %06.3d gives "   005".
    pad_into(out, conv, to_units(prefix), to_units(body), conv.precision < 0);
}

void format_floating(std::u16string& out, const Conversion& conv, const FormatArg& arg) {
    double v = arg.kind == FormatArg::Kind::Floating   ? arg.floating_value
               : arg.kind == FormatArg::Kind::Signed   ? static_cast<double>(arg.signed_value)
                                                       : static_cast<double>(arg.unsigned_value);
    // signbit finds -0.0, which compares equal to 0 but is shown with its minus.
    bool negative = v < 0 || (v == 0 && std::signbit(v));
    double magnitude = negative ? -v : v;
    int precision = conv.precision < 0 ? 6 : conv.precision;
    char digits[512];
    std::to_chars_result r;
    char c = conv.conversion;
    if (c == 'f' || c == 'F')
        r = std::to_chars(digits, digits + sizeof digits, magnitude, std::chars_format::fixed, precision);
    else if (c == 'e' || c == 'E')
        r = std::to_chars(digits, digits + sizeof digits, magnitude, std::chars_format::scientific, precision);
    else
        r = std::to_chars(digits, digits + sizeof digits, magnitude, std::chars_format::general,
                          precision == 0 ? 1 : precision);
    std::string body = r.ec == std::errc() ? std::string(digits, r.ptr) : std::string("inf");
    if (c == 'E' || c == 'G')
        for (char& ch : body)
            if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
    std::string prefix = negative ? "-" : (conv.plus ? "+" : (conv.space ? " " : ""));
    // Unlike for integers, the 0 flag holds beside a precision: -3.14159 with %08.2f gives
    // -0003.14.
    pad_into(out, conv, to_units(prefix), to_units(body), true);
}

void format_text_arg(std::u16string& out, const Conversion& conv, const FormatArg& arg) {
    std::u16string_view text = arg.text;
    // Declared at function scope because text may point into it until pad_into has copied the
    // units.
    std::u16string converted;
    if (arg.kind != FormatArg::Kind::Text) {
        // A number given to %s is shown as a number rather than dropped.
        Conversion as_number = conv;
        as_number.conversion = arg.kind == FormatArg::Kind::Floating ? 'g' : 'd';
        as_number.precision = -1;
        if (arg.kind == FormatArg::Kind::Floating) format_floating(converted, as_number, arg);
        else format_integer(converted, as_number, arg);
        text = converted;
    }
    // For text the precision is a maximum, applied before the width is filled: "abcdef" with %5.3s
    // gives "  abc".
    if (conv.precision >= 0) text = cut_units(text, static_cast<size_t>(conv.precision));
    pad_into(out, conv, u"", text, false);
}

// A number is taken as one UTF-16 unit, so 65 shows A, and text gives its first unit. A floating
// value or an empty text shows a question mark.
void format_char(std::u16string& out, const Conversion& conv, const FormatArg& arg) {
    char16_t unit = u'?';
    if (arg.kind == FormatArg::Kind::Signed) unit = static_cast<char16_t>(arg.signed_value);
    else if (arg.kind == FormatArg::Kind::Unsigned) unit = static_cast<char16_t>(arg.unsigned_value);
    else if (!arg.text.empty()) unit = arg.text[0];
    pad_into(out, conv, u"", std::u16string_view(&unit, 1), false);
}

}  // namespace

std::u16string format_text_args(std::u16string_view format, const FormatArg* args, size_t count) {
    std::u16string out;
    size_t next = 0;
    for (size_t i = 0; i < format.size() && out.size() <= kMaxUnits; ++i) {
        char16_t u = format[i];
        if (u != u'%') {
            out.push_back(u);
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == u'%') {
            out.push_back(u'%');
            ++i;
            continue;
        }
        Conversion conv;
        size_t j = i + 1;
        for (; j < format.size(); ++j) {
            char16_t f = format[j];
            if (f == u'-') conv.left = true;
            else if (f == u'+') conv.plus = true;
            else if (f == u' ') conv.space = true;
            else if (f == u'0') conv.zero = true;
            else if (f == u'#') conv.alt = true;
            else break;
        }
        // No digit is taken once the value reaches 100000, so it stays below a million and cannot
        // overflow the int.
        while (j < format.size() && format[j] >= u'0' && format[j] <= u'9' && conv.width < 100000)
            conv.width = conv.width * 10 + (format[j++] - u'0');
        if (j < format.size() && format[j] == u'.') {
            ++j;
            // A dot without digits means precision 0, as in C.
            conv.precision = 0;
            while (j < format.size() && format[j] >= u'0' && format[j] <= u'9' && conv.precision < 100000)
                conv.precision = conv.precision * 10 + (format[j++] - u'0');
        }
        while (j < format.size()) {
            char16_t m = format[j];
            if (m == u'l' || m == u'j' || m == u'z' || m == u't') conv.wide_length = true;
            else if (m != u'h' && m != u'L' && m != u'q') break;
            ++j;
        }
        // The template ended inside a sequence, which is copied from its % on.
        if (j >= format.size()) {
            out.append(format.substr(i));
            break;
        }
        char16_t letter = format[j];
        // The range is tested before the unit is narrowed to char; U+0164 would otherwise pass for
        // the letter d.
        if (letter > 0x7F || next >= count) {
            // An unknown conversion or a missing value is copied as written.
            out.append(format.substr(i, j - i + 1));
            i = j;
            continue;
        }
        conv.conversion = static_cast<char>(letter);
        const FormatArg& arg = args[next];
        switch (conv.conversion) {
            case 'd': case 'i': case 'u': case 'x': case 'X': case 'o':
                format_integer(out, conv, arg);
                ++next;
                break;
            case 'f': case 'F': case 'e': case 'E': case 'g': case 'G':
                format_floating(out, conv, arg);
                ++next;
                break;
            case 's': case 'S':
                format_text_arg(out, conv, arg);
                ++next;
                break;
            case 'c': case 'C':
                format_char(out, conv, arg);
                ++next;
                break;
            default:
                // next stays where it is, so the argument goes to the following conversion: "%y
                // %d" with 5 gives "%y 5".
                out.append(format.substr(i, j - i + 1));
                break;
        }
        i = j;
    }
    if (out.size() > kMaxUnits) out.resize(cut_units(out, kMaxUnits).size());
    return out;
}

}  // namespace qvx
