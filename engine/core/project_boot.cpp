// Attaching El Torito boot entries to a project.
#include "image_project.h"

#include "el_torito.h"
#include "error.h"
#include "file_lookup.h"
#include "format.h"

#include <algorithm>

namespace qvx {

namespace {

constexpr int64_t kBootInfoTableLimit = 67108864;  // 64 MiB

[[noreturn]] void fail_invalid() {
    throw_error(ErrorCode::InvalidArgument, localized(u"Invalid argument.", u"Tham số không hợp lệ."));
}

// The catalog keeps these in one byte, four bits and 16 bits; a value they
// cannot hold would be written cut to another one.
void check_catalog_ranges(int32_t platform, int32_t emulation, int32_t load_sectors) {
    if (platform < 0 || platform > 255 || emulation < 0 || emulation > kHardDiskEmulation || load_sectors < 0 ||
        load_sectors > 65535) {
        fail_invalid();
    }
}

}  // namespace

// Checks everything before it touches boot_entries, so a refused call leaves the project as it
// was. There is one entry per platform: a second call for the same platform replaces the first in
// place. Returns the entry's index.
int32_t ImageProject::set_boot(int32_t platform, const char16_t* disk_path, int32_t node_id, int32_t emulation,
                               int32_t load_sectors, bool patch_boot_info_table) {
    check_catalog_ranges(platform, emulation, load_sectors);
    BootEntry entry;
    entry.platform = platform;
    entry.emulation = emulation;
    entry.load_sectors = load_sectors;
    entry.patch_boot_info_table = patch_boot_info_table;

    // A positive node_id wins and disk_path is then ignored; zero or less selects the disk file.
    if (node_id > 0) {
        const ProjectNode& file = node(node_id);
        if (file.is_folder) {
            throw_error(ErrorCode::InvalidArgument,
                        localized(u"A boot image must be a file.", u"Ảnh boot phải là một tệp."));
        }
        entry.node_id = node_id;
        entry.size = file.size;
    } else {
        if (!disk_path) fail_invalid();
        // Opened here just for its size; the entry keeps the path, and the content is read through
        // it later.
        DiskFile file = open_regular_file(disk_path);
        entry.size = file.size();
        entry.disk_path = disk_path;
    }

    // A size of 0 from floppy_image_size means that this emulation asks for no exact size.
    if (const int64_t floppy = floppy_image_size(emulation); floppy != 0 && entry.size != floppy) {
        throw_error(ErrorCode::InvalidArgument,
                    format_text(localized(u"A floppy emulation image must be exactly %lld bytes (this one is %lld).",
                                          u"Ảnh giả lập đĩa mềm phải đúng %lld byte (ảnh này %lld)."),
                                floppy, entry.size));
    }
    if (entry.size <= 0) {
        throw_error(ErrorCode::InvalidArgument, localized(u"The boot image is empty.", u"Ảnh boot rỗng."));
    }
    if (patch_boot_info_table && entry.size > kBootInfoTableLimit) {
        throw_error(ErrorCode::InvalidArgument, u"Boot info table: image too large.");
    }

    auto same = [&](const BootEntry& e) { return e.platform == platform; };
    auto found = std::find_if(boot_entries.begin(), boot_entries.end(), same);
    // The limit holds for new platforms only; replacing an entry works in a full list too.
    if (found == boot_entries.end() && boot_entries.size() >= kMaxCatalogEntries) fail_too_many_boot_entries();
    if (found != boot_entries.end()) {
        *found = std::move(entry);
    } else if (platform == kPlatformBios) {
        // The BIOS entry goes to the front, which shifts the others: with one other entry at 0,
        // BIOS becomes 0 and that one 1, so an index returned earlier may no longer fit.
        boot_entries.insert(boot_entries.begin(), std::move(entry));
    } else {
        boot_entries.push_back(std::move(entry));
    }
    modified = true;
    cached_size = -1;
    // insert and push_back may move the vector's storage and leave found invalid, so the entry is
    // looked up again.
    found = std::find_if(boot_entries.begin(), boot_entries.end(), same);
    return static_cast<int32_t>(found - boot_entries.begin());
}

}  // namespace qvx
