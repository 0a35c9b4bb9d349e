// A small UDF image builder for the shapes the peer tools do not make:
// metadata partitions, embedded and sparse files, continuation chains, and
// images the tests then damage on purpose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qvx::test {

struct UdfStamp {
    int year = 2024, month = 5, day = 6, hour = 7, minute = 8, second = 9;
    int zone_minutes = 0;  // -2047 writes "no time zone"
};

struct UdfFilePlan {
    enum class Layout { Recorded, Embedded, Sparse };

    std::string name;  // UTF-8; names with units above U+00FF are written as 16-bit CS0
    bool folder = false;
    bool hidden = false;
    std::vector<uint8_t> data;
    std::vector<UdfFilePlan> children;
    Layout layout = Layout::Recorded;
    // Whole blocks of unrecorded bytes: in the middle of a sparse file, or
    // ahead of a folder's identifiers.
    int64_t hole_bytes = 0;
    // A file's data one block per descriptor, carried on through this many
    // continuation extents.
    int continuations = 0;
    bool looping_continuation = false;  // the last continuation extent continues to itself
    int64_t length_change = 0;          // added to the recorded information length
    uint8_t file_type = 0;              // 0: 4 for folders, 5 for files
    bool directory_bit = true;          // a folder's identifier marks it as a directory
    UdfStamp mtime;
};

struct UdfImagePlan {
    uint16_t revision = 0x0102;
    bool extended_entries = false;
    bool metadata_partition = false;
    // The metadata file's second run starts at this metadata block and is
    // placed apart from the first; -1 keeps one run.
    int64_t metadata_split_at = -1;
    int64_t metadata_hole_blocks = 0;  // unrecorded metadata blocks between the two runs
    int descriptor_kind = 0;           // 0 short, 1 long, 2 extended
    // No recognition sequence, no reserve sequence, one anchor at the last
    // sector: the smallest image (fuzz seeds).
    bool compact = false;
    std::string logical_volume_id = "QVX_UDF";
    std::string volume_id = "QVX_UDF";
    UdfStamp time;
    UdfFilePlan root;
};

struct UdfImage {
    std::vector<uint8_t> bytes;
    std::map<std::string, int64_t> entry_sectors;  // "/", "/a", "/a/b.txt"
    std::map<std::string, std::vector<int64_t>> continuation_sectors;
    std::vector<int64_t> anchors;
    int64_t main_sequence = 0;     // first sector of the main volume descriptor sequence
    int64_t reserve_sequence = 0;  // and of the reserve one
    int64_t partition_start = 0;
    int64_t metadata_file_sector = -1;
};

UdfImage build_udf(const UdfImagePlan& plan);

// A file of pattern_bytes(size, seed), and a folder.
UdfFilePlan udf_file(const std::string& name, size_t size, uint32_t seed = 1);
UdfFilePlan udf_folder(const std::string& name, std::vector<UdfFilePlan> children);

// Seals the descriptor tag at byte offset `at` again after a patch: its
// checksum and CRC over the length the tag records.
void udf_seal_tag(std::vector<uint8_t>& image, size_t at);
void udf_put16(std::vector<uint8_t>& image, size_t at, uint16_t value);
void udf_put32(std::vector<uint8_t>& image, size_t at, uint32_t value);

}  // namespace qvx::test
