/*
 * Finds the machine's optical drives in sysfs and describes them in the interface's fixed-size
 * records. list_optical_drives keeps the names drive_number accepts, sorts them by number and has
 * fill_optical_drive open those that fit the array and turn their media state into text, flags and
 * byte counts. A drive that cannot be opened does not stop the listing; its record keeps default
 * values.
 */
#include "optical_drives.h"

#include "media_info.h"
#include "optical_device.h"

#include "engine/core/error.h"
#include "engine/core/paths.h"
#include "engine/core/text.h"
#include "engine/platform/os_dir.h"
#include "engine/platform/os_file.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

namespace qvx {

namespace {

// sysfs attributes are one short line; anything longer is not a name.
constexpr size_t kAttributeLimit = 256;

// An attribute that cannot be opened or read comes back empty, so a missing vendor or model only
// shortens the name.
std::u16string read_attribute(const std::string& path) {
    int fd = -1;
    if (os::open_read(path.c_str(), &fd) != 0) return {};
    char buffer[kAttributeLimit];
    size_t got = 0;
    int e = os::read_some(fd, buffer, sizeof buffer, &got);
    os::close_fd(fd);
    if (e != 0) return {};
    return trim_spaces(utf8_to_wide(buffer, got));
}

// "sr" and a decimal number; the number, or -1.
int64_t drive_number(const std::string& name) {
    // Twelve characters leave at most ten digits, which int64_t holds without overflow. sr10 gives
    // 10; sr and sr1a give -1.
    if (name.size() < 3 || name.size() > 12 || name.compare(0, 2, "sr") != 0) return -1;
    int64_t n = 0;
    for (size_t i = 2; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return -1;
        n = n * 10 + (name[i] - '0');
    }
    return n;
}

}  // namespace

std::u16string drive_model(const std::u16string& device) {
    std::string name = path_to_native(path_file_name(device));
    if (drive_number(name) < 0) return {};
    std::string folder = optical_seam().sysfs_root + "/block/" + name + "/device/";
    return trim_spaces(read_attribute(folder + "vendor") + u" " + read_attribute(folder + "model"));
}

void fill_optical_drive(QvxOpticalDrive& record, const std::u16string& device, bool read_media) {
    // The record starts out as a complete no-disc answer, so the early returns below can leave it
    // as it is.
    std::memset(&record, 0, sizeof record);
    copy_to_buffer(record.device, std::size(record.device), device);
    copy_to_buffer(record.name, std::size(record.name), drive_model(device));
    copy_to_buffer(record.mediaType, std::size(record.mediaType), localized(u"No media", u"Không có đĩa"));
    if (!read_media) return;
    MediaInfo m;
    try {
        OpticalDevice drive(device, false);
        m = read_media_info(drive);
    } catch (const Error&) {
        return;
    }
    const bool overwritable = is_overwritable_profile(m.profile);
    record.canWrite = m.is_writer ? 1 : 0;
    record.hasMedia = m.has_media ? 1 : 0;
    record.blank = m.blank ? 1 : 0;
    record.rewritable = m.has_media && (m.erasable || is_rewritable_profile(m.profile)) ? 1 : 0;
    if (!m.has_media) return;
    std::u16string media = profile_name(m.profile);
    if (m.blank)
        media += localized(u" (blank)", u" (trắng)");
    else if (m.appendable)
        media += localized(u" (appendable)", u" (ghi thêm được)");
    copy_to_buffer(record.mediaType, std::size(record.mediaType), media);
    // For overwritable media free_blocks is already the whole capacity. Otherwise 1000 free and
    // 500 recorded blocks give 1500 * 2048 = 3072000 bytes.
    record.capacity = (overwritable ? m.free_blocks : m.free_blocks + m.recorded_blocks) * kSectorBytes;
    // A disc that is neither blank, appendable nor overwritable shows 0 free, whatever free_blocks
    // says.
    record.free = m.blank || m.appendable || overwritable ? m.free_blocks * kSectorBytes : 0;
}

int32_t list_optical_drives(QvxOpticalDrive* drives, int32_t capacity) {
    std::vector<os::DirEntry> entries;
    os::list_dir((optical_seam().sysfs_root + "/block").c_str(), &entries);
    std::vector<std::pair<int64_t, std::string>> found;
    for (const os::DirEntry& entry : entries) {
        int64_t n = drive_number(entry.name);
        if (n >= 0) found.emplace_back(n, entry.name);
    }
    // Pairs compare by number first, so sr2 comes before sr10, which sorting by name would
    // reverse.
    std::sort(found.begin(), found.end());
    int32_t filled = 0;
    for (const auto& drive : found) {
        // With a null array no drive is opened, yet the count returned is complete, so a caller
        // can size its array first.
        if (!drives || filled >= capacity) break;
        fill_optical_drive(drives[filled++], native_to_path("/dev/" + drive.second), true);
    }
    return static_cast<int32_t>(found.size());
}

}  // namespace qvx
