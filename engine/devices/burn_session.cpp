// The drive's side of writing a disc: the write parameters page, flushing
// the drive's buffer, closing the track and the session, and the checks
// that each of them did what it promises.
#include "burn_session.h"

#include "../core/byte_order.h"
#include "../core/error.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

namespace qvx {

namespace {

// Long drive operations (flush, close) are waited out this long.
constexpr int kLongOperationMinutes = 60;

constexpr uint8_t kImmed = 0x02;  // SYNCHRONIZE CACHE byte 1
constexpr uint8_t kIllegalRequest = 0x5;
constexpr uint8_t kRecoveredError = 0x1;
constexpr uint8_t kWriteParametersPage = 0x05;
constexpr uint8_t kDefaultPageLength = 0x32;
constexpr size_t kModeHeaderBytes = 8;

bool in_set(uint16_t profile, std::initializer_list<uint16_t> set) {
    return std::find(set.begin(), set.end(), profile) != set.end();
}

bool is_cd_profile(uint16_t p) { return in_set(p, {0x08, 0x09, 0x0A}); }

// The media whose writing mode and multi-session field the page sets.
bool uses_write_page(uint16_t p) { return is_cd_profile(p) || in_set(p, {0x11, 0x14, 0x15, 0x16}); }

// DVD+R, DVD+R DL and BD-R close their track with the session and are
// finalized by a close function of their own.
bool finalized_by_close(uint16_t p) { return in_set(p, {0x1B, 0x2B, 0x41}); }

// An opcode or an Immed bit the drive does not know.
bool immed_refused(const SenseData& s) {
    return !s.deferred && s.key == kIllegalRequest && (s.asc == 0x20 || s.asc == 0x24);
}

std::u16string flush_failure() {
    return localized(u"The drive could not write its buffer to the disc.",
                     u"Ổ đĩa không ghi được dữ liệu trong bộ đệm ra đĩa.");
}

// Page 05 as the drive holds it, with its two header bytes, or none when
// the drive does not say. The 68 bytes asked first hold a usual page; a
// drive that returns a block descriptor before a longer page is asked
// again for all it has.
std::vector<uint8_t> sense_write_page(OpticalDevice& device) {
    MmcCommand command = mmc::mode_sense_write_parameters();
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::vector<uint8_t> reply(command.data_length);
        if (!device.scsi_command(command, reply.data(), nullptr)) return {};
        const size_t got = command.data_length - std::min(device.last_residual(), command.data_length);
        const size_t valid = std::min<size_t>(got, size_t{load_be16(reply.data())} + 2);
        const size_t at = kModeHeaderBytes + load_be16(reply.data() + 6);
        if (valid < at + 2 || (reply[at] & 0x3F) != kWriteParametersPage) return {};
        const size_t end = at + 2 + reply[at + 1];
        if (end <= valid) return std::vector<uint8_t>(reply.begin() + static_cast<std::ptrdiff_t>(at),
                                                      reply.begin() + static_cast<std::ptrdiff_t>(end));
        if (attempt > 0 || got < command.data_length) return {};
        const auto wanted = static_cast<uint16_t>(std::min<size_t>(0xFFFF, size_t{load_be16(reply.data())} + 2));
        command.cdb[7] = static_cast<uint8_t>(wanted >> 8);
        command.cdb[8] = static_cast<uint8_t>(wanted);
        command.data_length = wanted;
    }
    return {};
}

void close_and_wait(OpticalDevice& device, const MmcCommand& command, const std::u16string& what,
                    Progress* progress) {
    SenseData sense;
    if (!device.scsi_command(command, nullptr, &sense)) fail_drive(device, what, sense);
    SenseData last = device.wait_ready(progress, kLongOperationMinutes);
    if (drive_failed(last)) fail_drive(device, what, last);
}

}  // namespace

void fail_drive(OpticalDevice& device, const std::u16string& what, const SenseData& sense) {
    throw_error(ErrorCode::IoError, what + u"\r\n" + sense_text(sense, device.last_error()));
}

bool drive_failed(const SenseData& sense) { return sense.key != 0 && sense.key != kRecoveredError; }

DiscState read_disc_state(OpticalDevice& device) {
    const MmcCommand command = mmc::read_disc_information();
    uint8_t reply[mmc::kDiscInformationBytes];
    SenseData sense;
    const std::u16string what = localized(u"Cannot read the disc information.", u"Không đọc được thông tin đĩa.");
    if (!device.scsi_command(command, reply, &sense)) fail_drive(device, what, sense);
    const uint32_t got = command.data_length - std::min(device.last_residual(), command.data_length);
    if (got < 3 || load_be16(reply) < 1) fail_drive(device, what, SenseData{});
    return DiscState{static_cast<uint8_t>(reply[2] & 0x03), static_cast<uint8_t>((reply[2] >> 2) & 0x03)};
}

int64_t writable_blocks(const MediaInfo& m) {
    const bool random_access = is_overwritable_profile(m.profile);
    // DVD+RW formats itself as it is written; DVD-RAM and BD-RE do not.
    if (random_access && m.capacity_type == 1 && (m.profile == 0x12 || m.profile == 0x43)) {
        throw_error(ErrorCode::NotSupported,
                    localized(u"The disc is not formatted. Format it first with a disc formatting tool.",
                              u"Đĩa chưa được định dạng. Hãy định dạng đĩa trước bằng công cụ định dạng đĩa."));
    }
    const bool reported =
        m.free_blocks > 0 && (!random_access || m.capacity_type == 1 || m.capacity_type == 2);
    if (!reported)
        throw_error(ErrorCode::IoError, localized(u"Cannot read the disc capacity.", u"Không đọc được dung lượng đĩa."));
    return m.free_blocks;
}

void OpticalDevice::set_write_parameters(const MediaInfo& media, bool finalize) {
    const uint16_t p = media.profile;
    if (!uses_write_page(p)) return;
    std::vector<uint8_t> page = sense_write_page(*this);
    if (page.empty()) {
        page.assign(2 + kDefaultPageLength, 0);
        page[1] = kDefaultPageLength;
    }
    const bool cd = is_cd_profile(p);
    page[0] = kWriteParametersPage;  // PS cleared: it is the drive's to report
    // BUFE (underrun protection) on, Test Write off; write type 1 (track at
    // once) for CD, 0 (incremental) for DVD.
    page[2] = static_cast<uint8_t>((page[2] & 0xA0) | 0x40 | (cd ? 0x01 : 0x00));
    // Multi-session 11b keeps the disc open for a next session, 00b closes
    // it; track mode 4 is an uninterrupted data track, 5 an incremental one.
    page[3] = static_cast<uint8_t>((finalize ? 0x00 : 0xC0) | (cd ? 0x04 : 0x05));
    if (page.size() > 4) page[4] = 0x08;  // Mode 1, 2048 bytes
    if (page.size() > 8) page[8] = 0x00;  // session format CD-DA or CD-ROM
    // The header is all zero and carries no block descriptor: the list is
    // exactly the header and the page.
    std::vector<uint8_t> list(kModeHeaderBytes, 0);
    list.insert(list.end(), page.begin(), page.end());
    checked_command(mmc::mode_select(static_cast<uint16_t>(list.size())), list.data(),
                    localized(u"The drive rejected the write parameters.", u"Ổ đĩa từ chối thông số ghi."));
}

void OpticalDevice::flush_cache(Progress* progress) {
    MmcCommand command = mmc::synchronize_cache();
    SenseData sense;
    if (!scsi_command(command, nullptr, &sense)) {
        // Without Immed the command itself lasts until the buffer is on
        // the disc; its time-out allows for that.
        if (!immed_refused(sense)) fail_drive(*this, flush_failure(), sense);
        command.cdb[1] &= static_cast<uint8_t>(~kImmed);
        if (!scsi_command(command, nullptr, &sense)) fail_drive(*this, flush_failure(), sense);
    }
    SenseData last = wait_ready(progress, kLongOperationMinutes);
    if (drive_failed(last)) fail_drive(*this, flush_failure(), last);
}

void OpticalDevice::close_session(const MediaInfo& media, bool finalize, Progress* progress) {
    const uint16_t p = media.profile;
    if (is_overwritable_profile(p)) return;
    uint16_t track = 1;
    {
        const MmcCommand command = mmc::read_disc_information();
        uint8_t reply[mmc::kDiscInformationBytes];
        if (scsi_command(command, reply, nullptr) &&
            command.data_length - std::min(last_residual(), command.data_length) >= 12)
            track = static_cast<uint16_t>(reply[11] * 256 + reply[6]);
    }
    if (!finalized_by_close(p)) {
        close_and_wait(*this, mmc::close_track(track),
                       localized(u"The drive could not close the track.", u"Ổ đĩa không đóng được track."), progress);
    }
    // CD and DVD-R/-RW are finalized by the multi-session field of the
    // write parameters page; closing the session carries it out.
    const bool by_function = finalize && finalized_by_close(p);
    close_and_wait(*this, mmc::close_session(by_function ? 6 : 2),
                   by_function ? localized(u"The drive could not finalize the disc.",
                                           u"Ổ đĩa không đóng (finalize) được đĩa.")
                               : localized(u"The drive could not close the session.",
                                           u"Ổ đĩa không đóng được session."),
                   progress);
    // What the drive reports now is what the disc is: a close that failed
    // quietly must not pass for a burned disc.
    // A closed session leaves an empty one open after it, unless the disc
    // has no room for another and is complete.
    const DiscState state = read_disc_state(*this);
    const bool promised_complete = finalize && (uses_write_page(p) || finalized_by_close(p));
    if (promised_complete && state.status != 2) {
        throw_error(ErrorCode::IoError, localized(u"The disc is not finalized: the drive still reports it open.",
                                                  u"Đĩa chưa được đóng (finalize): ổ đĩa vẫn báo đĩa còn mở."));
    }
    if (state.status != 2 && (state.status != 1 || state.last_session != 0)) {
        throw_error(ErrorCode::IoError, localized(u"The session is not closed: the drive still reports it open.",
                                                  u"Session chưa được đóng: ổ đĩa vẫn báo session còn mở."));
    }
}

}  // namespace qvx
