/*
 * Erases a rewritable disc by the method its profile calls for: zeros written sector by sector
 * where the medium can be overwritten in place, the drive's own BLANK command otherwise. The drive
 * is locked and dismounted before the medium is read, and unsuitable discs are refused before
 * either method starts. Both methods move the caller's Progress, whose total begins at 1000 and is
 * replaced by a byte count when zeros are written.
 */
#include "erase_disc.h"

#include "burn_session.h"
#include "media_info.h"
#include "optical_device.h"

#include "../core/clock.h"
#include "../core/error.h"
#include "../core/io_buffer.h"

#include <algorithm>
#include <cstring>

namespace qvx {

namespace {

// Sectors a quick erase overwrites: the volume descriptors and the file
// system's structures at the start of the disc.
constexpr int64_t kQuickEraseSectors = 16384;
constexpr uint32_t kPieceSectors = 32;
constexpr int kBlankMinutes = 120;
// The drive takes a moment to begin a BLANK before it reports progress.
constexpr uint32_t kBlankStartMs = 1000;

// Quick mode takes the smaller of the two counts, so a disc shorter than the quick range is
// covered whole and never overrun.
void write_zeros(OpticalDevice& drive, const MediaInfo& m, bool full, Progress& progress) {
    const int64_t blocks = writable_blocks(m);
    const int64_t count = full ? blocks : std::min(blocks, kQuickEraseSectors);
    progress.total = count * kSectorBytes;
    IoBuffer zeros(size_t{kPieceSectors} * kSectorBytes);
    std::memset(zeros.data(), 0, zeros.size());
    for (int64_t lba = 0; lba < count;) {
        // The last piece is cut to what remains: 100 sectors go out as 32, 32, 32 and 4.
        const auto k = static_cast<uint16_t>(std::min<int64_t>(kPieceSectors, count - lba));
        drive.write_sectors(static_cast<uint32_t>(lba), k, zeros.data());
        lba += k;
        progress.advance(int64_t{k} * kSectorBytes);
    }
    // Sectors the drive has accepted may still sit in its cache, so the erase ends only after a
    // flush.
    drive.flush_cache(nullptr);
}

void blank(OpticalDevice& drive, bool full, Progress& progress) {
    // Blanking type 0 clears the whole disc, type 1 only the minimum that makes it read as empty.
    drive.checked_command(mmc::blank(full ? 0 : 1), nullptr,
                          localized(u"The drive rejected the erase command.", u"Ổ đĩa từ chối lệnh xoá."));
    sleep_ms(kBlankStartMs);
    const SenseData last = drive.wait_ready(&progress, kBlankMinutes);
    if (drive_failed(last)) fail_drive(drive, localized(u"Erasing the disc failed.", u"Xoá đĩa thất bại."), last);
    // Status 0 means an empty disc; a drive that reports no error but leaves the disc written
    // still fails here.
    if (read_disc_state(drive).status != 0) {
        throw_error(ErrorCode::IoError,
                    localized(u"The disc is not blank after erasing.", u"Đĩa vẫn chưa trắng sau khi xoá."));
    }
}

}  // namespace

void erase_disc(const std::u16string& device, bool full, Progress& progress) {
    OpticalDevice drive(device, true);
    drive.lock_and_dismount();
    const MediaInfo m = read_media_info(drive);
    if (!m.has_media) throw_error(ErrorCode::NotFound, localized(u"No disc in the drive.", u"Không có đĩa trong ổ."));
    if (!is_rewritable_profile(m.profile)) {
        throw_error(ErrorCode::NotSupported,
                    localized(u"Only rewritable discs (CD-RW, DVD±RW, BD-RE) can be erased.",
                              u"Chỉ xoá được đĩa ghi lại được (CD-RW, DVD±RW, BD-RE)."));
    }
    const bool zeros = is_overwritable_profile(m.profile);
    // A disc whose size is unknown is refused before anything is written.
    if (zeros) writable_blocks(m);
    progress.total = 1000;
    progress.status(full ? localized(u"Full erase (this can take a long time)...",
                                     u"Đang xoá toàn bộ đĩa (có thể mất nhiều thời gian)...")
                         : localized(u"Quick erase...", u"Đang xoá nhanh..."));
    if (zeros)
        write_zeros(drive, m, full, progress);
    else
        blank(drive, full, progress);
    // The drive's indication may stop short of 1000, so the bar is filled once the erase has
    // succeeded.
    progress.set_done(progress.total);
    progress.report(true);
}

}  // namespace qvx
