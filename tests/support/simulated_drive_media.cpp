// How the simulated drive reads and writes its disc: the write buffer and
// its late errors, the next writable address, closing tracks and sessions,
// blanking, and the long operations that Immed leaves running.
#include "simulated_drive.h"

#include "simulated_drive_kinds.h"

#include "engine/core/byte_order.h"
#include "engine/core/clock.h"

#include <algorithm>
#include <cstring>

namespace qvx::test {

namespace {

// Carries data between the host's commands and the simulated disc. WRITE checks its range, then
// push_sector queues sectors in buffer_, and flush_sector later moves them to the disc's content,
// where bad sectors first show. Flushing, closing and blanking all pass through start_operation,
// which either sleeps and applies the change at once, or records an end time that update()
// compares with the clock. Both ways end in apply_operation, unless a late or quiet failure was
// set for the opcode. Errors found after their command has been answered wait in pending_ as
// deferred sense.
constexpr uint32_t kSector = 2048;

SimSense make_sense(uint8_t key, uint8_t asc, uint8_t ascq) {
    SimSense s;
    s.key = key;
    s.asc = asc;
    s.ascq = ascq;
    return s;
}

}  // namespace

// Catches the drive up with the clock: it first ends a long operation whose time is over, then
// turns the elapsed time into bytes the disc could take, and flushes one sector for each 2048 of
// them.
void SimulatedDrive::update() {
    const uint64_t now = tick_ms();
    if (operation_ != Operation::None && now >= operation_end_) finish_operation();
    if (write_rate == 0) {
        // Keeping the mark current means that a rate set later earns no credit for the time before
        // it.
        drained_at_ = now;
        return;
    }
    // The disc takes data at its rate while the buffer has some; it cannot
    // bank the time it stood idle.
    drain_credit_ += (now - drained_at_) * write_rate / 1000;
    drained_at_ = now;
    // Read after finish_operation(), so a buffer emptied by a finished flush is not logged as
    // having run dry.
    bool had_data = !buffer_.empty();
    while (drain_credit_ >= kSector && !buffer_.empty()) {
        flush_sector();
        drain_credit_ -= kSector;
    }
    if (buffer_.empty()) {
        // The credit left over is the time since the last sector went out, so it is taken off now.
        // At 2048000 bytes per second, 3 sectors and 10 ms leave 14336 bytes, which puts the dry
        // moment 7 ms ago.
        if (had_data && writing_) buffer_empty_ticks.push_back(now - drain_credit_ * 1000 / write_rate);
        drain_credit_ = 0;
    }
}

void SimulatedDrive::flush_sector() {
    Buffered b = std::move(buffer_.front());
    buffer_.pop_front();
    if (!write_errors.count(b.lba) && !silent_errors.count(b.lba)) {
        disc_->content.write(b.lba, b.bytes.empty() ? nullptr : b.bytes.data());
        return;
    }
    // The sector never reaches the disc, so its old content stays there. There is one pending
    // slot: a second failure before the first is reported replaces it, and the host learns of the
    // later LBA only.
    if (write_errors.count(b.lba)) {
        pending_error_ = true;
        pending_ = make_sense(0x3, 0x0C, 0x00);
        pending_.deferred = true;
        pending_.information_valid = true;
        pending_.information = b.lba;
    } else {
        std::vector<uint8_t> damaged(kSector);
        copy_out(b.bytes, damaged.data());
        // Flipping every bit of the first byte makes the damage certain whatever the data was, a
        // sector of zeros included.
        damaged[0] ^= 0xFF;
        disc_->content.write(b.lba, damaged.data());
    }
    // Only a sector whose disc copy differs from the data written needs
    // the drive's own copy kept: a plain read of it is answered from there.
    cache_[b.lba] = std::move(b.bytes);
    cache_order_.push_back(b.lba);
    // Oldest copies go first once the list exceeds twice the buffer: 128 entries for a buffer of
    // 64 sectors. At least one is kept, even for a drive without a buffer.
    while (cache_order_.size() > std::max<size_t>(1, 2 * static_cast<size_t>(buffer_sectors))) {
        cache_.erase(cache_order_.front());
        cache_order_.pop_front();
    }
}

void SimulatedDrive::copy_out(const std::vector<uint8_t>& bytes, uint8_t* out) {
    if (bytes.empty())
        std::memset(out, 0, kSector);
    else
        std::memcpy(out, bytes.data(), kSector);
}

void SimulatedDrive::drain_all() {
    while (!buffer_.empty()) flush_sector();
}

// Takes one sector from the host, making room first. With no write rate the oldest sector is
// flushed at once; with one, the host waits on the engine's clock as it would for a real full
// buffer.
void SimulatedDrive::push_sector(uint32_t lba, const uint8_t* sector) {
    while (!buffer_.empty() && buffer_.size() >= buffer_sectors) {
        if (write_rate == 0) {
            flush_sector();
            continue;
        }
        // Time until the credit reaches one sector, rounded up: at 1000000 bytes per second and no
        // credit, 2048 bytes take 3 ms. The minimum of 1 ms keeps the loop moving the clock
        // forward.
        uint64_t wait = ((kSector - std::min<uint64_t>(kSector, drain_credit_)) * 1000 + write_rate - 1) / write_rate;
        sleep_ms(static_cast<uint32_t>(std::max<uint64_t>(1, wait)));
        update();
    }
    const bool zero = is_zero_sector(sector);
    // A drive without a buffer puts the sector straight on the disc.
    if (buffer_sectors == 0 && !write_errors.count(lba) && !silent_errors.count(lba)) {
        disc_->content.write(lba, zero ? nullptr : sector);
        return;
    }
    buffer_.push_back({lba, zero ? std::vector<uint8_t>() : std::vector<uint8_t>(sector, sector + kSector)});
    // Without a buffer, only sectors marked as bad get here; they pass through the queue so that
    // flush_sector can treat their errors in one place.
    if (buffer_sectors == 0) flush_sector();
}

uint32_t SimulatedDrive::readable_end() const {
    return kind::overwritable(disc_->profile) ? disc_->capacity : disc_->recorded_end;
}

bool SimulatedDrive::read_sector(uint32_t lba, bool fua, uint8_t* out) {
    // Searched from the back, because a sector rewritten on overwritable media can be queued twice
    // and the later data must win.
    auto newest = std::find_if(buffer_.rbegin(), buffer_.rend(), [&](const Buffered& b) { return b.lba == lba; });
    // A forced read also passes over cache_, so it shows the damage of a silent error that a plain
    // read would hide behind the good copy.
    if (fua) {
        // Forced unit access: what the buffer holds goes to the disc first.
        if (newest != buffer_.rend()) drain_all();
    } else if (newest != buffer_.rend()) {
        copy_out(newest->bytes, out);
        return true;
    } else if (auto cached = cache_.find(lba); cached != cache_.end()) {
        copy_out(cached->second, out);
        return true;
    }
    disc_->content.read(lba, out);
    return true;
}

void SimulatedDrive::read10(const uint8_t* cdb, Reply& reply) {
    const bool fua = (cdb[1] & 0x08) != 0;
    const uint32_t lba = load_be32(cdb + 2);
    const uint32_t count = load_be16(cdb + 7);
    if (fua && refuse_fua) return reply.sense(0x5, 0x24, 0x00);
    // The sum is made in 64 bits: LBA 0xFFFFFFFF plus one sector would wrap to 0 in 32 bits and
    // pass the check.
    if (uint64_t{lba} + count > readable_end()) return reply.sense(0x5, 0x21, 0x00);
    // All sectors are checked before any data moves, so a bad one fails the whole command and the
    // sense names the first bad LBA.
    for (uint32_t i = 0; i < count; ++i) {
        if (read_errors.count(lba + i)) {
            SimSense s = make_sense(0x3, 0x11, 0x00);
            s.information_valid = true;
            s.information = lba + i;
            return reply.sense(s);
        }
    }
    const uint32_t fits = reply.data ? std::min(count, reply.length / kSector) : 0;
    for (uint32_t i = 0; i < fits; ++i) read_sector(lba + i, fua, reply.data + static_cast<size_t>(i) * kSector);
    reply.result->residual = reply.length - fits * kSector;
}

// Refuses what the medium cannot take, then queues the sectors. Good status means only that the
// buffer has them; a sector that fails on its way to the disc is reported later.
void SimulatedDrive::write10(const uint8_t* cdb, const uint8_t* out, Reply& reply) {
    SimDisc& d = *disc_;
    const uint32_t lba = load_be32(cdb + 2);
    const uint32_t count = load_be16(cdb + 7);
    const uint64_t end = uint64_t{lba} + count;
    if (kind::rom(d.profile) || std::find(profiles.begin(), profiles.end(), d.profile) == profiles.end())
        return reply.sense(0x5, 0x30, 0x05);
    if (kind::overwritable(d.profile)) {
        if (!d.formatted && kind::needs_format(d.profile)) return reply.sense(0x5, 0x30, 0x10);
        if (end > d.capacity) return reply.sense(0x5, 0x21, 0x00);
        d.formatted = true;
    } else {
        if (d.disc_status == 2) return reply.sense(0x5, 0x21, 0x02);
        if (kind::uses_write_page(d.profile) && !page_selected_) return reply.sense(0x5, 0x64, 0x00);
        // Sequential media accept no gap and no rewrite: after 32 sectors from LBA 0, only LBA 32
        // is accepted.
        if (lba != d.nwa) return reply.sense(0x5, 0x21, 0x02);
        if (end > d.capacity) return reply.sense(0x5, 0x21, 0x00);
    }
    const uint32_t fits = out ? std::min(count, reply.length / kSector) : 0;
    for (uint32_t i = 0; i < fits; ++i) push_sector(lba + i, out + static_cast<size_t>(i) * kSector);
    if (!kind::overwritable(d.profile)) {
        // Advances by the sectors actually taken, not the count asked for, and before they reach
        // the disc, so the next write can follow at once.
        d.nwa = lba + fits;
        if (d.disc_status == 0) d.disc_status = 1;
    } else if (fits) {
        d.disc_status = 2;
    }
    d.recorded_end = std::max<uint32_t>(d.recorded_end, lba + fits);
    if (fits) writing_ = true;
    reply.result->residual = reply.length - fits * kSector;
}

void SimulatedDrive::synchronize_cache(const uint8_t* cdb, Reply& reply) {
    const bool immed = (cdb[1] & 0x02) != 0;
    if (immed && refuse_sync_immed) return reply.sense(0x5, 0x24, 0x00);
    // Cleared before the flush starts, so that the buffer emptying from here on is not logged as
    // an underrun.
    writing_ = false;
    start_operation(Operation::Flush, 0x35, flush_ms, immed, reply);
}

void SimulatedDrive::close_track_session(const uint8_t* cdb, Reply& reply) {
    const SimDisc& d = *disc_;
    const bool immed = (cdb[1] & 0x01) != 0;
    const uint8_t function = cdb[2] & 0x07;
    const uint16_t track = load_be16(cdb + 4);
    if (kind::rom(d.profile)) return reply.sense(0x5, 0x30, 0x05);
    // Random-access media have nothing to close.
    if (kind::overwritable(d.profile)) return;
    writing_ = false;
    // True when the session's first track is still open and has no data, which leaves nothing to
    // close.
    const bool session_empty = d.track == d.first_track_in_session && d.nwa == d.track_start;
    switch (function) {
        case 1:
            if (track != d.track || d.disc_status == 2) return reply.sense(0x5, 0x24, 0x00);
            return start_operation(Operation::CloseTrack, 0x5B, close_track_ms, immed, reply);
        case 2:
            if (d.disc_status == 2 || session_empty) return reply.sense(0x5, 0x2C, 0x00);
            return start_operation(Operation::CloseSession, 0x5B, close_session_ms, immed, reply);
        case 5:
        case 6:
            if (!kind::finalized_by_close(d.profile)) return reply.sense(0x5, 0x24, 0x00);
            // An appendable disc may be finalized with its new session still empty; only a blank
            // or an already complete one is refused.
            if (d.disc_status == 2 || (d.disc_status == 0 && session_empty)) return reply.sense(0x5, 0x2C, 0x00);
            return start_operation(Operation::Finalize, 0x5B, close_session_ms, immed, reply);
        default:
            return reply.sense(0x5, 0x24, 0x00);
    }
}

void SimulatedDrive::blank(const uint8_t* cdb, Reply& reply) {
    const bool immed = (cdb[1] & 0x10) != 0;
    const uint8_t type = cdb[1] & 0x07;
    if (!kind::blankable(disc_->profile)) return reply.sense(0x5, 0x30, 0x05);
    if (type > 1) return reply.sense(0x5, 0x24, 0x00);
    // Full and minimal blanking leave the same empty disc and differ only in how long they take.
    start_operation(Operation::Blank, 0xA1, type == 0 ? blank_full_ms : blank_minimal_ms, immed, reply);
}

// With Immed the command succeeds at once and the disc stays unchanged until update() finds the
// end time passed. Otherwise it sleeps for the duration and reports any failure in its own answer.
void SimulatedDrive::start_operation(Operation op, uint8_t opcode, uint32_t duration_ms, bool immed, Reply& reply) {
    if (immed) {
        operation_ = op;
        operation_opcode_ = opcode;
        operation_start_ = tick_ms();
        operation_end_ = operation_start_ + duration_ms;
        return;
    }
    sleep_ms(duration_ms);
    if (auto late = late_failures_.find(opcode); late != late_failures_.end()) {
        SimSense s = late->second;
        late_failures_.erase(late);
        // The flush failed, so the data still queued is lost and must not reach the disc later.
        if (op == Operation::Flush) buffer_.clear();
        return reply.sense(s);
    }
    if (!quiet_failures.count(opcode)) apply_operation(op);
    // A sector that failed while the buffer was drained belongs to this command, so its sense is
    // given as a current error and the pending slot is freed.
    if (pending_error_) {
        pending_error_ = false;
        pending_.deferred = false;
        reply.sense(pending_);
    }
}

// The command that started the operation was answered long ago, so a late failure can only be kept
// as a deferred error. Each late failure is used up once.
void SimulatedDrive::finish_operation() {
    const Operation op = operation_;
    operation_ = Operation::None;
    if (auto late = late_failures_.find(operation_opcode_); late != late_failures_.end()) {
        pending_error_ = true;
        pending_ = late->second;
        pending_.deferred = true;
        late_failures_.erase(late);
        if (op == Operation::Flush) buffer_.clear();
        return;
    }
    if (!quiet_failures.count(operation_opcode_)) apply_operation(op);
}

void SimulatedDrive::apply_operation(Operation op) {
    SimDisc& d = *disc_;
    // Queued sectors must be on the disc before a track or session closes over them; blanking
    // discards them instead.
    if (op != Operation::Blank) drain_all();
    switch (op) {
        case Operation::None:
        case Operation::Flush:
            return;
        case Operation::CloseTrack:
            close_track();
            return;
        case Operation::CloseSession:
            close_session(false);
            return;
        case Operation::Finalize:
            close_session(true);
            return;
        case Operation::Blank: {
            buffer_.clear();
            cache_.clear();
            cache_order_.clear();
            const uint32_t capacity = d.capacity;
            const uint16_t profile = d.profile;
            // Only the profile and capacity survive; content, track numbers and addresses return
            // to those of a blank disc.
            d = SimDisc{};
            d.profile = profile;
            d.capacity = capacity;
            d.erasable = true;
            return;
        }
    }
}

void SimulatedDrive::close_track() {
    SimDisc& d = *disc_;
    // An empty track is not closed, so no track number is used up.
    if (d.nwa == d.track_start) return;
    d.last_track_start = d.track_start;
    ++d.track;
    d.track_start = d.nwa;
}

void SimulatedDrive::close_session(bool finalize) {
    SimDisc& d = *disc_;
    close_track();
    // Multi-session field of page 05: 00b leaves no room for a next session.
    const bool final = finalize || (kind::uses_write_page(d.profile) && (page_[3] & 0xC0) == 0);
    if (final) {
        d.disc_status = 2;
        // track points at the next, unused track here; a complete disc must name its last real one
        // instead.
        --d.track;
        return;
    }
    d.disc_status = 1;
    ++d.sessions;
    d.first_track_in_session = d.track;
    // With 1000 sectors recorded, the next session starts at 1000 + 11400 = 12400.
    d.track_start = d.nwa = d.recorded_end + kSessionGap;
}

}  // namespace qvx::test
