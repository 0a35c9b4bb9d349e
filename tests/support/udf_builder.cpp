/*
 * Builds a small UDF disc image in memory from a plan of files and folders. A walk over the plan's
 * tree fills block areas: file data goes into the physical one, entries and folder data into the
 * metadata one if the plan has it, else into the physical one too. After the walk, metadata blocks
 * are copied behind the file data, volume descriptors are written around the partition, and places
 * become the absolute sectors returned. Descriptors are filled first and sealed last, because the
 * checksums cover their content. The udf_put and udf_seal_tag helpers patch a finished image.
 */
#include "udf_builder.h"

#include "engine/core/text.h"
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace qvx::test {

namespace {

constexpr size_t kBlock = 2048;
// The top two bits of an extent length give its type and the lower 30 the byte count, so 4096
// unrecorded bytes are stored as 0x80001000.
constexpr uint32_t kNotRecorded = 2u << 30;
constexpr uint32_t kAllocatedNotRecorded = 1u << 30;
constexpr uint32_t kContinuation = 3u << 30;

void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    put16(p, static_cast<uint16_t>(v));
    put16(p + 2, static_cast<uint16_t>(v >> 16));
}
void put64(uint8_t* p, uint64_t v) {
    put32(p, static_cast<uint32_t>(v));
    put32(p + 4, static_cast<uint32_t>(v >> 32));
}

// CRC with polynomial 0x1021, start value 0 and the highest bit first. The single byte 0x01
// becomes 0x0100, moves up to 0x8000 in seven steps, and the eighth shifts it out and leaves
// 0x1021.
uint16_t crc_ccitt(const uint8_t* p, size_t n) {
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= static_cast<uint16_t>(p[i] << 8);
        for (int bit = 0; bit < 8; ++bit) crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

// Writes the 16-byte tag in front of a descriptor whose body is already complete. The location is
// a block number within the partition for descriptors inside it and an absolute sector for those
// outside.
void seal(uint8_t* d, uint16_t id, uint16_t version, uint32_t location, size_t crc_length) {
    put16(d, id);
    put16(d + 2, version);
    put16(d + 6, 1);  // serial number
    put16(d + 10, static_cast<uint16_t>(crc_length));
    put32(d + 12, location);
    // The CRC must be stored before the sum below, which adds up the tag's bytes, the CRC
    // included. Byte 4 is left out because it holds that sum.
    put16(d + 8, crc_ccitt(d + 16, crc_length));
    uint8_t sum = 0;
    for (int i = 0; i < 16; ++i) {
        if (i != 4) sum = static_cast<uint8_t>(sum + d[i]);
    }
    d[4] = sum;
}

// OSTA compressed Unicode: 8 bits a unit when every unit fits, else 16.
std::vector<uint8_t> cs0(const std::string& utf8) {
    std::u16string text = utf8_to_wide(utf8);
    // One unit above 0xFF switches the whole string to two bytes a unit, high byte first, unlike
    // the little-endian numbers elsewhere. The leading 8 or 16 is there even for empty text.
    bool wide = std::any_of(text.begin(), text.end(), [](char16_t u) { return u > 0xFF; });
    std::vector<uint8_t> out{static_cast<uint8_t>(wide ? 16 : 8)};
    for (char16_t u : text) {
        if (wide) out.push_back(static_cast<uint8_t>(u >> 8));
        out.push_back(static_cast<uint8_t>(u));
    }
    return out;
}

// The last byte of the field holds the used length, counting the leading byte from cs0: "QVX file
// set" in 32 bytes stores 13 at offset 31. Empty text leaves the field as it was, so callers pass
// zeroed memory.
void put_dstring(uint8_t* field, size_t size, const std::string& utf8) {
    if (utf8.empty()) return;
    std::vector<uint8_t> bytes = cs0(utf8);
    if (bytes.size() > size - 1) throw std::runtime_error("udf builder: text too long for its field");
    std::memcpy(field, bytes.data(), bytes.size());
    field[size - 1] = static_cast<uint8_t>(bytes.size());
}

void put_character_set(uint8_t* p) {
    static const char name[] = "OSTA Compressed Unicode";
    std::memcpy(p + 1, name, sizeof name - 1);
}

void put_regid(uint8_t* p, const char* identifier, uint16_t suffix_revision) {
    std::memcpy(p + 1, identifier, std::min<size_t>(std::strlen(identifier), 23));
    if (suffix_revision) put16(p + 24, suffix_revision);
}

void put_stamp(uint8_t* p, const UdfStamp& t) {
    // The top four bits hold type 1 and the low twelve the zone offset in two's complement: -60
    // minutes gives 0xFC4 and so 0x1FC4.
    put16(p, static_cast<uint16_t>(1 << 12 | (t.zone_minutes & 0x0FFF)));
    put16(p + 2, static_cast<uint16_t>(t.year));
    p[4] = static_cast<uint8_t>(t.month);
    p[5] = static_cast<uint8_t>(t.day);
    p[6] = static_cast<uint8_t>(t.hour);
    p[7] = static_cast<uint8_t>(t.minute);
    p[8] = static_cast<uint8_t>(t.second);
}

// One partition's blocks as they will be written.
struct Area {
    uint16_t ref = 0;
    std::vector<uint8_t> bytes;
    int64_t next = 0;
    int64_t hole_at = -1;
    int64_t hole_blocks = 0;

    // Hands out count consecutive blocks and grows the zero-filled buffer, which can move it, so
    // pointers from at() do not survive a call.
    uint32_t alloc(int64_t count) {
        // A run that would reach into the hole starts behind it instead: with a hole of 2 blocks
        // at 4, next at 3 and count 2, the run gets 6 and 7 and block 3 stays unused.
        if (hole_at >= 0 && next <= hole_at && next + count > hole_at) next = hole_at + hole_blocks;
        int64_t first = next;
        next += count;
        bytes.resize(static_cast<size_t>(next) * kBlock);
        return static_cast<uint32_t>(first);
    }
    uint8_t* at(uint32_t block) { return bytes.data() + size_t{block} * kBlock; }
};

struct Place {
    uint16_t ref;
    uint32_t block;
};

class Builder {
public:
    explicit Builder(const UdfImagePlan& plan) : plan_(plan) {
        efe_ = plan.extended_entries;
        meta_ = plan.metadata_partition;
        version_ = plan.revision >= 0x0200 ? 3 : 2;
        physical_.ref = 0;
        metadata_.ref = 1;
        if (meta_ && plan.metadata_split_at >= 0) {
            metadata_.hole_at = plan.metadata_split_at;
            metadata_.hole_blocks = plan.metadata_hole_blocks;
        }
    }

    UdfImage build();

private:
    Area& entries() { return meta_ ? metadata_ : physical_; }
    // Short descriptors carry no partition number and are read relative to the partition of the
    // entry. With entries in the metadata partition and file data in the physical one, files
    // therefore need the long form, kind 1.
    int file_kind() const { return meta_ && plan_.descriptor_kind == 0 ? 1 : plan_.descriptor_kind; }

    void put_ad(std::vector<uint8_t>& out, int kind, uint32_t length_and_type, uint32_t block, uint16_t ref);
    void write_entry(Area& area, uint32_t block, uint8_t file_type, int kind, uint64_t length, uint64_t recorded,
                     const std::vector<uint8_t>& tail, const UdfStamp& mtime, uint64_t unique, uint16_t links);
    void write_aed(Area& area, uint32_t block, uint32_t previous, const std::vector<uint8_t>& ads);
    void build_node(const UdfFilePlan& node, const std::string& path, Place entry, Place parent, uint64_t unique);
    void build_file(const UdfFilePlan& node, const std::string& path, Place entry, uint64_t unique);
    void build_folder(const UdfFilePlan& node, const std::string& path, Place entry, Place parent, uint64_t unique);
    int64_t sector_of(Place p) const;

    const UdfImagePlan& plan_;
    bool efe_ = false, meta_ = false;
    uint16_t version_ = 2;
    Area physical_, metadata_;
    uint64_t next_unique_ = 16;
    uint32_t files_ = 0, folders_ = 0;
    std::map<std::string, Place> entry_places_;
    std::map<std::string, std::vector<Place>> continuation_places_;
    // Where each metadata block ended up in the physical partition.
    std::vector<int64_t> metadata_blocks_;
    int64_t partition_start_ = 0;
};

void Builder::put_ad(std::vector<uint8_t>& out, int kind, uint32_t length_and_type, uint32_t block, uint16_t ref) {
    size_t at = out.size();
    out.resize(at + (kind == 0 ? 8 : kind == 1 ? 16 : 20));
    uint8_t* d = out.data() + at;
    put32(d, length_and_type);
    if (kind == 0) {
        put32(d + 4, block);
    } else if (kind == 1) {
        put32(d + 4, block);
        put16(d + 8, ref);
    } else {
        // This form states lengths separately: an unrecorded extent of 4096 bytes has a recorded
        // length of 0 and an information length of 4096.
        bool recorded = (length_and_type >> 30) == 0;
        put32(d + 4, recorded ? length_and_type & 0x3FFFFFFF : 0);
        put32(d + 8, length_and_type & 0x3FFFFFFF);
        put32(d + 12, block);
        put16(d + 16, ref);
    }
}

// Fills an already allocated block with a file entry in the form chosen by efe_. The tail behind
// the fixed part holds descriptors, or the file's own bytes when kind is 3.
void Builder::write_entry(Area& area, uint32_t block, uint8_t file_type, int kind, uint64_t length, uint64_t recorded,
                          const std::vector<uint8_t>& tail, const UdfStamp& mtime, uint64_t unique, uint16_t links) {
    uint8_t* d = area.at(block);
    std::memset(d, 0, kBlock);
    const size_t first = efe_ ? 216 : 176;
    // The fixed part takes 216 or 176 bytes, so 1832 or 1872 remain for the tail, enough for 229
    // short descriptors in the extended form.
    if (first + tail.size() > kBlock) throw std::runtime_error("udf builder: descriptors do not fit in the entry");
    put16(d + 20, 4);  // strategy 4: one entry
    put16(d + 24, 1);
    d[27] = file_type;
    put16(d + 34, static_cast<uint16_t>(kind));
    put32(d + 44, 0x7CA5);
    put16(d + 48, links);
    put64(d + 56, length);
    if (efe_) {
        put64(d + 64, length);
        put64(d + 72, recorded);
        for (size_t at : {80, 92, 104, 116}) put_stamp(d + at, mtime);
        put32(d + 128, 1);
        put_regid(d + 168, "*QVX test builder", 0);
        put64(d + 200, unique);
        put32(d + 212, static_cast<uint32_t>(tail.size()));
    } else {
        put64(d + 64, recorded);
        for (size_t at : {72, 84, 96}) put_stamp(d + at, mtime);
        put32(d + 108, 1);
        put_regid(d + 128, "*QVX test builder", 0);
        put64(d + 160, unique);
        put32(d + 172, static_cast<uint32_t>(tail.size()));
    }
    if (!tail.empty()) std::memcpy(d + first, tail.data(), tail.size());
    seal(d, efe_ ? 266 : 261, version_, block, first + tail.size() - 16);
}

void Builder::write_aed(Area& area, uint32_t block, uint32_t previous, const std::vector<uint8_t>& ads) {
    uint8_t* d = area.at(block);
    std::memset(d, 0, kBlock);
    if (24 + ads.size() > kBlock) throw std::runtime_error("udf builder: continuation extent overflows");
    put32(d + 16, previous);
    put32(d + 20, static_cast<uint32_t>(ads.size()));
    std::memcpy(d + 24, ads.data(), ads.size());
    seal(d, 258, version_, block, 8 + ads.size());
}

// Writes the entry last, when the descriptor lists are complete. length_change alters just the
// length stated in the entry, not the data or its descriptors.
void Builder::build_file(const UdfFilePlan& node, const std::string& path, Place entry, uint64_t unique) {
    ++files_;
    const int64_t size = static_cast<int64_t>(node.data.size());
    const uint8_t type = node.file_type ? node.file_type : 5;
    if (node.layout == UdfFilePlan::Layout::Embedded) {
        write_entry(entries(), entry.block, type, 3, static_cast<uint64_t>(size + node.length_change), 0, node.data,
                    node.mtime, unique, 1);
        return;
    }
    const int kind = file_kind();
    const int64_t blocks = (size + kBlock - 1) / kBlock;
    const uint32_t first = physical_.alloc(blocks);
    if (size) std::memcpy(physical_.at(first), node.data.data(), node.data.size());

    // Descriptor lists: the entry's, then one per continuation extent.
    std::vector<std::vector<uint8_t>> lists(1);
    int64_t length = size;
    if (node.layout == UdfFilePlan::Layout::Sparse) {
        // The hole takes no blocks, so the second half follows the first directly in the
        // partition. With 5000 bytes in 3 blocks, head is 2: 4096 bytes, then the hole, then 904
        // bytes from first + 2.
        int64_t head = (blocks + 1) / 2;
        put_ad(lists[0], kind, static_cast<uint32_t>(head * kBlock), first, 0);
        put_ad(lists[0], kind, kNotRecorded | static_cast<uint32_t>(node.hole_bytes), 0, 0);
        put_ad(lists[0], kind, static_cast<uint32_t>(size - head * kBlock), first + static_cast<uint32_t>(head), 0);
        length += node.hole_bytes;
    } else if (node.continuations == 0) {
        // An empty file gets no descriptor, as one of length 0 would mark the end of the list.
        if (size) put_ad(lists[0], kind, static_cast<uint32_t>(size), first, 0);
    } else {
        if (blocks < node.continuations + 1) throw std::runtime_error("udf builder: too few blocks for the chain");
        lists.resize(static_cast<size_t>(node.continuations) + 1);
        for (int64_t b = 0; b < blocks; ++b) {
            // One descriptor per block: the entry and the earlier continuations take one each, the
            // last list takes the rest. With 9000 bytes and 2 continuations, the lists hold blocks
            // 0, 1 and 2 to 4, the final piece being 808 bytes.
            size_t list = static_cast<size_t>(std::min<int64_t>(b, node.continuations));
            uint32_t piece = static_cast<uint32_t>(std::min<int64_t>(kBlock, size - b * kBlock));
            put_ad(lists[list], kind, piece, first + static_cast<uint32_t>(b), 0);
        }
    }
    // Chain the lists: each ends in a continuation to the next one's extent.
    std::vector<uint32_t> aeds;
    // All extents are allocated before the linking, because each list ends with the block number
    // of the next one.
    for (size_t i = 1; i < lists.size(); ++i) aeds.push_back(entries().alloc(1));
    for (size_t i = 1; i < lists.size(); ++i) {
        put_ad(lists[i - 1], kind, kContinuation | kBlock, aeds[i - 1], entries().ref);
        continuation_places_[path].push_back({entries().ref, aeds[i - 1]});
    }
    // The last extent then points back to itself, so following the chain never comes to an end.
    if (node.looping_continuation && !aeds.empty())
        put_ad(lists.back(), kind, kContinuation | kBlock, aeds.back(), entries().ref);
    for (size_t i = 1; i < lists.size(); ++i) write_aed(entries(), aeds[i - 1], i >= 2 ? aeds[i - 2] : 0, lists[i]);
    write_entry(entries(), entry.block, type, kind, static_cast<uint64_t>(length + node.length_change),
                static_cast<uint64_t>(blocks), lists[0], node.mtime, unique, 1);
}

// Reserves the child entries first, because the identifiers name their blocks and ids, then lays
// out the identifiers, writes its own entry and descends into the children.
void Builder::build_folder(const UdfFilePlan& node, const std::string& path, Place entry, Place parent,
                           uint64_t unique) {
    ++folders_;
    struct Child {
        Place entry;
        uint64_t unique;
    };
    std::vector<Child> children;
    for (size_t i = 0; i < node.children.size(); ++i)
        children.push_back({{entries().ref, entries().alloc(1)}, next_unique_++});

    // Identifiers back to back, as they fall, across block boundaries.
    std::vector<uint8_t> data;
    std::vector<size_t> starts;
    auto add = [&](uint8_t characteristics, const std::vector<uint8_t>& name, Place icb, uint64_t id) {
        size_t at = data.size();
        starts.push_back(at);
        // 38 fixed bytes plus the name, rounded up to a multiple of 4: "ab" is 3 bytes in cs0
        // form, so 41 becomes 44, and the nameless parent takes 40.
        data.resize(at + ((38 + name.size() + 3) & ~size_t{3}));
        uint8_t* f = data.data() + at;
        put16(f + 16, 1);
        f[18] = characteristics;
        f[19] = static_cast<uint8_t>(name.size());
        put32(f + 20, kBlock);
        put32(f + 24, icb.block);
        put16(f + 28, icb.ref);
        put32(f + 32, static_cast<uint32_t>(id));
        if (!name.empty()) std::memcpy(f + 38, name.data(), name.size());
    };
    // The parent comes first, without a name, marked as a directory (0x02) and as the parent
    // (0x08). For the root it points to the root itself.
    add(0x0A, {}, parent, 0);
    uint16_t links = 1;
    for (size_t i = 0; i < node.children.size(); ++i) {
        const UdfFilePlan& c = node.children[i];
        uint8_t characteristics =
            static_cast<uint8_t>((c.hidden ? 0x01 : 0) | (c.folder && c.directory_bit ? 0x02 : 0));
        if (c.folder) ++links;
        add(characteristics, cs0(c.name), children[i].entry, children[i].unique);
    }
    const int64_t blocks = static_cast<int64_t>((data.size() + kBlock - 1) / kBlock);
    const uint32_t first = entries().alloc(blocks);
    // Sealing waits until the data has its blocks, since a tag states the block its first byte
    // falls in: an identifier starting at byte 2100 is tagged first + 1.
    for (size_t i = 0; i < starts.size(); ++i) {
        uint8_t* f = data.data() + starts[i];
        size_t name_length = f[19];
        size_t length = (38 + name_length + 3) & ~size_t{3};
        seal(f, 257, version_, first + static_cast<uint32_t>(starts[i] / kBlock), length - 16);
    }
    std::memcpy(entries().at(first), data.data(), data.size());

    // Folder data shares the partition of the entry, so the plan's kind works unchanged, short
    // descriptors included.
    const int kind = plan_.descriptor_kind;
    std::vector<uint8_t> ads;
    if (node.hole_bytes) put_ad(ads, kind, kNotRecorded | static_cast<uint32_t>(node.hole_bytes), 0, entries().ref);
    put_ad(ads, kind, static_cast<uint32_t>(data.size()), first, entries().ref);
    uint64_t length = static_cast<uint64_t>(node.hole_bytes + static_cast<int64_t>(data.size()) + node.length_change);
    write_entry(entries(), entry.block, node.file_type ? node.file_type : 4, kind, length,
                static_cast<uint64_t>(blocks), ads, node.mtime, unique, links);
    for (size_t i = 0; i < node.children.size(); ++i)
        build_node(node.children[i], path + (path == "/" ? "" : "/") + node.children[i].name, children[i].entry, entry,
                   children[i].unique);
}

void Builder::build_node(const UdfFilePlan& node, const std::string& path, Place entry, Place parent, uint64_t unique) {
    entry_places_[path] = entry;
    if (node.folder)
        build_folder(node, path, entry, parent, unique);
    else
        build_file(node, path, entry, unique);
}

// Valid only once build() has set partition_start_ and filled metadata_blocks_. A metadata block
// first goes through that table to its physical block, and at() throws for a number beyond it.
int64_t Builder::sector_of(Place p) const {
    int64_t block = p.ref == 1 && meta_ ? metadata_blocks_.at(p.block) : p.block;
    return partition_start_ + block;
}

UdfImage Builder::build() {
    UdfImage out;
    const uint16_t rev = plan_.revision;
    const uint16_t fsd_ref = entries().ref;
    uint32_t metadata_entry = 0, mirror_entry = 0;
    // Taken first, so these two entries sit at physical blocks 0 and 1. They are written later,
    // when the size of the metadata is known.
    if (meta_) {
        metadata_entry = physical_.alloc(1);
        mirror_entry = physical_.alloc(1);
    }
    // The file set descriptor and the descriptor that ends its sequence.
    const uint32_t fsd_block = entries().alloc(2);
    const Place root{entries().ref, entries().alloc(1)};
    UdfFilePlan root_plan = plan_.root;
    root_plan.folder = true;
    build_node(root_plan, "/", root, root, 0);

    {
        // Fetched after the tree is built, as the allocations for it may have moved the buffer.
        uint8_t* d = entries().at(fsd_block);
        put_stamp(d + 16, plan_.time);
        put16(d + 28, 3);
        put16(d + 30, 3);
        put32(d + 32, 1);
        put32(d + 36, 1);
        put_character_set(d + 48);
        put_dstring(d + 112, 128, plan_.logical_volume_id);
        put_character_set(d + 240);
        put_dstring(d + 304, 32, "QVX file set");
        put32(d + 400, kBlock);
        put32(d + 404, root.block);
        put16(d + 408, root.ref);
        put_regid(d + 416, "*OSTA UDF Compliant", rev);
        seal(d, 256, version_, fsd_block, 512 - 16);
        seal(entries().at(fsd_block + 1), 8, version_, fsd_block + 1, 512 - 16);
    }

    std::vector<uint8_t> metadata_ads;
    if (meta_) {
        // The metadata partition's blocks go after the file data, in one run or two.
        int64_t total = metadata_.next;
        // With 10 blocks, a split at 4 and a hole of 2, blocks 0 to 3 go to run_a, 4 and 5 keep
        // -1, and 6 to 9 go to run_b, which begins 7 blocks after run_a because of the 3 blocks
        // between them.
        int64_t split = plan_.metadata_split_at >= 0 ? std::min(plan_.metadata_split_at, total) : total;
        int64_t second_first = split + (plan_.metadata_split_at >= 0 ? plan_.metadata_hole_blocks : 0);
        metadata_blocks_.assign(static_cast<size_t>(total), -1);
        uint32_t run_a = physical_.alloc(split);
        for (int64_t b = 0; b < split; ++b) metadata_blocks_[static_cast<size_t>(b)] = run_a + b;
        put_ad(metadata_ads, 0, static_cast<uint32_t>(split * kBlock), run_a, 0);
        if (second_first < total || plan_.metadata_split_at >= 0) {
            physical_.alloc(3);  // keeps the runs apart
            if (plan_.metadata_hole_blocks)
                put_ad(metadata_ads, 0,
                       kAllocatedNotRecorded | static_cast<uint32_t>(plan_.metadata_hole_blocks * kBlock), 0, 0);
            uint32_t run_b = physical_.alloc(std::max<int64_t>(total - second_first, 0));
            for (int64_t b = second_first; b < total; ++b)
                metadata_blocks_[static_cast<size_t>(b)] = run_b + (b - second_first);
            if (total > second_first)
                put_ad(metadata_ads, 0, static_cast<uint32_t>((total - second_first) * kBlock), run_b, 0);
        }
        // The copy has to wait until the metadata area is complete. Tags keep their numbers, as
        // these count within the metadata partition and not the physical one.
        for (int64_t b = 0; b < total; ++b) {
            if (metadata_blocks_[static_cast<size_t>(b)] >= 0)
                std::memcpy(physical_.at(static_cast<uint32_t>(metadata_blocks_[static_cast<size_t>(b)])),
                            metadata_.at(static_cast<uint32_t>(b)), kBlock);
        }
        bool saved_efe = efe_;
        efe_ = true;  // the metadata files are always extended entries
        // Both files share one descriptor list, so the mirror leads to the same blocks as the main
        // file and not to a second copy.
        write_entry(physical_, metadata_entry, 250, 0, static_cast<uint64_t>(total * kBlock),
                    static_cast<uint64_t>(total), metadata_ads, plan_.time, 0, 1);
        write_entry(physical_, mirror_entry, 251, 0, static_cast<uint64_t>(total * kBlock),
                    static_cast<uint64_t>(total), metadata_ads, plan_.time, 0, 1);
        efe_ = saved_efe;
    }

    // Sector layout.
    const int64_t main_vds = plan_.compact ? 1 : 32;
    const int64_t reserve_vds = plan_.compact ? 1 : 48;
    const int64_t integrity = plan_.compact ? 7 : 64;
    partition_start_ = plan_.compact ? 9 : 257;
    const int64_t partition_length = physical_.next;
    // The extra sector is for the closing anchor: a full image with 20 partition blocks has 278
    // sectors, the last one being 277.
    const int64_t sectors = partition_start_ + partition_length + 1;
    out.bytes.assign(static_cast<size_t>(sectors) * kBlock, 0);
    auto sector = [&](int64_t s) { return out.bytes.data() + s * kBlock; };

    if (!plan_.compact) {
        const char* ids[] = {"BEA01", plan_.revision >= 0x0200 ? "NSR03" : "NSR02", "TEA01"};
        for (int i = 0; i < 3; ++i) {
            uint8_t* d = sector(16 + i);
            std::memcpy(d + 1, ids[i], 5);
            d[6] = 1;
        }
    }

    const uint16_t map_count = meta_ ? 2 : 1;
    // Writes six descriptors from sector first on. Tags hold their own sector number, so the
    // reserve sequence is sealed anew and cannot be a byte copy of the main one.
    auto write_sequence = [&](int64_t first) {
        uint8_t* d = sector(first);  // Primary Volume Descriptor
        put32(d + 16, 0);
        put_dstring(d + 24, 32, plan_.volume_id);
        put16(d + 56, 1);
        put16(d + 58, 1);
        put16(d + 60, 2);
        put16(d + 62, 2);
        put32(d + 64, 1);
        put32(d + 68, 1);
        put_dstring(d + 72, 128, "0123456789ABCDEFQVX");
        put_character_set(d + 200);
        put_character_set(d + 264);
        put_stamp(d + 376, plan_.time);
        put_regid(d + 388, "*QVX test builder", 0);
        seal(d, 1, version_, static_cast<uint32_t>(first), 512 - 16);

        d = sector(first + 1);  // Implementation Use Volume Descriptor
        put32(d + 16, 1);
        put_regid(d + 20, "*UDF LV Info", rev);
        put_character_set(d + 52);
        put_dstring(d + 116, 128, plan_.logical_volume_id);
        put_regid(d + 352, "*QVX test builder", 0);
        seal(d, 4, version_, static_cast<uint32_t>(first + 1), 512 - 16);

        d = sector(first + 2);  // Partition Descriptor
        put32(d + 16, 2);
        put16(d + 20, 1);
        put16(d + 22, 0);
        put_regid(d + 24, plan_.revision >= 0x0200 ? "+NSR03" : "+NSR02", 0);
        put32(d + 184, 1);  // read-only: no space bitmap
        put32(d + 188, static_cast<uint32_t>(partition_start_));
        put32(d + 192, static_cast<uint32_t>(partition_length));
        put_regid(d + 196, "*QVX test builder", 0);
        seal(d, 5, version_, static_cast<uint32_t>(first + 2), 512 - 16);

        d = sector(first + 3);  // Logical Volume Descriptor
        put32(d + 16, 3);
        put_character_set(d + 20);
        put_dstring(d + 84, 128, plan_.logical_volume_id);
        put32(d + 212, kBlock);
        put_regid(d + 216, "*OSTA UDF Compliant", rev);
        put32(d + 248, 2 * kBlock);
        put32(d + 252, fsd_block);
        put16(d + 256, fsd_ref);
        // One 6-byte map for the physical partition, plus 64 bytes for the metadata map. Their
        // order gives references 0 and 1, matching ref in the two areas.
        uint32_t table = meta_ ? 6 + 64 : 6;
        put32(d + 264, table);
        put32(d + 268, map_count);
        put_regid(d + 272, "*QVX test builder", 0);
        put32(d + 432, 2 * kBlock);
        put32(d + 436, static_cast<uint32_t>(integrity));
        uint8_t* map = d + 440;
        map[0] = 1;
        map[1] = 6;
        put16(map + 2, 1);
        put16(map + 4, 0);
        if (meta_) {
            map += 6;
            map[0] = 2;
            map[1] = 64;
            put_regid(map + 4, "*UDF Metadata Partition", rev);
            put16(map + 36, 1);
            put16(map + 38, 0);
            put32(map + 40, metadata_entry);
            put32(map + 44, mirror_entry);
            put32(map + 48, 0xFFFFFFFF);
            put32(map + 52, 32);
            put16(map + 56, 1);
        }
        // The CRC has to span the maps too: 440 + 70 - 16 = 494 bytes with both, 430 with one.
        seal(d, 6, version_, static_cast<uint32_t>(first + 3), 440 + table - 16);

        d = sector(first + 4);  // Unallocated Space Descriptor
        put32(d + 16, 4);
        seal(d, 7, version_, static_cast<uint32_t>(first + 4), 8);

        seal(sector(first + 5), 8, version_, static_cast<uint32_t>(first + 5), 512 - 16);
    };
    write_sequence(main_vds);
    // In the compact form both sequences are the same sectors, already written.
    if (reserve_vds != main_vds) write_sequence(reserve_vds);

    {
        uint8_t* d = sector(integrity);  // Logical Volume Integrity Descriptor
        put_stamp(d + 16, plan_.time);
        put32(d + 28, 1);
        put64(d + 40, next_unique_);
        put32(d + 72, map_count);
        put32(d + 76, 46);
        size_t at = 80;
        // Two tables follow, free space and then size, with one entry per map. They end at 88 or
        // 96, where the 46 bytes of implementation use begin.
        for (int i = 0; i < map_count; ++i, at += 4) put32(d + at, 0);
        for (int i = 0; i < map_count; ++i, at += 4)
            put32(d + at, i == 0 ? static_cast<uint32_t>(partition_length) : static_cast<uint32_t>(metadata_.next));
        put_regid(d + at, "*QVX test builder", 0);
        put32(d + at + 32, files_);
        put32(d + at + 36, folders_);
        put16(d + at + 40, rev);
        put16(d + at + 42, rev);
        put16(d + at + 44, rev);
        seal(d, 9, version_, static_cast<uint32_t>(integrity), at + 46 - 16);
        seal(sector(integrity + 1), 8, version_, static_cast<uint32_t>(integrity + 1), 512 - 16);
    }

    // By now the physical area also contains any metadata blocks and their two entries, so one
    // copy fills the partition.
    std::memcpy(sector(partition_start_), physical_.bytes.data(), physical_.bytes.size());

    out.anchors = plan_.compact ? std::vector<int64_t>{sectors - 1} : std::vector<int64_t>{256, sectors - 1};
    for (int64_t a : out.anchors) {
        uint8_t* d = sector(a);
        put32(d + 16, 16 * kBlock);
        put32(d + 20, static_cast<uint32_t>(main_vds));
        put32(d + 24, 16 * kBlock);
        put32(d + 28, static_cast<uint32_t>(reserve_vds));
        seal(d, 2, version_, static_cast<uint32_t>(a), 512 - 16);
    }

    out.main_sequence = main_vds;
    out.reserve_sequence = reserve_vds;
    out.partition_start = partition_start_;
    if (meta_) out.metadata_file_sector = partition_start_ + metadata_entry;
    for (const auto& [path, place] : entry_places_) out.entry_sectors[path] = sector_of(place);
    for (const auto& [path, places] : continuation_places_)
        for (Place p : places) out.continuation_sectors[path].push_back(sector_of(p));
    return out;
}

}  // namespace

UdfImage build_udf(const UdfImagePlan& plan) { return Builder(plan).build(); }

UdfFilePlan udf_file(const std::string& name, size_t size, uint32_t seed) {
    UdfFilePlan f;
    f.name = name;
    f.data = pattern_bytes(size, seed);
    return f;
}

UdfFilePlan udf_folder(const std::string& name, std::vector<UdfFilePlan> children) {
    UdfFilePlan f;
    f.name = name;
    f.folder = true;
    f.children = std::move(children);
    return f;
}

// Call it after changing a descriptor in a finished image; at is the byte offset of its tag. Id,
// version, location and CRC length are taken from the tag as it stands, so edits to those are kept
// while the CRC and checksum are made to match.
void udf_seal_tag(std::vector<uint8_t>& image, size_t at) {
    uint8_t* d = image.data() + at;
    size_t crc_length = static_cast<size_t>(d[10] | d[11] << 8);
    seal(d, static_cast<uint16_t>(d[0] | d[1] << 8), static_cast<uint16_t>(d[2] | d[3] << 8),
         static_cast<uint32_t>(d[12] | d[13] << 8 | d[14] << 16 | static_cast<uint32_t>(d[15]) << 24), crc_length);
}

// Leaves the tag alone, so the checksums stay stale until udf_seal_tag runs.
void udf_put16(std::vector<uint8_t>& image, size_t at, uint16_t value) { put16(image.data() + at, value); }

void udf_put32(std::vector<uint8_t>& image, size_t at, uint32_t value) { put32(image.data() + at, value); }

}  // namespace qvx::test
