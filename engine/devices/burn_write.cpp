// The two transfers of a burn: the image into the drive from a ring read
// ahead, and the disc read back beside the image read again.
#include "burn_image.h"

#include "../core/error.h"
#include "../core/format.h"
#include "../core/io_buffer.h"
#include "../core/log.h"

#include <cstring>

namespace qvx {

namespace {

// The image is read again for verification while the disc is read, 4 MiB
// ahead at most.
constexpr size_t kVerifyRingPieces = 64;
constexpr int kVerifyReadyMinutes = 60;

uint32_t sectors_of(size_t bytes) { return static_cast<uint32_t>(bytes / kSectorBytes); }

// A drive that knows no forced unit access refuses the bit as a field it
// does not take.
bool fua_refused(const SenseData& s) { return !s.deferred && s.key == 0x5 && (s.asc == 0x24 || s.asc == 0x20); }

}  // namespace

void write_burn_pieces(OpticalDevice& drive, uint32_t start, const BurnSource& source, Progress& progress,
                       bool& cancel_held) {
    const int64_t total = source.sectors * kSectorBytes;
    ReadAheadRing ring(total, kBurnPieceBytes, kBurnRingPieces, source.read);
    for (;;) {
        const ReadAheadRing::Piece piece = ring.next();
        if (!piece.bytes) return;
        const uint32_t lba = start + sectors_of(static_cast<size_t>(piece.offset));
        drive.write_sectors(lba, static_cast<uint16_t>(sectors_of(piece.length)), piece.bytes);
        ring.release();
        const auto length = static_cast<int64_t>(piece.length);
        // After the last WRITE the track is open until it is closed.
        if (piece.offset + length >= total)
            hold_cancel(cancel_held, [&] { progress.advance(length); });
        else
            progress.advance(length);
    }
}

void verify_burn_pieces(OpticalDevice& drive, uint32_t start, const BurnSource& source, Progress& progress) {
    progress.set_done(0);
    progress.status(localized(u"Verifying the written data...", u"Đang kiểm tra dữ liệu đã ghi..."));
    drive.wait_ready(nullptr, kVerifyReadyMinutes);
    const int64_t total = source.sectors * kSectorBytes;
    ReadAheadRing ring(total, kBurnPieceBytes, kVerifyRingPieces, source.read);
    IoBuffer disc(kBurnPieceBytes);
    bool fua = true;
    for (int64_t offset = 0; offset < total;) {
        const auto length = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(kBurnPieceBytes), total - offset));
        const uint32_t lba = start + sectors_of(static_cast<size_t>(offset));
        const auto count = static_cast<uint16_t>(sectors_of(length));
        if (offset == 0) {
            SenseData failure;
            try {
                drive.read_sectors(lba, count, disc.data(), true, &failure);
            } catch (const Error&) {
                if (!fua_refused(failure)) throw;
                fua = false;
                drive.read_sectors(lba, count, disc.data());
            }
        } else {
            drive.read_sectors(lba, count, disc.data(), fua);
        }
        const ReadAheadRing::Piece image = ring.next();
        const bool same = image.length == length && std::memcmp(image.bytes, disc.data(), length) == 0;
        ring.release();
        if (!same) {
            throw_error(ErrorCode::IoError,
                        format_text(localized(u"Verification failed: data differs at sector %lld.",
                                              u"Kiểm tra thất bại: dữ liệu khác nhau tại sector %lld."),
                                    static_cast<long long>(offset / kSectorBytes)));
        }
        offset += static_cast<int64_t>(length);
        progress.advance(static_cast<int64_t>(length));
    }
    log_line(localized(u"Verification passed.", u"Kiểm tra thành công."));
}

}  // namespace qvx
