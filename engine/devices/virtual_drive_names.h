// What names a virtual drive: the folder an image is mounted on, and the
// mounted-images text, one "<mount point>|<image path>" line per image.
#pragma once

#include "../core/mount_table.h"

#include <string>
#include <string_view>
#include <vector>

namespace qvx {

struct MountedImage {
    std::u16string mount_point;
    std::u16string image_path;  // empty when it cannot be found out
};

// The folder name for an image: the file name without its extension, each
// character outside A-Z, a-z, 0-9, ".", "_" and "-" (and each run of them)
// made one "_", leading ".", "_" and "-" and trailing "_" dropped, at most
// 64 characters; "image" when nothing is left. So no name can hold "|", a
// control character or a slash, start like an option or hide itself.
std::u16string mount_point_name(const std::u16string& image_path);
// The n-th name tried for one stem: the stem itself, then "stem-2", ...
std::u16string numbered_mount_point_name(const std::u16string& stem, int n);
// Whether a folder name could have been made by mount_point_name.
bool is_mount_point_name(std::string_view name);

// The file beside a mount folder that keeps the path of its image.
std::string image_record_path(const std::string& mount_point);

// An image path for one line of the text: a control character (C0, DEL,
// C1, the line and paragraph separators), a backslash and a byte that is
// not UTF-8 are written as the octal escapes of their bytes ("\012" for a
// line feed, "\134" for a backslash), as the kernel writes its mount table.
// The path's own lines can then never become lines of the text.
std::u16string escape_image_path(std::u16string_view path);
// Each image as its mount point, "|", its escaped image path and CR LF.
std::u16string mounted_images_text(const std::vector<MountedImage>& images);

// The mount points of the table that lie directly in the base folder (as
// the table writes paths: links resolved) under a name mount_point_name
// could make, each once, in text order. Nothing when the base folder's own
// path holds "|" or anything escape_image_path would escape.
std::vector<std::string> mount_points_under(const std::vector<MountRecord>& table, const std::string& base);

}  // namespace qvx
