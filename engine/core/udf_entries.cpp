// UDF file entries and allocation descriptors, and the mapping of partition
// blocks to image sectors.
#include "udf_reader.h"

#include "error.h"
#include "log.h"

#include <algorithm>

namespace qvx {

namespace {

// A chain may go through 32 continuation sectors; following a 33rd makes the whole list fail.
constexpr int kMaxContinuationDepth = 32;
// The first 24 bytes of a continuation sector are its header, which leaves 2024 for descriptors.
constexpr size_t kMaxContinuationBytes = kUdfSectorSize - 24;

// Byte offsets at which the two kinds of file entry differ. The extended attributes start at
// first_byte and the allocation descriptors follow them.
struct EntryLayout {
    size_t extended_attributes_length;
    size_t descriptors_length;
    size_t first_byte;
    size_t modification_time;
};

constexpr EntryLayout kFileEntry{168, 172, 176, 84};
constexpr EntryLayout kExtendedFileEntry{208, 212, 216, 92};

}  // namespace

// Charges work to a budget shared by the whole volume. With 1 unit left, spend(1) still succeeds
// and the next call fails. From then on out_of_work makes each call fail at once, so the message
// is logged once per opening.
bool UdfReader::spend(int64_t units) {
    if (out_of_work) return false;
    work_left -= units;
    if (work_left >= 0) return true;
    out_of_work = true;
    log_line(
        localized(u"UDF: the volume asks for far more reading than its size can hold; the rest of its tree is "
                  u"left out.",
                  u"UDF: ổ đĩa đòi đọc nhiều hơn hẳn mức kích thước của nó cho phép; phần còn lại của cây "
                  u"thư mục bị bỏ qua."));
    return false;
}

// Finds the sector of a block and how many blocks from there on lie in consecutive sectors, so
// that a caller can take a long extent in few steps. References to the metadata partition go
// through metadata_map; others are counted from partition_start.
bool UdfReader::map_blocks(uint16_t partition_ref, uint64_t block, int64_t& sector, int64_t& run_blocks) const {
    int64_t sectors = source->sector_count;
    if (metadata_ref >= 0 && partition_ref == metadata_ref) {
        // Finds the first run that starts after the block; the run before it is the only
        // candidate. This needs metadata_map sorted by first_block. With runs of 10 blocks at 0
        // and at 32, block 12 picks the first run, but 12 >= 10 puts it in the gap and the mapping
        // fails.
        auto after = std::upper_bound(
            metadata_map.begin(), metadata_map.end(), block,
            [](uint64_t b, const MetadataRun& run) { return b < static_cast<uint64_t>(run.first_block); });
        if (after == metadata_map.begin()) return false;
        const MetadataRun& run = *(after - 1);
        int64_t into = static_cast<int64_t>(block - static_cast<uint64_t>(run.first_block));
        if (into >= run.block_count) return false;
        sector = run.first_sector + into;
        if (sector < 0 || sector >= sectors) return false;
        run_blocks = std::min(run.block_count - into, sectors - sector);
        return true;
    }
    sector = int64_t{partition_start} + static_cast<int64_t>(block);
    if (sector >= sectors) return false;
    run_blocks = sectors - sector;
    return true;
}

bool UdfReader::map_block(uint16_t partition_ref, uint64_t block, int64_t& sector) const {
    int64_t run_blocks = 0;
    return map_blocks(partition_ref, block, sector, run_blocks);
}

void UdfReader::read_sector(int64_t sector, uint8_t* buffer) {
    source->read_at(sector * kUdfSectorSize, buffer, kUdfSectorSize);
}

// Decodes a file entry already in memory into extents of image bytes. `sector` must be where the
// entry was read from, since embedded data is addressed relative to it. On false the extents may
// be partly filled, while the length, type and time are left untouched.
bool UdfReader::read_file_entry(const uint8_t* entry, uint16_t partition_ref, int64_t sector,
                                std::vector<Extent>& extents, int64_t& information_length, uint8_t& file_type,
                                int64_t* mtime) {
    uint16_t tag = udf_u16(entry);
    const EntryLayout* layout = nullptr;
    if (tag == kUdfTagFileEntry)
        layout = &kFileEntry;
    else if (tag == kUdfTagExtendedFileEntry)
        layout = &kExtendedFileEntry;
    else
        return false;

    uint64_t length = udf_u64(entry + 56);
    // A length with the top bit set would turn negative in the signed result.
    if (length >> 63) return false;
    int kind = entry[34] & 7;
    // The sums are made in 64 bits, so two huge 32-bit lengths cannot wrap round and pass the
    // check against the sector size.
    uint64_t first = layout->first_byte + uint64_t{udf_u32(entry + layout->extended_attributes_length)};
    uint64_t count = udf_u32(entry + layout->descriptors_length);
    if (first + count > static_cast<uint64_t>(kUdfSectorSize)) return false;

    extents.clear();
    if (kind == 3) {
        // The data sits in the entry itself, where the descriptors would be.
        int64_t embedded = static_cast<int64_t>(std::min<uint64_t>(count, length));
        // For a plain file entry in sector 300 without extended attributes the data starts at 300
        // * 2048 + 176 = 614576.
        extents.push_back({sector * kUdfSectorSize + static_cast<int64_t>(first), embedded});
    } else if (kind > 3) {
        return false;  // reserved kinds
    } else if (!read_allocation_descriptors(entry + first, count, kind, partition_ref, extents, 0)) {
        return false;
    }
    file_type = entry[27];
    information_length = static_cast<int64_t>(length);
    if (mtime) *mtime = udf_timestamp_to_filetime(entry + layout->modification_time);
    return true;
}

namespace {

// Appends a recorded run, joining it to the previous one when it goes on
// where that one stopped at a whole sector. False when out of work.
bool add_recorded(UdfReader& reader, std::vector<Extent>& extents, int64_t offset, int64_t length) {
    if (!extents.empty()) {
        Extent& last = extents.back();
        // An offset of -1 marks zeros and must not be joined. {4096, 2048} followed by offset 6144
        // becomes one longer extent, which costs no work.
        if (last.offset >= 0 && last.offset + last.length == offset && last.length % kUdfSectorSize == 0) {
            last.length += length;
            return true;
        }
    }
    if (!reader.spend(1)) return false;
    extents.push_back({offset, length});
    return true;
}

}  // namespace

// Turns a list of allocation descriptors into extents, appended in file order. A zero length or
// the end of the bytes ends the list normally; false means that it is malformed, cannot be mapped
// or has used up the work budget, and then the extents are incomplete.
bool UdfReader::read_allocation_descriptors(const uint8_t* bytes, size_t length, int kind, uint16_t partition_ref,
                                            std::vector<Extent>& extents, int depth) {
    if (kind < 0 || kind > 2) return false;
    const size_t size = kind == 0 ? 8 : kind == 1 ? 16 : 20;
    // A continuation is the last descriptor of its list, so a chain is read
    // as one line of sectors, each at most once.
    std::vector<uint8_t> continuation;
    std::set<int64_t> continuations;
    for (;;) {
        if (depth > kMaxContinuationDepth) return false;
        bool continued = false;
        for (size_t at = 0; at + size <= length && !continued; at += size) {
            if (!spend(1)) return false;
            const uint8_t* d = bytes + at;
            uint32_t word = udf_u32(d);
            // The low 30 bits are the length in bytes and the top two the type: 0x40000800 is type
            // 1 with 2048 bytes.
            int64_t extent_length = word & 0x3FFFFFFF;
            uint32_t type = word >> 30;
            if (extent_length == 0) return true;
            // Block and reference are copied out here because reading a continuation may overwrite
            // the buffer `d` points into. The short form has no reference of its own and takes
            // that of the entry.
            uint32_t block = kind == 2 ? udf_u32(d + 12) : udf_u32(d + 4);
            uint16_t ref = kind == 0 ? partition_ref : kind == 1 ? udf_u16(d + 8) : udf_u16(d + 16);

            if (type == 3) {
                int64_t sector = 0;
                // A sector met twice means that the chain loops, and the list is refused.
                if (!map_block(ref, block, sector) || !continuations.insert(sector).second) return false;
                continuation.resize(kUdfSectorSize);
                read_sector(sector, continuation.data());
                if (udf_u16(continuation.data()) != kUdfTagAllocationExtent) return false;
                // From here the list goes on in the local buffer; `continued` ends the inner loop,
                // and the outer one starts again at its first descriptor.
                bytes = continuation.data() + 24;
                length = std::min<size_t>(udf_u32(continuation.data() + 20), kMaxContinuationBytes);
                ++depth;
                continued = true;
            } else if (type != 0) {
                if (!spend(1)) return false;
                extents.push_back({-1, extent_length});  // allocated or not, never written: zeros
            } else {
                int64_t remaining = extent_length;
                uint64_t next = block;
                bool first = true;
                while (remaining > 0) {
                    int64_t sector = 0, run_blocks = 0;
                    if (!map_blocks(ref, next, sector, run_blocks)) {
                        // An extent that starts outside the image fails the list; one that only
                        // runs past its end is kept as far as it goes, and fit_extents later cuts
                        // a file's size to match.
                        if (first) return false;
                        break;  // the rest lies outside the image
                    }
                    first = false;
                    // With 5000 bytes remaining and a run of 2 blocks, 3 blocks are wanted, 2 are
                    // taken for 4096 bytes, and the next round looks up the block after them for
                    // the last 904.
                    int64_t wanted = (remaining + kUdfSectorSize - 1) / kUdfSectorSize;
                    int64_t blocks = std::min(run_blocks, wanted);
                    int64_t run_bytes = std::min(blocks * kUdfSectorSize, remaining);
                    if (!add_recorded(*this, extents, sector * kUdfSectorSize, run_bytes)) return false;
                    remaining -= run_bytes;
                    next += static_cast<uint64_t>(blocks);
                }
            }
        }
        if (!continued) return true;
    }
}

}  // namespace qvx
