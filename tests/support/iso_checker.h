// A structural checker for the ISO 9660 and Joliet images we write. Peer
// tools read past many faults (a wrong M table, a record crossing a sector,
// both-endian copies that disagree), so this reads every field and reports
// each broken invariant in words.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace qvx::test {

// One file or folder found by walking a tree's directories.
struct IsoEntry {
    std::string path;        // "/" separated; Joliet names as UTF-8
    std::string identifier;  // the record's identifier bytes
    bool is_folder = false;
    bool hidden = false;
    uint64_t size = 0;       // all pieces together
    std::vector<std::pair<uint32_t, uint32_t>> pieces;  // (LBA, length) per record
    std::vector<uint8_t> flags;                         // per record
    uint8_t date[7] = {};                               // of the first record
};

struct IsoPathRecord {
    std::string identifier;
    uint32_t lba = 0;
    uint16_t parent = 0;
};

struct IsoTree {
    bool present = false;
    uint32_t path_table_size = 0;
    uint32_t path_l_lba = 0;
    uint32_t path_m_lba = 0;
    uint32_t root_lba = 0;
    uint32_t root_size = 0;
    std::vector<IsoPathRecord> path_table;  // as the L table gives it
    std::vector<IsoEntry> entries;          // folders breadth first, each one's children in record order
};

struct IsoReport {
    std::vector<std::string> problems;  // empty for a sound image
    uint64_t file_size = 0;
    uint32_t volume_space_size = 0;
    std::string volume_identifier;         // the PVD's, spaces kept
    std::u16string joliet_volume_identifier;  // the SVD's, UCS-2 spaces kept
    std::string creation_date;             // the PVD's 17 bytes
    IsoTree iso;
    IsoTree joliet;
};

IsoReport check_iso_image(const std::filesystem::path& image);
// The problems one per line, for a failure message.
std::string problems_text(const IsoReport& report);
// The entry at `path` in a tree, or null.
const IsoEntry* find_entry(const IsoTree& tree, const std::string& path);

}  // namespace qvx::test
