// A mount table and names as anyone with a file or a mount could give them:
// the mounts taken as virtual drives must lie directly in the base folder
// under names the engine makes, the mounted-images text must have one line
// per image with nothing in a path that could end a line, its escapes must
// give back the path's bytes, and a folder name made from any image name
// must be one the listing accepts.
#include "engine/core/mount_table.h"
#include "engine/core/text.h"
#include "engine/devices/virtual_drive_names.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void check(bool condition) {
    if (!condition) abort();
}

// Whether the text holds a unit that could end a line, or a surrogate that
// is not half of a pair (a byte that is not UTF-8, in the path form).
bool has_line_breaking(std::u16string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            ++i;
            continue;
        }
        if (unit < 0x20 || unit == 0x7F || (unit >= 0x80 && unit <= 0x9F) || unit == 0x2028 || unit == 0x2029 ||
            (unit >= 0xD800 && unit < 0xE000))
            return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The table, then after a NUL the bytes of image paths, one per line.
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    const std::string_view table = input.substr(0, split);
    const std::string_view names = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

    const std::string base = "/run/quorvantilexis";
    const std::vector<qvx::MountRecord> records = qvx::parse_mountinfo(table);
    const std::vector<std::string> points = qvx::mount_points_under(records, base);
    for (size_t i = 0; i < points.size(); ++i) {
        check(points[i].compare(0, base.size() + 1, base + "/") == 0);
        check(qvx::is_mount_point_name(std::string_view(points[i]).substr(base.size() + 1)));
        if (i > 0) check(points[i - 1] < points[i]);
    }

    std::vector<qvx::MountedImage> images;
    size_t start = 0;
    while (start <= names.size() && images.size() < 64) {
        size_t end = names.find('\n', start);
        if (end == std::string_view::npos) end = names.size();
        const std::string_view bytes = names.substr(start, end - start);
        const std::u16string path = qvx::native_to_path(bytes);
        const std::u16string shown = qvx::escape_image_path(path);
        check(!has_line_breaking(shown));
        check(qvx::unescape_mount_field(qvx::wide_to_utf8(shown)) == bytes);

        const std::u16string name = qvx::mount_point_name(path);
        check(qvx::is_mount_point_name(qvx::wide_to_utf8(name)));
        check(qvx::is_mount_point_name(qvx::wide_to_utf8(qvx::numbered_mount_point_name(name, 999))));
        images.push_back({qvx::native_to_path(base + "/") + name, path});
        start = end + 1;
    }

    const std::u16string text = qvx::mounted_images_text(images);
    size_t lines = 0;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find(u"\r\n", at);
        check(end != std::u16string::npos);
        check(!has_line_breaking(std::u16string_view(text).substr(at, end - at)));
        ++lines;
        at = end + 2;
    }
    check(lines == images.size());
    return 0;
}
