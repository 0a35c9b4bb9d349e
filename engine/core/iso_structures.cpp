/*
 * Builds the directory extents, path tables and volume descriptors of the primary and Joliet trees
 * from the writer's node table. The tree is passed as a parameter, and small accessors pick the
 * matching sector, length, number and child list, so both trees share one code path. Directory
 * records all go through write_dir_record, which can also just measure. Sectors, lengths and
 * folder numbers are copied from the writer as they stand, so the layout must have set them before
 * the real pass.
 */
#include "iso_structures.h"

#include "image_project.h"
#include "iso_fields.h"
#include "sector_writer.h"
#include "text.h"
#include "writer_names.h"

#include <algorithm>
#include <cstring>

namespace qvx {

namespace {

constexpr size_t kRecordFixedPart = 33;
// The fixed 33 bytes and a one-byte identifier; the sum is even, so no pad byte follows.
constexpr size_t kRootRecordSize = 34;
// The explicit length matters: built from the bare literal, the view would stop at the null and be
// empty.
constexpr std::string_view kSelfIdentifier("\0", 1);
constexpr std::string_view kParentIdentifier("\1", 1);
constexpr std::string_view kNoDate = "0000000000000000";

int64_t extent_lba(const WriterNode& n, DirTree tree) { return tree == DirTree::Iso ? n.iso_lba : n.joliet_lba; }
int64_t extent_length(const WriterNode& n, DirTree tree) { return tree == DirTree::Iso ? n.iso_size : n.joliet_size; }
int32_t path_number(const WriterNode& n, DirTree tree) { return tree == DirTree::Iso ? n.iso_number : n.joliet_number; }
const std::vector<int32_t>& tree_children(const WriterNode& n, DirTree tree) {
    return tree == DirTree::Iso ? n.iso_children : n.joliet_children;
}

int64_t round_to_sector(int64_t bytes) { return sectors_for(bytes) * kSectorSize; }

// A path table can only number folders below 65536; build_nodes refuses
// larger trees, so a parent beyond that is never written.
uint16_t parent_number(const ImageWriter& writer, const WriterNode& n, DirTree tree) {
    // The root counts as its own parent, and its number is 1 because it comes first in the path
    // table.
    if (n.parent < 0) return 1;
    return static_cast<uint16_t>(path_number(writer.nodes[n.parent], tree));
}

void write_file_records(DirExtent& extent, const WriterNode& file, const std::string& identifier) {
    const uint8_t hidden = file.hidden ? kRecordHidden : 0;
    if (file.size <= 0) {
        write_dir_record(extent, 0, 0, hidden, file.mtime, identifier);
        return;
    }
    int64_t lba = file.data_lba;
    // A file longer than kMaxExtentPiece gets several records with the same identifier, all but
    // the last flagged as not final. The sector advances by piece / kSectorSize, so
    // kMaxExtentPiece has to be a whole number of sectors for the pieces to join up.
    for (int64_t left = file.size; left > 0;) {
        int64_t piece = std::min(left, kMaxExtentPiece);
        left -= piece;
        write_dir_record(extent, lba, piece, static_cast<uint8_t>(hidden | (left > 0 ? kRecordNotFinal : 0)),
                         file.mtime, identifier);
        lba += piece / kSectorSize;
    }
}

}  // namespace

std::u16string image_label(const ImageWriter& writer) {
    const std::u16string& label = writer.project->label;
    // Joliet and UDF hold it as UTF-16, which half of a pair is not.
    return label.empty() ? std::u16string(u"CDROM") : well_formed_utf16(label);
}

std::string record_identifier(const WriterNode& node, DirTree tree) {
    return tree == DirTree::Iso ? node.iso_ident : ucs2be_bytes(node.joliet_ident);
}

void write_dir_record(DirExtent& extent, int64_t lba, int64_t length, uint8_t flags, int64_t time,
                      std::string_view identifier) {
    const size_t n = identifier.size();
    // Records have an even length: a 12-byte identifier gives 33 + 12 + 1 = 46, an 11-byte one
    // gives 44 with no pad.
    const size_t size = kRecordFixedPart + n + (n % 2 == 0 ? 1 : 0);
    const int64_t in_sector = extent.position % kSectorSize;
    // A record may not cross a sector boundary. At position 2030 a 46-byte record would end at
    // 2076, so it starts at 2048 instead. The skip runs in the sizing pass too, which keeps both
    // passes at the same length.
    if (in_sector + static_cast<int64_t>(size) > kSectorSize) extent.position += kSectorSize - in_sector;
    if (!extent.sizing) {
        const size_t at = static_cast<size_t>(extent.position);
        // Growing with zeros also fills the skipped end of a sector and the pad byte.
        if (extent.bytes.size() < at + size) extent.bytes.resize(at + size, 0);
        uint8_t* r = extent.bytes.data() + at;
        r[0] = static_cast<uint8_t>(size);
        r[1] = 0;
        put_both32(r + 2, static_cast<uint32_t>(lba));
        put_both32(r + 10, static_cast<uint32_t>(length));
        iso_record_date(r + 18, time, extent.now);
        r[25] = flags;
        r[26] = 0;
        r[27] = 0;
        put_both16(r + 28, 1);
        r[32] = static_cast<uint8_t>(n);
        std::memcpy(r + 33, identifier.data(), n);
    }
    extent.position += static_cast<int64_t>(size);
}

std::vector<int32_t> ImageWriter::path_table_order(DirTree tree) const {
    std::vector<int32_t> order{0};
    // The result doubles as the queue of the breadth-first walk. It grows inside the loop, so it
    // is walked by index; iterators would not survive push_back.
    for (size_t i = 0; i < order.size(); ++i) {
        for (int32_t child : tree_children(nodes[order[i]], tree)) {
            if (nodes[child].is_folder) order.push_back(child);
        }
    }
    return order;
}

std::vector<uint8_t> write_path_table(const ImageWriter& writer, const std::vector<int32_t>& order, DirTree tree,
                                      PathTableOrder byte_order) {
    std::vector<uint8_t> out;
    for (int32_t index : order) {
        const WriterNode& n = writer.nodes[index];
        const std::string identifier = n.parent < 0 ? std::string(kSelfIdentifier) : record_identifier(n, tree);
        const size_t at = out.size();
        // Eight fixed bytes, the identifier and a pad byte when its length is odd: 5 characters
        // take 14 bytes. Byte 1, the extended attribute length, stays 0.
        out.resize(at + 8 + identifier.size() + identifier.size() % 2, 0);
        uint8_t* r = out.data() + at;
        r[0] = static_cast<uint8_t>(identifier.size());
        const auto lba = static_cast<uint32_t>(extent_lba(n, tree));
        const uint16_t parent = parent_number(writer, n, tree);
        if (byte_order == PathTableOrder::L) {
            put_le32(r + 2, lba);
            put_le16(r + 6, parent);
        } else {
            put_be32(r + 2, lba);
            put_be16(r + 6, parent);
        }
        std::memcpy(r + 8, identifier.data(), identifier.size());
    }
    return out;
}

std::vector<uint8_t> ImageWriter::write_folder_extent(int32_t folder, DirTree tree, bool sizing) {
    DirExtent extent;
    extent.sizing = sizing;
    extent.now = recording_time;
    const WriterNode& self = nodes[folder];
    // The root has no parent, so its second record points back at the root itself.
    const WriterNode& parent = self.parent < 0 ? self : nodes[self.parent];
    write_dir_record(extent, extent_lba(self, tree), extent_length(self, tree), kRecordDirectory, self.mtime,
                     kSelfIdentifier);
    write_dir_record(extent, extent_lba(parent, tree), extent_length(parent, tree), kRecordDirectory, parent.mtime,
                     kParentIdentifier);
    for (int32_t index : tree_children(self, tree)) {
        const WriterNode& child = nodes[index];
        const std::string identifier = record_identifier(child, tree);
        if (child.is_folder) {
            const uint8_t flags = kRecordDirectory | (child.hidden ? kRecordHidden : 0);
            write_dir_record(extent, extent_lba(child, tree), extent_length(child, tree), flags, child.mtime,
                             identifier);
        } else {
            write_file_records(extent, child, identifier);
        }
    }
    // Rounds up to whole sectors, so 2100 bytes become 4096. A sizing pass may run before sectors
    // and folder lengths are known, because the space taken depends only on the identifiers and on
    // how many pieces each file needs.
    extent_size = round_to_sector(extent.position);
    if (sizing) return {};
    extent.bytes.resize(static_cast<size_t>(extent_size), 0);
    // The move is needed because returning a member of a local object would otherwise copy it.
    return std::move(extent.bytes);
}

void write_volume_descriptor(const ImageWriter& writer, SectorWriter& out, DirTree tree) {
    const bool joliet = tree == DirTree::Joliet;
    uint8_t s[kSectorSize] = {};
    // The primary descriptor's text is a-characters; Joliet's is UCS-2.
    auto text = [&](size_t offset, size_t size, std::string_view narrow, std::u16string_view wide) {
        if (joliet) put_ucs2be(s + offset, size, wide);
        else put_a_chars(s + offset, size, narrow);
    };
    const std::u16string label = image_label(writer);
    const WriterNode& root = writer.nodes[0];

    // Type 1 marks the primary descriptor, type 2 the supplementary one that Joliet uses.
    s[0] = joliet ? 2 : 1;
    std::memcpy(s + 1, "CD001", 5);
    s[6] = 1;
    text(8, 32, {}, {});
    // A cut inside a surrogate pair would leave half a character.
    text(40, 32, d_chars(label, 32), cut_units(label, 16));
    put_both32(s + 80, static_cast<uint32_t>(writer.total_sectors));
    // This escape sequence is what tells a reader that the names are Joliet UCS-2, level 3.
    if (joliet) std::memcpy(s + 88, "%/E", 3);
    put_both16(s + 120, 1);
    put_both16(s + 124, 1);
    put_both16(s + 128, static_cast<uint16_t>(kSectorSize));
    put_both32(s + 132, static_cast<uint32_t>(joliet ? writer.joliet_path_table_size : writer.iso_path_table_size));
    // The L table's location is stored only little-endian and the M table's only big-endian. The
    // locations of the optional second copies, at 144 and 152, stay 0.
    put_le32(s + 140, static_cast<uint32_t>(joliet ? writer.joliet_path_l_lba : writer.iso_path_l_lba));
    put_be32(s + 148, static_cast<uint32_t>(joliet ? writer.joliet_path_m_lba : writer.iso_path_m_lba));

    DirExtent root_record;
    root_record.now = writer.recording_time;
    write_dir_record(root_record, extent_lba(root, tree), extent_length(root, tree), kRecordDirectory, root.mtime,
                     kSelfIdentifier);
    // The record is exactly 34 bytes, so it fills 156 to 189 and ends where the volume set field
    // begins.
    std::memcpy(s + 156, root_record.bytes.data(), kRootRecordSize);

    text(190, 128, {}, {});  // volume set
    text(318, 128, {}, {});  // publisher
    text(446, 128, {}, {});  // data preparer
    // Widens character by character, which is right only while the identifier is plain ASCII.
    const std::u16string application(kApplicationIdentifier.begin(), kApplicationIdentifier.end());
    text(574, 128, kApplicationIdentifier, application);
    // In the Joliet descriptor these 37-byte fields hold 18 units, and the odd last byte keeps its
    // initial 0.
    text(702, 37, {}, {});  // copyright file
    text(739, 37, {}, {});  // abstract file
    text(776, 37, {}, {});  // bibliographic file
    iso_volume_date(s + 813, writer.recording_time);
    iso_volume_date(s + 830, writer.recording_time);
    // Sixteen '0' digits and a zero offset byte, left from the initialiser, mean that no
    // expiration or effective date is given.
    std::memcpy(s + 847, kNoDate.data(), kNoDate.size());
    std::memcpy(s + 864, kNoDate.data(), kNoDate.size());
    s[881] = 1;
    out.append(s, sizeof s);
}

}  // namespace qvx
