// Waiting for a drive, and reading and writing its sectors with retries.
#include "optical_device.h"

#include "engine/core/clock.h"
#include "engine/core/error.h"
#include "engine/core/format.h"

namespace qvx {

namespace {

constexpr uint32_t kReadyPollMs = 500;
constexpr int kReadRetries = 50;
constexpr uint32_t kReadRetryMs = 200;
constexpr int kWriteBusyRetries = 2000;
constexpr uint32_t kWriteBusyRetryMs = 20;
constexpr int kWriteAttentionRetries = 3;

constexpr uint8_t kNotReady = 0x2;
constexpr uint8_t kUnitAttention = 0x6;
constexpr uint8_t kNotReadyAsc = 0x04;
constexpr uint8_t kMediumChanged = 0x28;
constexpr uint8_t kResetOccurred = 0x29;

constexpr uint8_t kForceUnitAccess = 0x08;  // READ(10) byte 1

bool becoming_ready(const SenseData& s) {
    return s.key == kUnitAttention || (s.key == kNotReady && s.asc == kNotReadyAsc);
}

// A drive that reports a medium change while we read holds another disc now.
bool read_retryable(const SenseData& s) {
    if (s.deferred) return false;
    return s.key == kNotReady || (s.key == kUnitAttention && s.asc != kMediumChanged);
}

// Format, operation or long write in progress: the drive is busy with our
// own data and will take the next piece shortly.
bool write_busy(const SenseData& s) {
    return !s.deferred && s.key == kNotReady && s.asc == kNotReadyAsc &&
           (s.ascq == 0x04 || s.ascq == 0x07 || s.ascq == 0x08);
}

// After a reset or a medium change the drive's buffer, and with it data
// already acknowledged, is gone: going on would leave a hole on the disc.
bool write_attention_retryable(const SenseData& s) {
    return !s.deferred && s.key == kUnitAttention && s.asc != kMediumChanged && s.asc != kResetOccurred;
}

std::u16string short_transfer_text(uint32_t moved, uint32_t asked) {
    return format_text(localized(u"The drive moved only %u of %u bytes.", u"Ổ đĩa chỉ truyền %u trên %u byte."), moved,
                       asked);
}

}  // namespace

SenseData OpticalDevice::wait_ready(Progress* progress, int limit_minutes) {
    const uint64_t start = tick_ms();
    const uint64_t limit_ms = static_cast<uint64_t>(limit_minutes < 0 ? 0 : limit_minutes) * 60000;
    for (;;) {
        SenseData sense;
        if (scsi_command(mmc::test_unit_ready(), nullptr, &sense)) return SenseData{};
        if (!becoming_ready(sense)) return sense;
        if (progress) {
            if (sense.progress_valid)
                progress->set_done(static_cast<int64_t>(sense.progress) * progress->total / 65536);
            else
                progress->report(false);
        }
        if (tick_ms() - start > limit_ms)
            throw_error(ErrorCode::IoError,
                        localized(u"The drive did not finish in time.", u"Ổ đĩa không hoàn tất trong thời gian cho phép."));
        sleep_ms(kReadyPollMs);
    }
}

void OpticalDevice::read_sectors(uint32_t lba, uint16_t count, void* buffer, bool fua, SenseData* failure) {
    MmcCommand command = mmc::read10(lba, count);
    if (fua) command.cdb[1] |= kForceUnitAccess;
    auto fail = [&](const std::u16string& why) {
        throw_error(ErrorCode::IoError,
                    format_text(localized(u"Read failed at sector %u.", u"Đọc lỗi tại sector %u."), lba) + u"\r\n" +
                        why);
    };
    for (int retry = 0;; ++retry) {
        SenseData sense;
        if (scsi_command(command, buffer, &sense)) {
            if (last_residual_ == 0) return;
            if (failure) *failure = SenseData{};
            fail(short_transfer_text(command.data_length - last_residual_, command.data_length));
        }
        if (!read_retryable(sense) || retry >= kReadRetries) {
            if (failure) *failure = sense;
            fail(sense_text(sense, last_error_));
        }
        sleep_ms(kReadRetryMs);
    }
}

void OpticalDevice::write_sectors(uint32_t lba, uint16_t count, const void* buffer) {
    const MmcCommand command = mmc::write10(lba, count);
    auto fail = [&](const std::u16string& why) {
        throw_error(ErrorCode::IoError,
                    format_text(localized(u"Write failed at sector %u.", u"Ghi lỗi tại sector %u."), lba) + u"\r\n" +
                        why);
    };
    // One counter serves both kinds of retry, as one bounds the other.
    int retries = 0;
    for (;;) {
        SenseData sense;
        if (scsi_command(command, const_cast<void*>(buffer), &sense)) {
            if (last_residual_ == 0) return;
            fail(short_transfer_text(command.data_length - last_residual_, command.data_length));
        }
        if (write_busy(sense) && retries < kWriteBusyRetries) {
            sleep_ms(kWriteBusyRetryMs);
            ++retries;
            continue;
        }
        if (write_attention_retryable(sense) && retries < kWriteAttentionRetries) {
            ++retries;
            continue;
        }
        fail(sense_text(sense, last_error_));
    }
}

}  // namespace qvx
