// Where a FAT32 volume is written: whole sectors at byte offsets that are
// multiples of the sector size, from page-aligned buffers, so that a disk
// opened for unbuffered writes takes them as they come, as a file does.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qvx {

class DiskFile;
class DiskHandle;

struct Fat32Sink {
    void* context = nullptr;
    // Where the volume starts on what the sink writes to; the writers add
    // it to their offsets within the volume.
    int64_t origin = 0;
    // Writes exactly count bytes at the offset or throws an Error made of
    // failure_text, "\r\n" and the system's message.
    void (*write)(void* context, int64_t offset, const unsigned char* data, size_t count,
                  const char16_t* failure_text) = nullptr;
};

// Writes into the file at the given offsets, the volume starting at origin.
Fat32Sink disk_file_sink(DiskFile& file, int64_t origin = 0);
// Writes through the disk-I/O seam onto a disk the caller holds, the volume
// starting at origin (its partition's offset).
Fat32Sink disk_handle_sink(DiskHandle& disk, int64_t origin);

}  // namespace qvx
