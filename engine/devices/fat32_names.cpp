#include "fat32_names.h"

#include "engine/core/byte_order.h"
#include "engine/core/text.h"

#include <algorithm>

namespace qvx {

namespace {

constexpr size_t kBaseLength = 8;
constexpr size_t kExtLength = 3;
constexpr size_t kUnitsPerLongEntry = 13;
constexpr uint8_t kLongNameAttributes = 0x0F;
constexpr uint8_t kLastLongEntry = 0x40;
// Where the 13 units of a long-name entry sit: 5, then 6, then 2.
constexpr size_t kLongUnitOffsets[kUnitsPerLongEntry] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

// Short names hold upper-case ASCII letters, digits and these; anything
// else, letters outside ASCII included, would depend on a code page.
bool is_short_char(char32_t c) {
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return c < 0x80 && std::string_view("!#$%&'()-@^_`{}~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Appends the short form of the characters of `part`, at most `limit`
// of them; blanks and periods are dropped. Returns whether anything but
// case was lost.
bool append_short(std::string& out, std::u16string_view part, size_t limit) {
    bool lost = false;
    for (size_t i = 0; i < part.size(); ++i) {
        char32_t c = part[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < part.size() && part[i + 1] >= 0xDC00 && part[i + 1] <= 0xDFFF) {
            c = 0x10000;  // a pair is one character, and one underscore
            ++i;
        }
        if (c == u' ' || c == u'.') {
            lost = true;
            continue;
        }
        if (out.size() == limit) return true;
        if (is_short_char(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('_');
            lost = true;
        }
    }
    return lost;
}

std::string display_of(const std::string& base, const std::string& ext) {
    return ext.empty() ? base : base + "." + ext;
}

}  // namespace

ShortBasis short_basis(std::u16string_view name) {
    const std::u16string upper = to_upper(name);
    std::u16string_view rest = upper;
    // A leading period starts a name, not an extension.
    const size_t first = rest.find_first_not_of(u'.');
    rest = first == std::u16string_view::npos ? std::u16string_view() : rest.substr(first);
    const size_t dot = rest.rfind(u'.');
    std::u16string_view base_part = rest, ext_part;
    if (dot != std::u16string_view::npos) {
        base_part = rest.substr(0, dot);
        ext_part = rest.substr(dot + 1);
    }
    ShortBasis basis;
    bool lost = first != 0;
    lost |= append_short(basis.base, base_part, kBaseLength);
    lost |= append_short(basis.ext, ext_part, kExtLength);
    if (basis.base.empty()) {
        basis.base = "_";
        lost = true;
    }
    basis.numbered = lost;
    const std::string display = display_of(basis.base, basis.ext);
    basis.exact = !lost && name == std::u16string(display.begin(), display.end());
    return basis;
}

ShortName FolderShortNames::claim(const ShortBasis& basis) {
    auto parts_for = [&](int64_t suffix_length) {
        const size_t room = kBaseLength - std::min<size_t>(kBaseLength, static_cast<size_t>(suffix_length));
        return RetryParts<std::string>{basis.base.substr(0, room), basis.ext.empty() ? "" : "." + basis.ext};
    };
    const std::string display = basis.numbered ? idents_.claim_numbered(parts_for)
                                               : idents_.claim(display_of(basis.base, basis.ext), parts_for);
    return short_name_bytes(display);
}

ShortName short_name_bytes(std::string_view display) {
    ShortName out;
    out.fill(' ');
    const size_t dot = display.find('.');
    const std::string_view base = display.substr(0, std::min(dot, display.size()));
    std::copy_n(base.begin(), std::min(base.size(), kBaseLength), out.begin());
    if (dot != std::string_view::npos) {
        const std::string_view ext = display.substr(dot + 1);
        std::copy_n(ext.begin(), std::min(ext.size(), kExtLength), out.begin() + kBaseLength);
    }
    return out;
}

uint8_t short_name_checksum(const ShortName& name) {
    uint8_t sum = 0;
    for (uint8_t byte : name) sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + byte);
    return sum;
}

size_t long_entry_count(std::u16string_view name) {
    return (name.size() + kUnitsPerLongEntry - 1) / kUnitsPerLongEntry;
}

void put_long_entries(uint8_t* out, std::u16string_view name, uint8_t checksum) {
    const size_t count = long_entry_count(name);
    for (size_t part = 0; part < count; ++part) {
        uint8_t* entry = out + (count - 1 - part) * 32;
        std::fill_n(entry, 32, 0);
        entry[0] = static_cast<uint8_t>(part + 1) | (part + 1 == count ? kLastLongEntry : 0);
        entry[11] = kLongNameAttributes;
        entry[13] = checksum;
        // The name ends with one 0 unit, and the rest of the last entry is
        // 0xFFFF; a name that fills its last entry has neither.
        for (size_t k = 0; k < kUnitsPerLongEntry; ++k) {
            const size_t at = part * kUnitsPerLongEntry + k;
            const uint16_t unit = at < name.size() ? name[at] : at == name.size() ? 0 : 0xFFFF;
            store_le16(entry + kLongUnitOffsets[k], unit);
        }
    }
}

}  // namespace qvx
