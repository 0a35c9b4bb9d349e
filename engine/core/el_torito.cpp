/*
 * Reads boot catalogs out of a disc image and builds the boot catalog, boot record and boot info
 * table for one being written. On the reading side read_boot_catalog walks 32-byte slots and gives
 * each entry to parse_catalog_entry, and boot_image_size then works out how long an entry's image
 * is. On the writing side write_boot_catalog lays out the sector through write_catalog_entry, and
 * write_boot_record points to it. The functions share no state; a BootInfoChecksum carries its
 * running sum from one piece of an image to the next.
 */
#include "el_torito.h"

#include "byte_order.h"
#include "error.h"

#include <algorithm>
#include <cstring>

namespace qvx {

namespace {

constexpr int64_t kSector = 2048;
constexpr size_t kEntrySize = 32;
constexpr size_t kCatalogWindow = 4096;  // a catalog may run into a second sector

constexpr uint8_t kBootable = 0x88;
constexpr uint8_t kNotBootable = 0x00;
constexpr uint8_t kSectionHeader = 0x90;
constexpr uint8_t kLastSectionHeader = 0x91;
constexpr uint8_t kExtensionRecord = 0x44;

const char kBootSystemId[] = "EL TORITO SPECIFICATION";
const char kCatalogId[] = "QUORVANTILEXIS";

bool has_boot_signature(const uint8_t* sector) { return sector[510] == 0x55 && sector[511] == 0xAA; }

// Bytes of the image from the LBA to its end.
int64_t bytes_to_end(const ImageSource& source, int64_t lba) {
    // An LBA past the end gives 0 instead of a negative length.
    return std::max<int64_t>(0, (source.sector_count - lba) * kSector);
}

// The furthest end of the four partitions of an MBR, in 512-byte sectors.
int64_t mbr_end_sectors(const uint8_t* sector) {
    int64_t largest = 0;
    for (int i = 0; i < 4; ++i) {
        const uint8_t* partition = sector + 446 + 16 * i;
        // Start plus length, widened to 64 bits first so that two large 32-bit values cannot wrap.
        // A partition starting at 63 with 2817 sectors ends at 2880.
        largest = std::max<int64_t>(largest, int64_t{load_le32(partition + 8)} + load_le32(partition + 12));
    }
    return largest;
}

// The volume size a FAT or similar boot sector records; 0 when it records
// none that fits in the image.
int64_t boot_sector_volume_size(const ImageSource& source, const uint8_t* sector) {
    if (!has_boot_signature(sector)) return 0;
    const int64_t bytes_per_sector = load_le16(sector + 11);
    int64_t total = load_le16(sector + 19);
    // The 16-bit total is zero when the volume needs the 32-bit field. With 512-byte sectors and a
    // total of 2880 the size comes to 1474560.
    if (total == 0) total = load_le32(sector + 32);
    const bool usual = bytes_per_sector == 512 || bytes_per_sector == 1024 || bytes_per_sector == 2048 ||
                       bytes_per_sector == 4096;
    if (!usual || total == 0) return 0;
    const int64_t size = bytes_per_sector * total;
    // A volume that claims the whole disc image or more is treated as no answer, so the caller
    // falls back to the sector count.
    return size < source.sector_count * kSector ? size : 0;
}

}  // namespace

int64_t floppy_image_size(int32_t emulation) {
    switch (emulation) {
        case 1: return 1228800;
        case 2: return 1474560;
        case 3: return 2949120;
        default: return 0;
    }
}

void parse_catalog_entry(const ImageSource& source, const uint8_t* entry, int32_t platform,
                         std::vector<CatalogEntry>& out) {
    if (entry[0] != kBootable && entry[0] != kNotBootable) return;
    CatalogEntry read;
    read.platform = platform;
    read.media_type = entry[1] & 0x0F;
    // Only the low four bits hold the media type, and values 5 to 15 are read as no emulation.
    if (read.media_type > kHardDiskEmulation) read.media_type = kNoEmulation;
    read.load_segment = load_le16(entry + 2);
    read.system_type = entry[4];
    read.sector_count = load_le16(entry + 6);
    read.load_lba = load_le32(entry + 8);
    if (read.load_lba == 0 || read.load_lba >= source.sector_count) return;
    // A non-bootable entry is kept only if it announces sectors; an all-zero slot is already
    // dropped by the LBA test above.
    if (entry[0] == kNotBootable && read.sector_count == 0) return;
    out.push_back(read);
}

void read_boot_catalog(ImageSource& source, int64_t catalog_lba, std::vector<CatalogEntry>& out) {
    uint8_t window[kCatalogWindow];
    source.read_at(catalog_lba * kSector, window, sizeof window);
    // The validation entry must start with 1 and end in 55 AA; otherwise nothing is appended to
    // out.
    if (window[0] != 1 || window[30] != 0x55 || window[31] != 0xAA) return;
    // The default entry has no section header, so its platform comes from byte 1 of the validation
    // entry.
    parse_catalog_entry(source, window + kEntrySize, window[1], out);

    auto fits = [](size_t at) { return at + kEntrySize <= kCatalogWindow; };
    // Extension records continue the entry in front of them; an entry's
    // extensions may follow the last entry of a section as well.
    auto skip_extensions = [&](size_t at) {
        while (fits(at) && window[at] == kExtensionRecord) at += kEntrySize;
        return at;
    };
    // Slots 0 and 1 are the validation and default entries, so the first section header is at byte
    // 64.
    size_t at = 2 * kEntrySize;
    while (fits(at)) {
        const uint8_t header = window[at];
        if (header != kSectionHeader && header != kLastSectionHeader) break;
        const int32_t platform = window[at + 1];
        const uint32_t count = load_le16(window + at + 2);
        at += kEntrySize;
        for (uint32_t i = 0; i < count; ++i) {
            at = skip_extensions(at);
            // The count may claim up to 65535 entries, but the window has 128 slots. Entries found
            // before its end stay in out.
            if (!fits(at)) return;
            // A rejected entry still uses up its slot, so the walk stays in step with the
            // section's count.
            parse_catalog_entry(source, window + at, platform, out);
            at += kEntrySize;
        }
        if (header == kLastSectionHeader) break;
        at = skip_extensions(at);
    }
}

int64_t boot_image_size(ImageSource& source, const CatalogEntry& entry) {
    // Floppy emulations have a fixed size, so the image is not read; 0 for the other types falls
    // through to the estimates below.
    if (const int64_t floppy = floppy_image_size(entry.media_type)) return floppy;
    // A partition table may claim terabytes, a boot sector or a sector
    // count megabytes; a boot image cannot reach past the end of the disc
    // image that holds it.
    const int64_t to_end = bytes_to_end(source, entry.load_lba);
    uint8_t sector[kSector];
    source.read_at(entry.load_lba * kSector, sector, sizeof sector);
    if (entry.media_type == kHardDiskEmulation && has_boot_signature(sector)) {
        // The partition table comes first because it spans the whole hard disk. An end of 2880
        // gives 2880 * 512 = 1474560 bytes, cut to what is left of the disc image. An empty table
        // moves on to the boot sector.
        if (const int64_t end = mbr_end_sectors(sector); end > 0) return std::min(end * 512, to_end);
    }
    if (entry.media_type == kNoEmulation || entry.media_type == kHardDiskEmulation) {
        if (const int64_t size = boot_sector_volume_size(source, sector)) return std::min(size, to_end);
    }
    // The last resort is the announced load size, 4 sectors giving 2048 bytes, or one disc sector
    // when the count is zero.
    return std::min(entry.sector_count > 0 ? int64_t{entry.sector_count} * 512 : kSector, to_end);
}

int64_t boot_info_table_length(const uint8_t* first64, int64_t image_lba) {
    if (load_le32(first64 + 8) != 16 || load_le32(first64 + 12) != static_cast<uint32_t>(image_lba)) return -1;
    // The recorded length is unsigned 32-bit, so a real one never collides with -1. It is returned
    // as found, without a check against the image.
    return load_le32(first64 + 16);
}

uint16_t catalog_sector_count(const BootEntry& entry, int64_t image_size) {
    // A count set on the entry wins over the derived ones, and its low 16 bits are stored.
    if (entry.load_sectors != 0) return static_cast<uint16_t>(entry.load_sectors);
    if (entry.emulation != kNoEmulation) return 1;
    // Rounds up to 512-byte sectors: 2049 bytes make 5. UEFI then gets 5, while other platforms
    // are held to between 1 and 4 and get 4.
    const int64_t virtual_sectors = (std::max<int64_t>(image_size, 0) + 511) / 512;
    if (entry.platform == kPlatformUefi) return static_cast<uint16_t>(std::min<int64_t>(virtual_sectors, 65535));
    return static_cast<uint16_t>(std::clamp<int64_t>(virtual_sectors, 1, 4));
}

void write_catalog_entry(const BootEntry& entry, int64_t image_lba, int64_t image_size, uint8_t system_type,
                         uint8_t* out) {
    // The caller provides 32 bytes; clearing them first leaves the fields not set below at zero.
    std::memset(out, 0, kEntrySize);
    out[0] = kBootable;
    out[1] = static_cast<uint8_t>(entry.emulation);
    store_le16(out + 2, static_cast<uint32_t>(entry.load_segment));
    out[4] = static_cast<uint8_t>(entry.system_type);
    // A type set on the entry takes precedence; the one from the image's partition table only
    // fills in for zero.
    if (entry.system_type == 0 && entry.emulation == kHardDiskEmulation) out[4] = system_type;
    store_le16(out + 6, catalog_sector_count(entry, image_size));
    store_le32(out + 8, static_cast<uint32_t>(image_lba));
}

void fail_too_many_boot_entries() {
    throw_error(ErrorCode::NotSupported, localized(u"An image holds at most 32 boot entries.",
                                                   u"Một ảnh đĩa chứa tối đa 32 mục khởi động."));
}

std::array<uint8_t, 2048> write_boot_catalog(std::span<const CatalogImage> images) {
    std::array<uint8_t, 2048> sector{};
    uint8_t* validation = sector.data();
    validation[0] = 1;
    if (!images.empty()) validation[1] = static_cast<uint8_t>(images[0].entry->platform);
    std::memcpy(validation + 4, kCatalogId, sizeof kCatalogId - 1);
    validation[30] = 0x55;
    validation[31] = 0xAA;
    uint32_t sum = 0;
    for (size_t i = 0; i < kEntrySize; i += 2) sum += load_le16(validation + i);
    // Makes the sixteen little-endian words add up to zero modulo 0x10000: a sum of 0xBF01 stores
    // 0x40FF. It must follow the writes to all other validation bytes, while bytes 28 and 29 are
    // still zero.
    store_le16(validation + 28, (0x10000 - (sum & 0xFFFF)) & 0xFFFF);
    if (images.empty()) return sector;

    const CatalogImage& first = images[0];
    write_catalog_entry(*first.entry, first.lba, first.size, first.system_type, sector.data() + kEntrySize);
    // Images past the 32nd are left out, since 32 pairs of 32 bytes fill the 2048-byte sector
    // exactly.
    const size_t written = std::min(images.size(), kMaxCatalogEntries);
    for (size_t j = 1; j < written; ++j) {
        // Each later image takes 64 bytes, a section header and its single entry. Image 1 has them
        // at 64 and 96, image 31 at 1984 and 2016.
        uint8_t* header = sector.data() + 64 * j;
        // Compared with written, not images.size(), so the final header is marked as last even
        // when images were left out.
        header[0] = j + 1 == written ? kLastSectionHeader : kSectionHeader;
        header[1] = static_cast<uint8_t>(images[j].entry->platform);
        store_le16(header + 2, 1);
        const CatalogImage& image = images[j];
        write_catalog_entry(*image.entry, image.lba, image.size, image.system_type, header + kEntrySize);
    }
    return sector;
}

std::array<uint8_t, 2048> write_boot_record(int64_t catalog_lba) {
    std::array<uint8_t, 2048> sector{};
    sector[0] = 0;
    std::memcpy(sector.data() + 1, "CD001", 5);
    sector[6] = 1;
    std::memcpy(sector.data() + 7, kBootSystemId, sizeof kBootSystemId - 1);
    // The catalog's LBA is at byte 71, unaligned, in little-endian order.
    store_le32(sector.data() + 71, static_cast<uint32_t>(catalog_lba));
    return sector;
}

void BootInfoChecksum::add(int64_t offset, const uint8_t* bytes, size_t count) {
    size_t at = 0;
    // Skips what lies before byte 64. A piece at offset 60 with 10 bytes skips 4, then adds one
    // word and two single bytes; a piece wholly before 64 adds nothing.
    if (offset < kBootInfoTableEnd) at = static_cast<size_t>(std::min<int64_t>(kBootInfoTableEnd - offset, count));
    // Byte by byte up to a word boundary, then whole words, then the rest:
    // a sum of shifted bytes wraps to the sum of the words.
    auto add_byte = [&](size_t i) {
        // The shift follows the byte's place in the image, not in the piece, so a word split
        // between two pieces sums as if whole. The byte at image offset 70 is shifted by 16.
        sum += static_cast<uint32_t>(bytes[i]) << (8 * ((offset + static_cast<int64_t>(i) - kBootInfoTableEnd) & 3));
    };
    for (; at < count && ((offset + static_cast<int64_t>(at)) & 3) != 0; ++at) add_byte(at);
    for (; at + 4 <= count; at += 4) sum += load_le32(bytes + at);
    for (; at < count; ++at) add_byte(at);
}

// The buffer must hold at least 64 bytes. Bytes 0 to 7 are untouched, and 24 to 63 are zeroed.
void put_boot_info_table(uint8_t* image, int64_t size, int64_t image_lba, int64_t pvd_lba, uint32_t checksum) {
    store_le32(image + 8, static_cast<uint32_t>(pvd_lba));
    store_le32(image + 12, static_cast<uint32_t>(image_lba));
    store_le32(image + 16, static_cast<uint32_t>(size));
    store_le32(image + 20, checksum);
    std::memset(image + 24, 0, kBootInfoTableEnd - 24);
}

void patch_boot_info_table(uint8_t* image, size_t size, int64_t image_lba, int64_t pvd_lba) {
    if (size < kBootInfoTableEnd) return;
    BootInfoChecksum checksum;
    // The sum leaves out bytes 8 to 63, so patching an image again gives the same checksum.
    checksum.add(0, image, size);
    put_boot_info_table(image, static_cast<int64_t>(size), image_lba, pvd_lba, checksum.sum);
}

}  // namespace qvx
