// Walks the UDF tree of an image we wrote and checks every descriptor tag
// on the way: identifier, checksum, CRC and above all the tag location,
// which no peer tool checks. The File Identifier Descriptors of a folder
// may run across block boundaries, so the walk reads a folder's directory
// data whole before it parses it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qvx::test {

struct UdfWalkEntry {
    std::string path;  // "/" separated, UTF-8
    bool is_folder = false;
    bool hidden = false;
    uint64_t size = 0;
    uint32_t entry_block = 0;  // partition block of its File Entry
    uint64_t unique_id = 0;
    uint16_t link_count = 0;
    std::vector<std::pair<uint32_t, uint32_t>> pieces;  // (block, length) per allocation descriptor
};

struct UdfWalk {
    std::vector<std::string> problems;  // empty for a sound volume
    uint32_t partition_start = 0;
    uint32_t partition_length = 0;
    uint32_t root_block = 0;
    std::vector<UdfWalkEntry> entries;  // depth first, each folder's children in identifier order
    int64_t descriptors_checked = 0;
};

UdfWalk walk_udf_tags(const std::filesystem::path& image);
std::string problems_text(const UdfWalk& walk);

}  // namespace qvx::test
