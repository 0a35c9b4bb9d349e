/*
 * Opens a UDF volume in an image and builds a tree of FsNode objects from its directories.
 * open_volume goes from the anchor through the descriptor sequence, the metadata maps and the file
 * set to the root; read_folder and add_child then call each other down the tree. Blocks can be
 * mapped only once partition_start and the metadata map are known, which fixes that order. The
 * work budget and the visited set are shared by the whole walk. A failure up to the root folder's
 * own listing fails the volume, while a bad entry further down is left out or becomes an empty
 * folder.
 */
#include "udf_reader.h"

#include "error.h"
#include "format.h"
#include "log.h"

#include <algorithm>
#include <string_view>

namespace qvx {

namespace {

// A directory is held in memory whole while it is listed, so its size is capped.
constexpr int64_t kMaxDirectoryBytes = 64 * 1024 * 1024;
constexpr int kMaxFolderDepth = 64;
constexpr int64_t kMaxSequenceSectors = 64;
// A sound volume spends about one unit per 8 bytes of its structures
// (descriptors, identifiers), so four bytes a unit never cuts one short.
constexpr int64_t kWorkFloor = 262144;
constexpr int64_t kWorkPerSector = 512;
// Unrecorded directory blocks only cost zero filling.
constexpr int64_t kZeroBlocksPerUnit = 32;

// One usable File Identifier Descriptor, kept after the directory's bytes
// are gone.
struct DirectoryEntry {
    std::u16string name;
    uint8_t characteristics = 0;
    uint32_t block = 0;
    uint16_t partition_ref = 0;
};

enum FileCharacteristic : uint8_t {
    kHidden = 0x01,
    kDirectory = 0x02,
    kDeleted = 0x04,
    kParent = 0x08,
};

// Refuses empty names, the two dot names, control characters and the separators of Windows paths.
// walk_identifiers drops entries with such names, so they do not reach the tree.
bool usable_name(std::u16string_view name) {
    if (name.empty() || name == u"." || name == u"..") return false;
    for (char16_t unit : name) {
        if (unit < 0x20 || unit == u'\\' || unit == u'/' || unit == u':') return false;
    }
    return true;
}

// The first non-metadata map holds the metadata file itself.
uint16_t physical_partition_ref(const std::vector<PartitionMapInfo>& maps) {
    // The result is the index of the map, not its partition_number, since references count maps.
    // It is 0 if no map qualifies.
    for (size_t i = 0; i < maps.size(); ++i) {
        if (!maps[i].is_metadata) return static_cast<uint16_t>(i);
    }
    return 0;
}

// Cuts the extents to the recorded size, and the size to what the extents
// hold: a size beyond them would read bytes that are not there.
int64_t fit_extents(const std::u16string& name, std::vector<Extent>& extents, int64_t information_length) {
    int64_t held = 0;
    for (const Extent& e : extents) held += e.length;
    int64_t size = information_length;
    if (held < size) {
        log_line(format_text(localized(u"UDF: \"%s\" records %lld bytes but its extents hold only %lld; its size is "
                                       u"cut to them.",
                                       u"UDF: \"%s\" ghi %lld byte nhưng các đoạn dữ liệu của nó chỉ chứa %lld; "
                                       u"kích thước được cắt theo đó."),
                             name, information_length, held));
        size = held;
    }
    int64_t remaining = size;
    // With a size of 3000 and three extents of 2048, the lengths become 2048, 952 and 0, and the
    // empty last one is then removed.
    for (Extent& e : extents) {
        e.length = std::min(e.length, remaining);
        remaining -= e.length;
    }
    while (!extents.empty() && extents.back().length == 0) extents.pop_back();
    return size;
}

// The directory's bytes up to the end of its last recorded extent: zeros
// after it hold no identifiers, and need no memory.
bool read_directory_bytes(UdfReader& reader, const std::vector<Extent>& extents, int64_t length,
                          std::vector<uint8_t>& data) {
    int64_t total = 0, recorded_end = 0;
    for (const Extent& e : extents) {
        total += e.length;
        // Ends up at the end of the last recorded extent: 4096 recorded bytes followed by a
        // gigabyte of zeros give 4096.
        if (e.offset >= 0) recorded_end = total;
    }
    int64_t size = std::min(length, recorded_end);
    if (size <= 0) return true;
    int64_t recorded = 0, zeros = 0, at = 0;
    for (const Extent& e : extents) {
        if (at >= size) break;
        int64_t n = std::min(e.length, size - at);
        (e.offset >= 0 ? recorded : zeros) += n;
        at += n;
    }
    // Both parts are rounded up: 5000 recorded bytes cost 3 units, while zeros cost one unit for
    // each started 65536 bytes.
    int64_t units = (recorded + kUdfSectorSize - 1) / kUdfSectorSize +
                    (zeros + kUdfSectorSize * kZeroBlocksPerUnit - 1) / (kUdfSectorSize * kZeroBlocksPerUnit);
    // Paying before the buffer is allocated means that a refused directory takes no memory.
    if (!reader.spend(units)) return false;
    // The buffer starts as zeros, so the loop below only has to step over unrecorded extents.
    data.assign(static_cast<size_t>(size), 0);
    at = 0;
    for (const Extent& e : extents) {
        if (at >= size) break;
        int64_t n = std::min(e.length, size - at);
        if (e.offset >= 0) reader.source->read_at(e.offset, data.data() + at, static_cast<size_t>(n));
        at += n;
    }
    return true;
}

// Identifiers follow one another through the whole directory, across block
// boundaries; a zero tag is tolerated as padding up to the next block.
void walk_identifiers(UdfReader& reader, const std::vector<uint8_t>& data, std::vector<DirectoryEntry>& entries) {
    size_t at = 0;
    const size_t size = data.size();
    // The fixed part of an identifier is 38 bytes; the check covers the fields read before the
    // variable lengths are known.
    while (at + 38 <= size) {
        const uint8_t* fid = data.data() + at;
        uint16_t tag = udf_u16(fid);
        if (tag == 0) {
            // From 2100 this goes to 4096, and from 2048 also to 4096, so the walk moves on even
            // when it stands on a boundary.
            at = (at / kUdfSectorSize + 1) * kUdfSectorSize;
            continue;
        }
        // Without a valid tag there is no length to find the next identifier by, so the walk stops
        // and keeps what it has collected.
        if (tag != kUdfTagFileIdentifier || !reader.spend(1)) return;
        uint8_t characteristics = fid[18];
        size_t name_length = fid[19];
        size_t use_length = udf_u16(fid + 36);
        if (at + 38 + use_length + name_length > size) return;
        DirectoryEntry entry;
        // The name comes after the implementation use bytes, whose length varies.
        entry.name = udf_cs0_to_wide(fid + 38 + use_length, name_length);
        entry.characteristics = characteristics;
        entry.block = udf_u32(fid + 24);
        entry.partition_ref = udf_u16(fid + 28);
        // Identifiers are padded to a multiple of 4: with a 9-byte name and no implementation use,
        // 47 becomes 48. The step has to come before the `continue` lines below, or a skipped
        // entry would be read again without end.
        at += (38 + use_length + name_length + 3) & ~size_t{3};
        if (characteristics & (kParent | kDeleted)) continue;
        if (!usable_name(entry.name)) continue;
        entries.push_back(std::move(entry));
    }
}

// Reads the folder's entry and lists its directory; every buffer is gone
// when it returns, before the caller goes down into the children.
bool list_directory(UdfReader& reader, FsNode& folder, uint16_t partition_ref, int64_t sector,
                    std::vector<DirectoryEntry>& entries) {
    std::vector<uint8_t> entry(kUdfSectorSize);
    reader.read_sector(sector, entry.data());
    std::vector<Extent> extents;
    int64_t length = 0, mtime = 0;
    uint8_t type = 0;
    if (!reader.read_file_entry(entry.data(), partition_ref, sector, extents, length, type, &mtime)) return false;
    // Set before the checks below, so a folder whose listing is refused still keeps its time.
    folder.mtime = mtime;
    if (type != kUdfFileTypeDirectory || length > kMaxDirectoryBytes) return false;
    std::vector<uint8_t> data;
    if (!read_directory_bytes(reader, extents, length, data)) return false;
    if (reader.progress) reader.progress->report(false);
    walk_identifiers(reader, data, entries);
    return true;
}

// Adds one identifier to the folder as a file or a subfolder, moving the name out of `entry`. A
// subfolder that cannot be read stays in the tree without children; a file whose entry cannot be
// mapped or decoded is left out, as are symlinks.
void add_child(UdfReader& reader, FsNode& folder, DirectoryEntry& entry, int depth) {
    FsNode child;
    child.name = std::move(entry.name);
    child.hidden = (entry.characteristics & kHidden) != 0;
    if (entry.characteristics & kDirectory) {
        child.is_folder = true;
        reader.read_folder(child, entry.partition_ref, entry.block, depth + 1);
        folder.children.push_back(std::move(child));
        return;
    }
    int64_t sector = 0;
    if (!reader.map_block(entry.partition_ref, entry.block, sector)) return;
    std::vector<uint8_t> bytes(kUdfSectorSize);
    reader.read_sector(sector, bytes.data());
    std::vector<Extent> extents;
    int64_t length = 0, mtime = 0;
    uint8_t type = 0;
    if (!reader.read_file_entry(bytes.data(), entry.partition_ref, sector, extents, length, type, &mtime)) return;
    if (type == kUdfFileTypeSymlink) return;
    // The type in the file entry decides even when the identifier lacks the directory flag.
    // read_folder then reads the entry again and sets the time itself.
    if (type == kUdfFileTypeDirectory) {
        child.is_folder = true;
        reader.read_folder(child, entry.partition_ref, entry.block, depth + 1);
    } else {
        child.size = fit_extents(child.name, extents, length);
        child.mtime = mtime;
        child.extents = std::move(extents);
    }
    folder.children.push_back(std::move(child));
}

}  // namespace

// Builds metadata_map from the extents of the metadata file. It needs partition_start and
// partition_maps, and has to run before a block of the metadata partition is looked up. The file's
// own extents are resolved through the physical partition, since the map they form does not exist
// yet.
bool UdfReader::read_metadata_maps() {
    const uint16_t physical_ref = physical_partition_ref(partition_maps);
    for (size_t i = 0; i < partition_maps.size(); ++i) {
        if (!partition_maps[i].is_metadata) continue;
        // Added in 64 bits, so two large 32-bit values cannot wrap to a sector inside the image.
        int64_t sector = int64_t{partition_maps[i].metadata_file_location} + partition_start;
        if (sector >= source->sector_count) return false;
        std::vector<uint8_t> entry(kUdfSectorSize);
        read_sector(sector, entry.data());
        std::vector<Extent> extents;
        int64_t length = 0;
        uint8_t type = 0;
        if (!read_file_entry(entry.data(), physical_ref, sector, extents, length, type, nullptr)) return false;
        // Each metadata map numbers its blocks from 0; unrecorded pieces
        // take up block numbers but map nowhere.
        metadata_map.clear();
        int64_t first_block = 0;
        for (const Extent& e : extents) {
            // Recorded 64 KiB, unrecorded 32 KiB and recorded 64 KiB give 32, 16 and 32 blocks:
            // runs start at blocks 0 and 48, and block 40 maps nowhere. Adding runs in file order
            // keeps them sorted, as map_blocks requires.
            int64_t count = e.length / kUdfSectorSize;
            if (e.offset >= 0 && count > 0) metadata_map.push_back({first_block, count, e.offset / kUdfSectorSize});
            first_block += count;
        }
        metadata_ref = static_cast<int32_t>(i);
    }
    return true;
}

// Fills `tree` from the volume and returns false if a step up to the root folder fails. The root
// is replaced before it is read, so it may be changed even then; the label and the file system
// name are set only on success.
bool UdfReader::open_volume(UdfTree& tree) {
    const int64_t sectors = source->sector_count;
    // The budget grows with the image: 1000 sectors give 262144 + 512000 = 774144 units.
    work_left = kWorkFloor + std::max<int64_t>(sectors, 0) * kWorkPerSector;
    out_of_work = false;
    std::vector<uint8_t> sector(kUdfSectorSize);

    bool anchored = false;
    // Tries sector 256, the last sector, the one 256 before it, and 512. In a small image some of
    // these are negative or past the end, and the range check skips them.
    for (int64_t at : {int64_t{256}, sectors - 1, sectors - 257, int64_t{512}}) {
        if (at <= 0 || at >= sectors) continue;
        read_sector(at, sector.data());
        if (udf_u16(sector.data()) == kUdfTagAnchor) {
            anchored = true;
            break;
        }
    }
    if (!anchored) return false;

    // The anchor gives the start of the sequence as a sector and its length in bytes. Both are
    // taken now because the loop reuses the buffer.
    const int64_t sequence_start = udf_u32(sector.data() + 20);
    const int64_t sequence_sectors =
        std::min<int64_t>(udf_u32(sector.data() + 16) / kUdfSectorSize, kMaxSequenceSectors);
    bool have_partition = false, have_logical_volume = false;
    std::u16string logical_volume_id;
    uint32_t file_set_block = 0;
    uint16_t file_set_ref = 0;
    for (int64_t i = 0; i < sequence_sectors && sequence_start + i < sectors; ++i) {
        read_sector(sequence_start + i, sector.data());
        const uint8_t* d = sector.data();
        uint16_t tag = udf_u16(d);
        if (tag == 0 || tag == kUdfTagTerminating) break;
        if (tag == kUdfTagPrimaryVolume) {
            // The first non-empty identifier is kept here; the logical volume's identifier
            // replaces it below if it has one.
            if (volume_id.empty()) volume_id = udf_dstring_to_wide(d + 24, 32);
        } else if (tag == kUdfTagPartition && !have_partition) {
            have_partition = true;
            partition_number = udf_u16(d + 22);
            partition_start = udf_u32(d + 188);
            partition_length = udf_u32(d + 192);
        } else if (tag == kUdfTagLogicalVolume && !have_logical_volume) {
            have_logical_volume = true;
            logical_volume_id = udf_dstring_to_wide(d + 84, 128);
            block_size = udf_u32(d + 212);
            udf_revision = udf_u16(d + 240);
            file_set_block = udf_u32(d + 252);
            file_set_ref = udf_u16(d + 256);
            partition_maps = udf_partition_maps(d);
        }
    }
    // map_blocks treats a block as one sector, so other block sizes cannot be read.
    if (!have_partition || !have_logical_volume || block_size != kUdfSectorSize) return false;
    if (!logical_volume_id.empty()) volume_id = logical_volume_id;
    // Must come before the file set is mapped, as its reference may point into the metadata
    // partition.
    if (!read_metadata_maps()) return false;

    int64_t file_set_sector = 0;
    if (!map_block(file_set_ref, file_set_block, file_set_sector)) return false;
    read_sector(file_set_sector, sector.data());
    if (udf_u16(sector.data()) != kUdfTagFileSet) return false;
    const uint32_t root_block = udf_u32(sector.data() + 404);
    const uint16_t root_ref = udf_u16(sector.data() + 408);

    tree.root = FsNode{};
    tree.root.is_folder = true;
    if (!read_folder(tree.root, root_ref, root_block, 0)) return false;
    tree.label = volume_id;
    // The revision is stored as hexadecimal digits: 0x0250 prints as 2.50 and 0x0102 as 1.02.
    tree.file_systems = format_text(u"UDF %x.%02x", udf_revision >> 8, udf_revision & 0xFF);
    return true;
}

// Lists one folder and goes down into its children. False means that the folder itself could not
// be read, and then no children were added; trouble in a child does not change the result.
bool UdfReader::read_folder(FsNode& folder, uint16_t partition_ref, uint32_t block, int depth) {
    if (depth > kMaxFolderDepth) return false;
    int64_t sector = 0;
    // Remembering the sector stops directories that contain themselves, and a second link to a
    // directory stays empty. The sector is used rather than the block because two references may
    // lead to the same place.
    if (!map_block(partition_ref, block, sector) || !visited.insert(sector).second) return false;
    std::vector<DirectoryEntry> entries;
    if (!list_directory(*this, folder, partition_ref, sector, entries)) return false;
    for (DirectoryEntry& entry : entries) add_child(*this, folder, entry, depth);
    return true;
}

}  // namespace qvx
