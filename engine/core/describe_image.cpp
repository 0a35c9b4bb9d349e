/*
 * Builds the text report about a disc image. The image is opened once, and that one source serves
 * the file system reader, the check for a separate data file and the look at the first sector. The
 * lines are then joined in a fixed order, with the data file and hybrid MBR lines present only
 * when they apply. Errors from opening or reading are not caught here, so the caller gets a whole
 * report or none.
 */
#include "image_tools.h"

#include "error.h"
#include "format.h"
#include "fs_node.h"
#include "image_fs.h"
#include "image_source.h"
#include "paths.h"
#include "text.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace qvx {

namespace {

constexpr uint32_t kUserDataSize = 2048;

// Takes the platform number of a boot catalog entry; a number without a case prints as "?" rather
// than failing the report.
const char16_t* platform_name(int32_t platform) {
    switch (platform) {
        case kPlatformBios: return u"BIOS (x86)";
        case 1: return u"PowerPC";
        case 2: return u"Mac";
        case kPlatformUefi: return u"UEFI";
        default: return u"?";
    }
}

const char16_t* emulation_name(int32_t emulation) {
    switch (emulation) {
        case kNoEmulation: return u"No emulation";
        case 1: return u"Floppy 1.2 MB";
        case 2: return u"Floppy 1.44 MB";
        case 3: return u"Floppy 2.88 MB";
        case kHardDiskEmulation: return u"Hard disk";
        default: return u"?";
    }
}

// A cue sheet, a descriptor or a container header is a file apart from its
// sectors; another spelling or a link of the same file is not.
bool data_file_is_apart(ImageSource& source) {
    // Equal paths settle it without asking the system. Otherwise the identities decide, and an
    // image path whose identity cannot be had counts as apart, so the data file is still shown.
    if (source.data_path == source.image_path) return false;
    const std::optional<FileIdentity> image = file_identity(source.image_path);
    return !image || *image != source.file.identity();
}

// Returns complete lines, each with its own CR LF, so the caller adds them without a line end.
// Entries are numbered from 1 in the order of the catalog.
std::u16string boot_lines(const std::vector<CatalogEntry>& entries) {
    if (entries.empty()) return localized(u"Bootable:        No\r\n", u"Khởi động được:    Không\r\n");
    std::u16string text = localized(u"Bootable:        Yes (El Torito)\r\n", u"Khởi động được:    Có (El Torito)\r\n");
    uint32_t number = 0;
    for (const CatalogEntry& entry : entries) {
        // The casts give each number the type its format specifier names. The minus widths pad on
        // the right to keep the columns aligned, for example "BIOS (x86)" to eleven units.
        text += format_text(u"  #%u  %-11s %-15s LBA %-8lld %s %-6u %s %s%s\r\n", ++number,
                            platform_name(entry.platform), emulation_name(entry.media_type),
                            static_cast<long long>(entry.load_lba), localized(u"sectors", u"sector"),
                            static_cast<uint32_t>(entry.sector_count), localized(u"size", u"cỡ"),
                            format_size(entry.size), entry.boot_info_table ? u"  [boot-info-table]" : u"");
    }
    return text;
}

// Only a plain image can be copied byte for byte onto a stick and boot from
// the MBR it carries; in a raw image those bytes are not at the disk's start.
bool has_hybrid_mbr(ImageSource& source) {
    // A raw image with 2352-byte sectors stops here, before anything is read; so does a 2048-byte
    // one whose data starts further into the file.
    if (source.raw_sector_size != kUserDataSize || source.start_offset != 0) return false;
    uint8_t first[512] = {};
    source.read_at(0, first, sizeof first);
    // An MBR ends with the signature 55 AA in the last two of its 512 bytes.
    return first[510] == 0x55 && first[511] == 0xAA;
}

}  // namespace

std::u16string describe_image(const std::u16string& path) {
    std::unique_ptr<ImageSource> source = ImageSource::open(path);
    // The reader needs a progress object, but this report neither shows progress nor offers
    // cancellation through it.
    Progress progress{};
    const ImageFsInfo info = read_image_fs(*source, progress);
    int64_t files = 0;
    int64_t folders = 0;
    int64_t bytes = 0;
    FsNode::count_all(info.root, files, folders, bytes);

    // Paths and labels are joined rather than formatted, as the formatter
    // keeps at most 2,047 units.
    std::u16string text;
    text += localized(u"File:            ", u"Tệp:              ") + path + u"\r\n";
    if (data_file_is_apart(*source)) {
        text += localized(u"Data file:       ", u"Tệp dữ liệu:       ") + source->data_path + u"\r\n";
    }
    text += localized(u"Format:          ", u"Định dạng:         ") + source->format + u"\r\n";
    text += localized(u"File systems:    ", u"Hệ thống tệp:      ") + info.file_systems + u"\r\n";
    text += localized(u"Volume label:    ", u"Nhãn đĩa:          ") + info.label + u"\r\n";
    // The exact byte count follows the formatted size. Both describe the file, whereas the Content
    // line below totals the files inside the image.
    text += localized(u"Image size:      ", u"Kích thước ảnh:    ") + format_size(source->file_size) +
            format_text(u" (%lld bytes)\r\n", static_cast<long long>(source->file_size));
    text += localized(u"Sectors:         ", u"Số sector:         ") +
            format_text(u"%lld x %u bytes\r\n", static_cast<long long>(source->sector_count),
                        source->raw_sector_size);
    text += localized(u"Content:         ", u"Nội dung:          ") +
            format_text(localized(u"%lld files, %lld folders, ", u"%lld tệp, %lld thư mục, "),
                        static_cast<long long>(files), static_cast<long long>(folders)) +
            format_size(bytes) + u"\r\n";
    text += boot_lines(info.boot_entries);
    if (has_hybrid_mbr(*source)) {
        text += localized(u"Hybrid MBR:      Yes (can be written to USB in raw / DD mode)\r\n",
                          u"MBR lai (hybrid): Có (có thể ghi ra USB ở chế độ RAW / DD)\r\n");
    }
    return text;
}

}  // namespace qvx
