/*
 * Keeps lba in step with the bytes written, so each call starts on a sector boundary and progress
 * counts padding too.
 */
#include "sector_writer.h"

#include "disk_file.h"
#include "error.h"
#include "progress.h"

namespace qvx {

void SectorWriter::pad_to(int64_t target) {
    if (target < lba) throw_error(ErrorCode::Failed, u"ISO writer: layout overlap (internal error).");
    if (target == lba) return;
    int64_t bytes = (target - lba) * kSectorSize;
    file->write_zeros(bytes);
    lba = target;
    if (progress) progress->advance(bytes);
}

void SectorWriter::append(const void* bytes, size_t length) {
    if (length == 0) return;
    int64_t count = static_cast<int64_t>(length);
    int64_t sectors = sectors_for(count);
    // For example, 5000 bytes take 3 sectors (6144 bytes), so 1144 zeros follow; an exact multiple
    // of 2048 gets none.
    int64_t padding = sectors * kSectorSize - count;
    file->write(bytes, length);
    if (padding > 0) file->write_zeros(padding);
    lba += sectors;
    if (progress) progress->advance(count + padding);
}

}  // namespace qvx
