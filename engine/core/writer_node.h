// One file or folder as the image writer lays it out: its identifiers in
// each file system, its children in each order, and the places the layout
// gives it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvx {

struct WriterNode {
    int32_t project_id = 0;  // 1 for the root
    int32_t parent = -1;     // index in the writer's table; -1 for the root
    bool is_folder = false;
    bool hidden = false;
    int64_t size = 0;   // bytes; 0 for folders
    int64_t mtime = 0;  // FILETIME (UTC)
    std::vector<int32_t> children;         // listing order (UDF keeps it)
    std::vector<int32_t> iso_children;     // by ISO identifier
    std::vector<int32_t> joliet_children;  // by Joliet identifier
    std::string iso_ident;                 // folders bare, files with ";1"
    std::u16string joliet_ident;
    std::u16string udf_ident;
    // Set by the layout.
    int64_t data_lba = 0;
    int64_t iso_lba = 0;
    int64_t iso_size = 0;
    int32_t iso_number = 0;
    int64_t joliet_lba = 0;
    int64_t joliet_size = 0;
    int32_t joliet_number = 0;
    int32_t udf_fe_block = 0;
    int32_t udf_dir_block = 0;
    int32_t udf_dir_size = 0;
    int64_t unique_id = 0;
};

}  // namespace qvx
