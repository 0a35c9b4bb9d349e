/*
 * Converts between image paths, mount folder names and the text that lists them. An image's file
 * name is reduced to a small ASCII alphabet to name its folder, and the same alphabet later picks
 * the engine's own mounts out of the mount table, so a change to it affects both directions. Image
 * paths are not reduced but escaped, which keeps each on one line of the list.
 */
#include "virtual_drive_names.h"

#include "../core/paths.h"
#include "../core/text.h"

#include <algorithm>

namespace qvx {

namespace {

// Counted after replacement, when the name is pure ASCII, so units, characters and bytes agree.
constexpr size_t kMaxNameUnits = 64;

bool is_name_unit(char32_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'.' ||
           c == u'_' || c == u'-';
}

// Takes a whole code point: surrogate pairs must be joined before asking.
bool is_line_breaking(char32_t c) {
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

// Three octal digits hold any byte: 0x0A gives 0, 1, 2 and is written \012.
void append_octal(std::u16string& out, unsigned char byte) {
    out += u'\\';
    out += static_cast<char16_t>(u'0' + ((byte >> 6) & 7));
    out += static_cast<char16_t>(u'0' + ((byte >> 3) & 7));
    out += static_cast<char16_t>(u'0' + (byte & 7));
}

// A byte of a name that is not UTF-8, as the lossless path form carries it.
bool is_raw_byte(char16_t unit) { return unit >= 0xDC80 && unit <= 0xDCFF; }

}  // namespace

std::u16string mount_point_name(const std::u16string& image_path) {
    std::u16string stem = path_file_name(image_path);
    // Cuts at the last dot only: "a.b.iso" leaves "a.b", while ".iso" leaves nothing and ends up
    // as "image".
    if (size_t dot = stem.rfind(u'.'); dot != std::u16string::npos) stem.resize(dot);
    std::u16string name;
    for (size_t i = 0; i < stem.size(); ++i) {
        char16_t unit = stem[i];
        // A surrogate pair is one character and becomes one "_".
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < stem.size() && stem[i + 1] >= 0xDC00 && stem[i + 1] < 0xE000)
            ++i;
        if (is_name_unit(unit)) {
            name += unit;
        } else if (name.empty() || name.back() != u'_') {
            // "My Disc (1)" becomes "My_Disc_1_" here, the space and bracket sharing one "_"; the
            // last "_" is trimmed below.
            name += u'_';
        }
    }
    const size_t first = name.find_first_not_of(u"._-");
    name = first == std::u16string::npos ? std::u16string() : name.substr(first);
    // Cut before the trailing trim, because the cut itself can leave a "_" at the end.
    if (name.size() > kMaxNameUnits) name.resize(kMaxNameUnits);
    while (!name.empty() && name.back() == u'_') name.pop_back();
    return name.empty() ? std::u16string(u"image") : name;
}

std::u16string numbered_mount_point_name(const std::u16string& stem, int n) {
    if (n <= 1) return stem;
    const std::string number = std::to_string(n);
    return stem + u'-' + std::u16string(number.begin(), number.end());
}

bool is_mount_point_name(std::string_view name) {
    // The extra room is for the number suffix: a 64-character stem with "-999" has 68.
    if (name.empty() || name.size() > kMaxNameUnits + 12) return false;
    if (name.front() == '.' || name.front() == '_' || name.front() == '-') return false;
    return std::all_of(name.begin(), name.end(), [](char c) { return is_name_unit(static_cast<unsigned char>(c)); });
}

// Beside the folder, not in it: a mount hides what its folder held, and the record must stay
// readable.
std::string image_record_path(const std::string& mount_point) { return mount_point + ".image"; }

std::u16string escape_image_path(std::u16string_view path) {
    std::u16string out;
    out.reserve(path.size());
    for (size_t i = 0; i < path.size(); ++i) {
        const char16_t unit = path[i];
        if (is_raw_byte(unit)) {
            // The low byte is the original one: 0xDCE9 gives 0xE9, written \351.
            append_octal(out, static_cast<unsigned char>(unit - 0xDC00));
            continue;
        }
        char32_t c = unit;
        size_t units = 1;
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < path.size() && path[i + 1] >= 0xDC00 && path[i + 1] < 0xE000) {
            // Joins the pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            c = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (path[i + 1] - 0xDC00);
            units = 2;
        }
        if (c == u'\\' || is_line_breaking(c)) {
            // Escapes each UTF-8 byte by itself, so U+2028 becomes \342\200\250.
            for (char byte : wide_to_utf8(path.substr(i, units))) append_octal(out, static_cast<unsigned char>(byte));
        } else {
            out.append(path.substr(i, units));
        }
        // The loop adds the other one; a pair must advance by two.
        i += units - 1;
    }
    return out;
}

std::u16string mounted_images_text(const std::vector<MountedImage>& images) {
    std::u16string text;
    for (const MountedImage& image : images) {
        text += image.mount_point;
        text += u'|';
        // The image path may itself hold "|", so a reader has to split at the first one.
        text += escape_image_path(image.image_path);
        text += u"\r\n";
    }
    return text;
}

std::vector<std::string> mount_points_under(const std::vector<MountRecord>& table, const std::string& base) {
    std::vector<std::string> points;
    if (base.empty() || base.front() != '/') return points;
    // The text shows mount points as they stand: a base folder whose path
    // would need an escape, or holds the separator, lists nothing.
    const std::u16string shown = native_to_path(base);
    if (shown.find(u'|') != std::u16string::npos || escape_image_path(shown) != shown) return points;
    // The closing slash keeps base "/run/a" from matching "/run/ab/x".
    const std::string prefix = base.back() == '/' ? base : base + "/";
    for (const MountRecord& record : table) {
        if (record.mount_point.size() <= prefix.size() || record.mount_point.compare(0, prefix.size(), prefix) != 0)
            continue;
        // A slash is no name character, so mounts deeper than one level drop out here too.
        if (!is_mount_point_name(std::string_view(record.mount_point).substr(prefix.size()))) continue;
        points.push_back(record.mount_point);
    }
    // Stacked mounts repeat a mount point, and unique removes only neighbours, so sorting must
    // come first.
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    return points;
}

}  // namespace qvx
