/*
 * Opens existing files by path and finds a file whose name differs only in letter case. Both open
 * functions go through open_data, which turns platform failures into thrown errors and gives the
 * descriptor to a DiskFile. The look-up reports failure by an empty path instead, and relies on
 * is_regular_file to accept a match.
 */
#include "file_lookup.h"

#include "../platform/os_dir.h"

#include "error.h"
#include "text.h"

#include "../platform/os_file.h"

#include <algorithm>
#include <vector>

namespace qvx {

bool is_regular_file(const std::u16string& path) {
    os::PathInfo info;
    // A path with an embedded NUL would be cut short at c_str() and a different file tested.
    if (path.empty() || path.find(u'\0') != std::u16string::npos ||
        os::path_info(path_to_native(path).c_str(), true, &info) != 0) return false;
    return info.is_regular;
}

namespace {

DiskFile open_data(const std::u16string& path, bool block_devices) {
    int fd = -1;
    int e = os::open_read_data(path_to_native(path).c_str(), block_devices, &fd);
    // This is the platform layer's own result, so it is handled before throw_win32, which expects
    // an errno.
    if (e == os::kNotRegularFile) fail_not_regular_file(path);
    if (e != 0) throw_win32(localized(u"Cannot open file: ", u"Không mở được tệp: ") + path, e);
    return DiskFile::adopt(fd, path);
}

}  // namespace

void fail_not_regular_file(const std::u16string& path) {
    throw_error(ErrorCode::InvalidArgument,
                localized(u"Cannot open file: ", u"Không mở được tệp: ") + path + u"\r\n" +
                    localized(u"The name exists and is not a regular file.",
                              u"Tên này đã có và không phải là tệp thông thường."));
}

DiskFile open_regular_file(const std::u16string& path) { return open_data(path, false); }

DiskFile open_file_or_block_device(const std::u16string& path) { return open_data(path, true); }

std::u16string find_file_any_case(const std::u16string& path) {
    // An exact match wins, and the folder is not listed.
    if (is_regular_file(path)) return path;
    size_t slash = path.rfind(u'/');
    // The prefix keeps its slash, so "/a/b.txt" splits into "/a/" and "b.txt". Only the name is
    // matched without case; the folders must be spelled exactly.
    std::u16string prefix = slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
    std::u16string name = path.substr(prefix.size());
    if (name.empty()) return {};
    std::vector<os::DirEntry> entries;
    // A bare name is looked up in the current folder, but the result comes back without a "./" in
    // front.
    std::string folder = prefix.empty() ? std::string(".") : path_to_native(prefix);
    // A folder that cannot be listed gives the same empty result as a missing file.
    if (os::list_dir(folder.c_str(), &entries) != 0) return {};
    // Sorted, so that of two candidates the same one is taken every time.
    std::sort(entries.begin(), entries.end(),
              [](const os::DirEntry& a, const os::DirEntry& b) { return a.name < b.name; });
    for (const os::DirEntry& candidate : entries) {
        std::u16string wide = native_to_path(candidate.name);
        // A folder whose name matches is passed over, and the search goes on. The path returned
        // has the spelling found on disk.
        if (iequals(wide, name) && is_regular_file(prefix + wide)) return prefix + wide;
    }
    return {};
}

}  // namespace qvx
