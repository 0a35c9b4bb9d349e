#include "read_disc.h"

#include "burn_session.h"
#include "media_info.h"
#include "optical_device.h"

#include "../core/byte_order.h"
#include "../core/disk_file.h"
#include "../core/error.h"
#include "../core/format.h"
#include "../core/image_output.h"
#include "../core/io_buffer.h"
#include "../core/log.h"

#include <algorithm>

namespace qvx {

namespace {

constexpr uint32_t kPieceSectors = 32;
// Sectors after the data of a track written at once that may not read.
constexpr int64_t kRunOutSectors = 2;

// The drive refused the sector itself. A transport failure, a short
// transfer, a drive that is not ready and a changed disc say nothing about
// the sector and are failures.
bool refused_sector(const SenseData& s) {
    return s.key != 0 && s.key != kTransportFailure && s.key != 0x2 && s.key != 0x6;
}

int64_t read_sector_count(OpticalDevice& drive) {
    const std::u16string what = localized(u"Cannot read the disc capacity.", u"Không đọc được dung lượng đĩa.");
    const MmcCommand command = mmc::read_capacity();
    uint8_t reply[mmc::kCapacityBytes];
    drive.checked_command(command, reply, what);
    // All ones is how a drive says it does not know.
    if (drive.last_residual() != 0 || load_be32(reply) == 0xFFFFFFFF) throw_error(ErrorCode::IoError, what);
    return int64_t{load_be32(reply)} + 1;
}

// The last pieces, one sector at a time.
void copy_last_sectors(OpticalDevice& drive, int64_t from, int64_t n, unsigned char* buffer, DiskFile& out,
                       Progress& progress) {
    for (int64_t lba = from; lba < n; ++lba) {
        SenseData failure;
        try {
            drive.read_sectors(static_cast<uint32_t>(lba), 1, buffer, false, &failure);
        } catch (const Error&) {
            if (lba < n - kRunOutSectors || !refused_sector(failure)) throw;
            log_line(localized(u"Stopped at the run-out sectors at the end of the track.",
                               u"Dừng ở các sector run-out cuối track."));
            return;
        }
        out.write(buffer, kSectorBytes);
        progress.advance(kSectorBytes);
    }
}

void copy_sectors(OpticalDevice& drive, int64_t n, DiskFile& out, Progress& progress) {
    IoBuffer buffer(size_t{kPieceSectors} * kSectorBytes);
    for (int64_t s = 0; s < n;) {
        const auto k = static_cast<uint16_t>(std::min<int64_t>(kPieceSectors, n - s));
        try {
            drive.read_sectors(static_cast<uint32_t>(s), k, buffer.data());
        } catch (const Error&) {
            // A failure in the last pieces may be the run-out.
            if (n - s > k + kRunOutSectors) throw;
            copy_last_sectors(drive, s, n, buffer.data(), out, progress);
            return;
        }
        out.write(buffer.data(), size_t{k} * kSectorBytes);
        s += k;
        progress.advance(int64_t{k} * kSectorBytes);
    }
}

}  // namespace

void read_disc_to_image(const std::u16string& device, const std::u16string& image_path, Progress& progress) {
    OpticalDevice drive(device, true);
    const MediaInfo m = read_media_info(drive);
    if (!m.has_media) throw_error(ErrorCode::NotFound, localized(u"No disc in the drive.", u"Không có đĩa trong ổ."));
    if (m.blank)
        throw_error(ErrorCode::InvalidArgument, localized(u"The disc is blank.", u"Đĩa trắng (chưa có dữ liệu)."));
    const int64_t n = read_sector_count(drive);
    progress.total = n * kSectorBytes;
    progress.status(format_text(localized(u"Reading disc %s to image...", u"Đang đọc đĩa %s ra tệp ảnh..."), device));
    write_new_image(image_path, [&](DiskFile& out) {
        copy_sectors(drive, n, out, progress);
        out.flush();
        out.close_checked();
    });
    progress.report(true);
}

}  // namespace qvx
