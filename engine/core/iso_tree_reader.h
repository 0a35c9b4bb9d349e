// Reading one ISO 9660 directory tree (primary or Joliet, with Rock Ridge
// names on the primary one) into FsNodes.
#pragma once

#include "fs_node.h"
#include "image_source.h"
#include "progress.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace qvx {

// One per tree read: IsoTreeReader reader{&source, &progress, joliet};
struct IsoTreeReader {
    IsoTreeReader(ImageSource* source_, Progress* progress_, bool joliet_)
        : source(source_), progress(progress_), joliet(joliet_) {}

    ImageSource* source = nullptr;
    Progress* progress = nullptr;
    bool joliet = false;      // identifiers are UCS-2 big-endian
    int64_t sector_count = 0;
    bool rock_ridge = false;  // Rock Ridge names are read
    bool nm_found = false;    // the name just read came from an NM entry
    size_t susp_skip = 0;
    std::set<int64_t> visited;  // sectors already read as directories
    // What one tree may cost, so that records pointing at each other's
    // sectors cannot make the work or the tree grow without end.
    int64_t directory_bytes_left = 0;
    int64_t nodes_left = 0;
    bool told_budget = false;
    bool told_directory_clip = false;
    bool told_extent_clip = false;
    // Records of one folder mostly share one date; the last one converted.
    uint8_t last_date[7] = {};
    int64_t last_mtime = 0;

    // Reads the tree whose root directory is at the LBA into tree.root.
    void read_root(FsTree& tree, int64_t root_lba, int64_t root_length);
    // Appends the folder's entries to its children, reading subfolders to
    // depth 64. Returns how many relocated folders (RE) it left out.
    int read_folder(FsNode& folder, int64_t lba, int64_t length, int depth);
    // The NM name of a record, empty when it has none; sets nm_found.
    std::u16string rock_ridge_name(const uint8_t* record, size_t record_length, size_t identifier_length);

private:
    struct Subfolder {
        size_t index;  // in the parent's children
        int64_t lba;
        int64_t length;
    };
    // Appends the records of one directory's bytes to the folder's children
    // and notes its subfolders; returns the relocated folders left out.
    int parse_records(FsNode& folder, const uint8_t* data, size_t end, size_t size,
                      std::vector<Subfolder>& subfolders);
    bool take_directory_bytes(int64_t bytes);
    bool take_node();
    std::u16string record_name(const uint8_t* identifier, size_t identifier_length,
                               const std::string* rock_ridge_bytes, bool is_folder);
    void add_extent(FsNode& file, int64_t lba, int64_t length);
    int64_t relocated_folder_length(int64_t lba);
    int64_t record_mtime(const uint8_t* date);
};

}  // namespace qvx
