// Writes an image front to back in 2048-byte sectors, zeros in every gap,
// so that the output never needs a seek.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qvx {

class DiskFile;
struct Progress;

constexpr int64_t kSectorSize = 2048;

// The number of whole sectors `bytes` take.
constexpr int64_t sectors_for(int64_t bytes) { return (bytes + kSectorSize - 1) / kSectorSize; }

struct SectorWriter {
    DiskFile* file = nullptr;
    Progress* progress = nullptr;  // null: nothing is reported
    int64_t lba = 0;  // the next sector to be written

    // Zero sectors up to, not including, target; a target behind us is a
    // broken layout and fails with -1.
    void pad_to(int64_t target);
    // The bytes, then zeros to the end of their last sector.
    void append(const void* bytes, size_t length);
};

}  // namespace qvx
