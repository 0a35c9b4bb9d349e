// An opened disc image of any supported container, read as 2048-byte
// logical sectors whatever its raw sector size on disk.
#pragma once

#include "disk_file.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace qvx {

struct ImageSource {
    DiskFile file;                 // the data file, opened for reading
    std::u16string data_path;      // absolute path of the file holding the sectors
    std::u16string image_path;     // absolute path of the file that was opened
    std::u16string format;         // shown to the user: "ISO", "BIN/CUE (2352)", ...
    int64_t start_offset = 0;      // byte offset of logical sector 0 in the data file
    uint32_t raw_sector_size = 2048;
    uint32_t user_data_offset = 0;
    int64_t sector_count = 0;      // whole raw sectors from start_offset to the end
    int64_t file_size = 0;

    // Throws Error; nothing is left open when it does.
    static std::unique_ptr<ImageSource> open(const std::u16string& path);

    // Bytes of the 2048-byte user data; past the end of the data file they
    // read as zeros.
    void read_at(int64_t offset, void* buffer, size_t count);
};

}  // namespace qvx
