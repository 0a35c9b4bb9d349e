/*
 * Builds the structures that make the image readable as UDF by putting fields at fixed offsets of
 * zeroed bytes. A tag goes on last, because an ECMA 167 tag carries a CRC of the bytes it
 * describes. Volume descriptors are tagged with their image sector, while structures inside the
 * partition use block numbers counted from kUdfPartitionStart. A reader goes from the anchor to a
 * descriptor sequence, the file set, the root's File Entry and then its directory data. The nodes'
 * block, size and id fields must be final before these functions use them.
 */
#include "udf_structures.h"

#include "format.h"
#include "iso_fields.h"
#include "sector_writer.h"
#include "udf_fields.h"

#include <algorithm>
#include <cstring>

namespace qvx {

namespace {

// Tag identifiers.
constexpr uint16_t kTagPrimaryVolume = 1;
constexpr uint16_t kTagAnchor = 2;
constexpr uint16_t kTagImplementationUse = 4;
constexpr uint16_t kTagPartition = 5;
constexpr uint16_t kTagLogicalVolume = 6;
constexpr uint16_t kTagUnallocatedSpace = 7;
constexpr uint16_t kTagTerminating = 8;
constexpr uint16_t kTagIntegrity = 9;
constexpr uint16_t kTagFileSet = 256;
constexpr uint16_t kTagFileIdentifier = 257;
constexpr uint16_t kTagFileEntry = 261;

constexpr size_t kFullDescriptor = 512;
constexpr size_t kLogicalVolumeLength = 446;
constexpr size_t kUnallocatedSpaceLength = 24;
constexpr size_t kIntegrityLength = 134;
constexpr size_t kFileEntryFixedPart = 176;
constexpr size_t kFidFixedPart = 38;
constexpr uint32_t kBlockSize = 2048;
constexpr uint16_t kUdfRevision = 0x0102;

constexpr uint8_t kFileTypeFolder = 4;
constexpr uint8_t kFileTypeFile = 5;
// Read and execute for owner, group and others.
constexpr uint32_t kPermissions = 0x14A5;

using Sector = uint8_t[kSectorSize];

// Descriptors outside the partition are tagged with their sector.
uint32_t sector_tag_location(const SectorWriter& out) { return static_cast<uint32_t>(out.lba); }

void append_sector(SectorWriter& out, const Sector& s) { out.append(s, kSectorSize); }

// The caller passes the location because a terminator also ends the file set, inside the
// partition, where the tag wants a block number and not a sector.
void write_terminator(SectorWriter& out, uint32_t location) {
    Sector s = {};
    udf_tag(s, kTagTerminating, location, kFullDescriptor);
    append_sector(out, s);
}

void write_primary_volume(const ImageWriter& w, SectorWriter& out) {
    const std::u16string label = image_label(w);
    const auto time = static_cast<uint64_t>(w.recording_time);
    // Sixteen hex digits of the recording time, high half first, then the label, so images
    // recorded at different times get different set identifiers: a time of 0x0123456789ABCDEF
    // starts it with "0123456789ABCDEF".
    const std::u16string volume_set =
        format_text(u"%08X%08X", static_cast<uint32_t>(time >> 32), static_cast<uint32_t>(time)) + label;
    Sector s = {};
    put_le32(s + 16, 1);  // descriptor sequence number
    put_le32(s + 20, 0);
    udf_fixed_dstring(s + 24, 32, label);
    put_le16(s + 56, 1);  // volume sequence number
    put_le16(s + 58, 1);
    put_le16(s + 60, 2);  // interchange level
    put_le16(s + 62, 3);
    put_le32(s + 64, 1);  // character set lists
    put_le32(s + 68, 1);
    udf_fixed_dstring(s + 72, 128, volume_set);
    udf_charspec(s + 200);
    udf_charspec(s + 264);
    udf_impl_regid(s + 344);  // application identifier
    udf_timestamp(s + 376, w.recording_time, w.recording_time);
    udf_impl_regid(s + 388);
    udf_tag(s, kTagPrimaryVolume, sector_tag_location(out), kFullDescriptor);
    append_sector(out, s);
}

void write_implementation_use(const ImageWriter& w, SectorWriter& out) {
    // Revision 0x0102 with the low byte first.
    static constexpr uint8_t kSuffix[] = {0x02, 0x01};
    Sector s = {};
    put_le32(s + 16, 2);
    udf_regid(s + 20, "*UDF LV Info", kSuffix, sizeof kSuffix);
    udf_charspec(s + 52);
    udf_fixed_dstring(s + 116, 128, image_label(w));
    udf_impl_regid(s + 352);
    udf_tag(s, kTagImplementationUse, sector_tag_location(out), kFullDescriptor);
    append_sector(out, s);
}

void write_partition(const ImageWriter& w, SectorWriter& out) {
    Sector s = {};
    put_le32(s + 16, 3);
    put_le16(s + 20, 1);  // allocated
    put_le16(s + 22, 0);  // partition number
    udf_regid(s + 24, "+NSR02", nullptr, 0);
    put_le32(s + 184, 1);  // read-only
    // An absolute sector: partition block b lies in sector 257 + b, the sum write_udf_file_entry
    // pads to.
    put_le32(s + 188, static_cast<uint32_t>(kUdfPartitionStart));
    put_le32(s + 192, w.udf_partition_length);
    udf_impl_regid(s + 196);
    udf_tag(s, kTagPartition, sector_tag_location(out), kFullDescriptor);
    append_sector(out, s);
}

void write_logical_volume(const ImageWriter& w, SectorWriter& out) {
    Sector s = {};
    put_le32(s + 16, 4);
    udf_charspec(s + 20);
    udf_fixed_dstring(s + 84, 128, image_label(w));
    put_le32(s + 212, kBlockSize);
    udf_domain_regid(s + 216);
    put_long_ad(s + 248, kBlockSize, 0);  // the File Set Descriptor
    put_le32(s + 264, 6);                 // map table length
    put_le32(s + 268, 1);                 // partition maps
    udf_impl_regid(s + 272);
    // Two sectors, the integrity descriptor and the terminator that write_udf_integrity adds; the
    // place is an image sector, as it lies outside the partition.
    put_le32(s + 432, 2 * kBlockSize);  // integrity sequence extent
    put_le32(s + 436, static_cast<uint32_t>(kUdfIntegritySequence));
    s[440] = 1;  // type 1 partition map
    s[441] = 6;
    put_le16(s + 442, 1);  // volume sequence number
    put_le16(s + 444, 0);  // partition number
    udf_tag(s, kTagLogicalVolume, sector_tag_location(out), kLogicalVolumeLength);
    append_sector(out, s);
}

void write_unallocated_space(SectorWriter& out) {
    Sector s = {};
    put_le32(s + 16, 5);
    put_le32(s + 20, 0);
    udf_tag(s, kTagUnallocatedSpace, sector_tag_location(out), kUnallocatedSpaceLength);
    append_sector(out, s);
}

}  // namespace

// A non-empty name costs one byte for its compression id and one or two per unit, and the sum is
// rounded up to a multiple of 4. Three units make 38 + 4 = 42, so 44 bytes, or 38 + 7 = 45, so 48
// bytes, when needs_ucs2 holds.
int64_t udf_fid_length(std::u16string_view identifier) {
    int64_t cs0 = identifier.empty() ? 0 : 1 + static_cast<int64_t>(identifier.size()) * (needs_ucs2(identifier) ? 2 : 1);
    return (static_cast<int64_t>(kFidFixedPart) + cs0 + 3) / 4 * 4;
}

// Must add the same lengths by which write_udf_fid advances, or the size and the data would
// disagree. One child with a three-unit narrow name gives 40 + 44 = 84 bytes.
int64_t udf_directory_size(const ImageWriter& writer, const WriterNode& folder) {
    int64_t size = udf_fid_length({});
    for (int32_t child : folder.children) size += udf_fid_length(writer.nodes[child].udf_ident);
    return size;
}

// Entries follow each other with no gap, so one may run on into the next
// block; a gap of zeros would read as a broken entry to other readers.
void write_udf_fid(UdfDirectory& d, const WriterNode& target, uint8_t characteristics,
                   std::u16string_view identifier) {
    const auto length = static_cast<size_t>(udf_fid_length(identifier));
    const auto at = static_cast<size_t>(d.position);
    if (d.bytes.size() < at + length) d.bytes.resize(at + length, 0);
    // Taken after the resize, which may move the buffer. The bytes the resize adds are zero, which
    // makes the padding.
    uint8_t* f = d.bytes.data() + at;
    put_le16(f + 16, 1);  // file version number
    f[18] = characteristics;
    // One byte holds this length: udf_name allows 254 narrow or 127 wide units, and either makes
    // 255 bytes at most with the compression id.
    f[19] = static_cast<uint8_t>(udf_cs0_dstring(f + kFidFixedPart, identifier));
    put_long_ad(f + 20, kBlockSize, static_cast<uint32_t>(target.udf_fe_block));
    // Bytes 32 to 35 belong to the long_ad that starts at 20, so they are set after it. They hold
    // the low 32 bits of the id; the File Entry has all 64.
    put_le32(f + 32, static_cast<uint32_t>(target.unique_id));
    put_le16(f + 36, 0);  // implementation use length
    // The block where the entry starts, even when it runs on into the next: with first_block 10,
    // position 2040 gives block 10 and position 2048 gives block 11.
    const auto block = static_cast<uint32_t>(d.first_block + d.position / kSectorSize);
    udf_tag(f, kTagFileIdentifier, block, length);
    d.position += static_cast<int64_t>(length);
}

std::vector<uint8_t> write_udf_directory(const ImageWriter& writer, int32_t folder) {
    const WriterNode& self = writer.nodes[folder];
    // The root has no parent, so its parent entry points back to itself.
    const WriterNode& parent = self.parent < 0 ? self : writer.nodes[self.parent];
    UdfDirectory d;
    d.first_block = self.udf_dir_block;
    d.bytes.reserve(static_cast<size_t>(sectors_for(self.udf_dir_size) * kSectorSize));
    write_udf_fid(d, parent, kFidDirectory | kFidParent, {});
    for (int32_t index : self.children) {
        const WriterNode& child = writer.nodes[index];
        uint8_t characteristics = (child.hidden ? kFidHidden : 0) | (child.is_folder ? kFidDirectory : 0);
        write_udf_fid(d, child, characteristics, child.udf_ident);
    }
    d.bytes.resize(static_cast<size_t>(sectors_for(d.position) * kSectorSize), 0);
    // Returning a member does not move it by itself, so without std::move the whole buffer would
    // be copied.
    return std::move(d.bytes);
}

void write_udf_avdp(const ImageWriter& /*writer*/, SectorWriter& out, int64_t sector) {
    out.pad_to(sector);
    Sector s = {};
    put_le32(s + 16, static_cast<uint32_t>(kUdfSequenceLength * kSectorSize));
    put_le32(s + 20, static_cast<uint32_t>(kUdfMainSequence));
    put_le32(s + 24, static_cast<uint32_t>(kUdfSequenceLength * kSectorSize));
    put_le32(s + 28, static_cast<uint32_t>(kUdfReserveSequence));
    udf_tag(s, kTagAnchor, static_cast<uint32_t>(sector), kFullDescriptor);
    append_sector(out, s);
}

// Serves the main and the reserve sequence alike: tag locations come from out as it advances, so
// the two copies differ in their tags only.
void write_udf_vds(const ImageWriter& writer, SectorWriter& out, int64_t first) {
    out.pad_to(first);
    write_primary_volume(writer, out);
    write_implementation_use(writer, out);
    write_partition(writer, out);
    write_logical_volume(writer, out);
    write_unallocated_space(out);
    write_terminator(out, sector_tag_location(out));
}

void write_udf_integrity(const ImageWriter& w, SectorWriter& out) {
    out.pad_to(kUdfIntegritySequence);
    Sector s = {};
    udf_timestamp(s + 16, w.recording_time, w.recording_time);
    put_le32(s + 28, 1);  // close
    put_le64(s + 40, static_cast<uint64_t>(w.next_unique_id));
    put_le32(s + 72, 1);   // partitions
    // A 32-byte identifier, two 4-byte counts and three 2-byte revisions. It starts at 88 because
    // the free space and size tables before it have one 4-byte entry each for the single
    // partition.
    put_le32(s + 76, 46);  // implementation use length
    put_le32(s + 80, 0);   // free space
    put_le32(s + 84, w.udf_partition_length);
    udf_impl_regid(s + 88);
    put_le32(s + 120, static_cast<uint32_t>(w.file_count));
    put_le32(s + 124, static_cast<uint32_t>(w.folder_count));
    put_le16(s + 128, kUdfRevision);
    put_le16(s + 130, kUdfRevision);
    put_le16(s + 132, kUdfRevision);
    udf_tag(s, kTagIntegrity, sector_tag_location(out), kIntegrityLength);
    append_sector(out, s);
    write_terminator(out, sector_tag_location(out));
}

void write_udf_fsd(const ImageWriter& w, SectorWriter& out) {
    out.pad_to(kUdfPartitionStart);
    const std::u16string label = image_label(w);
    Sector s = {};
    udf_timestamp(s + 16, w.recording_time, w.recording_time);
    put_le16(s + 28, 3);  // interchange level
    put_le16(s + 30, 3);
    put_le32(s + 32, 1);  // character set lists
    put_le32(s + 36, 1);
    udf_charspec(s + 48);
    udf_fixed_dstring(s + 112, 128, label);
    udf_charspec(s + 240);
    udf_fixed_dstring(s + 304, 32, label);
    put_long_ad(s + 400, kBlockSize, static_cast<uint32_t>(w.nodes[0].udf_fe_block));
    udf_domain_regid(s + 416);
    // Inside the partition, so the locations are blocks 0 and 1, and kUdfFirstEntryBlock comes
    // right after them.
    udf_tag(s, kTagFileSet, 0, kFullDescriptor);
    append_sector(out, s);
    write_terminator(out, 1);
}

void write_udf_file_entry(const ImageWriter& w, SectorWriter& out, const WriterNode& node) {
    out.pad_to(kUdfPartitionStart + node.udf_fe_block);
    Sector s = {};
    put_le16(s + 20, 4);  // strategy type
    put_le16(s + 24, 1);  // maximum number of entries
    s[27] = node.is_folder ? kFileTypeFolder : kFileTypeFile;
    put_le32(s + 36, 0xFFFFFFFF);  // uid
    put_le32(s + 40, 0xFFFFFFFF);  // gid
    put_le32(s + 44, kPermissions);
    // One link for the entry in the parent (for the root, its own parent entry) and one for each
    // subfolder's parent entry pointing back. The folder limit in build_nodes keeps the sum within
    // 16 bits.
    uint16_t links = 1;
    if (node.is_folder) {
        for (int32_t child : node.children) links = static_cast<uint16_t>(links + (w.nodes[child].is_folder ? 1 : 0));
    }
    put_le16(s + 48, links);
    const int64_t length = node.is_folder ? node.udf_dir_size : node.size;
    put_le64(s + 56, static_cast<uint64_t>(length));
    put_le64(s + 64, static_cast<uint64_t>(sectors_for(length)));
    for (size_t at : {72, 84, 96}) udf_timestamp(s + at, node.mtime, w.recording_time);
    put_le32(s + 108, 1);  // checkpoint
    udf_impl_regid(s + 128);
    put_le64(s + 160, static_cast<uint64_t>(node.unique_id));
    size_t descriptors = 0;
    uint8_t* ad = s + kFileEntryFixedPart;
    if (node.is_folder) {
        put_short_ad(ad, static_cast<uint32_t>(node.udf_dir_size), static_cast<uint32_t>(node.udf_dir_block));
        descriptors = 1;
    } else {
        // data_lba is an image sector, while the descriptors count from the partition start:
        // sector 300 is block 43.
        int64_t block = node.data_lba - kUdfPartitionStart;
        // Each piece but the last is whole blocks, which keeps block exact. A 3 GiB file gives
        // three pieces of 0x3FFFF800 bytes and one of 6144, and an empty file gets no descriptor.
        // The size must need at most kUdfMaxPieces pieces, as 176 + 234 * 8 = 2048 fills the
        // sector exactly.
        for (int64_t left = node.size; left > 0; ++descriptors) {
            const int64_t piece = std::min(left, kUdfMaxPiece);
            put_short_ad(ad + 8 * descriptors, static_cast<uint32_t>(piece), static_cast<uint32_t>(block));
            block += piece / kSectorSize;
            left -= piece;
        }
    }
    put_le32(s + 172, static_cast<uint32_t>(8 * descriptors));
    udf_tag(s, kTagFileEntry, static_cast<uint32_t>(node.udf_fe_block), kFileEntryFixedPart + 8 * descriptors);
    append_sector(out, s);
}

}  // namespace qvx
