// The simulated drives' transport, their node, sysfs and mount table, and
// the command dispatch with faults, unit attentions and busy states.
#include "simulated_drive.h"

#include "simulated_drive_kinds.h"

#include "engine/core/byte_order.h"
#include "engine/core/clock.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace qvx::test {

namespace {

// The instance t_unmount works on, because that callback receives no context. The constructor sets
// it and the destructor clears it, so one instance at a time can serve unmounts.
SimulatedDrives* g_current = nullptr;

constexpr uint32_t kSector = 2048;

// Fields in mountinfo are separated by blanks, so blanks, tabs, newlines and backslashes become
// three-digit octal escapes: "my disc" is written as "my\040disc".
std::string escape_mount_field(const std::string& field) {
    std::string out;
    for (char c : field) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\\') {
            char code[8];
            std::snprintf(code, sizeof code, "\\%03o", static_cast<unsigned char>(c));
            out += code;
        } else {
            out += c;
        }
    }
    return out;
}

// The kernel pads sysfs names with blanks to their field width.
std::string padded(const std::string& text, size_t width) {
    std::string out = text;
    if (out.size() < width) out.append(width - out.size(), ' ');
    return out + "\n";
}

}  // namespace

std::vector<uint16_t> all_profiles() {
    using namespace profile;
    return {kCdRom,      kCdR,        kCdRw,        kDvdRom, kDvdMinusR, kDvdRam, kDvdMinusRwRestricted,
            kDvdMinusRw, kDvdMinusRDl, kDvdMinusRDlJump, kDvdPlusRw, kDvdPlusR, kDvdPlusRwDl, kDvdPlusRDl,
            kBdRom,      kBdR,        kBdRRrm,      kBdRe,   kHdDvdRom};
}

// Builds either descriptor-format sense or the 18-byte fixed format. In both, the response code of
// a deferred error is one higher than that of a current one.
std::vector<uint8_t> sense_bytes(const SimSense& s) {
    std::vector<uint8_t> b;
    if (s.descriptor) {
        b.assign(8, 0);
        b[0] = s.deferred ? 0x73 : 0x72;
        b[1] = s.key & 0x0F;
        b[2] = s.asc;
        b[3] = s.ascq;
        if (s.information_valid) {
            // Information descriptor: type 0, ten more bytes, valid bit. The field is eight bytes
            // wide and big-endian, so a 32-bit value belongs in its last four.
            uint8_t d[12] = {0x00, 0x0A, 0x80};
            store_be32(d + 8, s.information);
            b.insert(b.end(), d, d + sizeof d);
        }
        if (s.progress_valid) {
            // Sense-key-specific descriptor: type 2, six more bytes, then the valid bit in front
            // of the 16-bit progress.
            uint8_t d[8] = {0x02, 0x06, 0, 0, 0x80};
            store_be16(d + 5, s.progress);
            b.insert(b.end(), d, d + sizeof d);
        }
        // Counts only what follows the 8-byte header: 20 when both descriptors are present, 0 when
        // neither is.
        b[7] = static_cast<uint8_t>(b.size() - 8);
    } else {
        b.assign(18, 0);
        b[0] = static_cast<uint8_t>((s.deferred ? 0x71 : 0x70) | (s.information_valid ? 0x80 : 0));
        b[2] = s.key & 0x0F;
        if (s.information_valid) store_be32(&b[3], s.information);
        b[7] = 10;
        b[12] = s.asc;
        b[13] = s.ascq;
        if (s.progress_valid) {
            b[15] = 0x80;
            store_be16(&b[16], s.progress);
        }
    }
    // Cuts the sense short after the length byte was filled in, so byte 7 still announces the full
    // size. A negative length leaves the bytes whole.
    if (s.length >= 0 && static_cast<size_t>(s.length) < b.size()) b.resize(static_cast<size_t>(s.length));
    return b;
}

std::string SimCommand::hex() const {
    std::string text;
    for (uint8_t b : cdb) {
        char part[4];
        std::snprintf(part, sizeof part, "%02X", b);
        if (!text.empty()) text += ' ';
        text += part;
    }
    return text;
}

// apply_fault counts a positive times down to zero, after which the fault is spent; a negative one
// is never used up.
SimFault sense_fault(uint8_t opcode, uint8_t key, uint8_t asc, uint8_t ascq, int times) {
    SimFault f;
    f.opcode = opcode;
    f.times = times;
    f.sense.key = key;
    f.sense.asc = asc;
    f.sense.ascq = ascq;
    return f;
}

SimFault host_timeout_fault(uint8_t opcode, int times) {
    SimFault f;
    f.opcode = opcode;
    f.times = times;
    f.kind = SimFault::Kind::Transport;
    f.host_status = kHostTimeOut;
    return f;
}

// Keeps the transport kind but resets the host status, so the errno is the only failure reported.
SimFault errno_fault(uint8_t opcode, int os_error, int times) {
    SimFault f = host_timeout_fault(opcode, times);
    f.host_status = kHostOk;
    f.os_error = os_error;
    return f;
}

// Unlike the other faults, this one lets the command run and then holds back the end of its data.
SimFault residual_fault(uint8_t opcode, uint32_t residual, int times) {
    SimFault f;
    f.opcode = opcode;
    f.times = times;
    f.kind = SimFault::Kind::Residual;
    f.residual = residual;
    return f;
}

bool is_zero_sector(const uint8_t* sector) {
    static const uint8_t zeros[kSector] = {};
    return std::memcmp(sector, zeros, kSector) == 0;
}

// Keeps nonzero sectors only, in chunks with one used bit per sector. A null pointer counts as a
// zero sector, so this also serves to erase.
void SectorStore::write(uint32_t lba, const uint8_t* sector) {
    // The shift limits a chunk to 32 sectors.
    const uint32_t bit = 1u << (lba % kChunkSectors);
    const size_t at = static_cast<size_t>(lba % kChunkSectors) * kSector;
    const bool zero = !sector || is_zero_sector(sector);
    auto it = chunks_.find(lba / kChunkSectors);
    if (it == chunks_.end()) {
        if (zero) return;
        it = chunks_.emplace(lba / kChunkSectors, Chunk{std::vector<uint8_t>(kChunkSectors * kSector), 0}).first;
    }
    Chunk& chunk = it->second;
    if (zero) {
        // A clear bit means the bytes are already zero, so there is nothing to wipe.
        if (!(chunk.used & bit)) return;
        std::memset(chunk.bytes.data() + at, 0, kSector);
        chunk.used &= ~bit;
        // The chunk is freed with its last nonzero sector, even if reserve made it. Both chunk and
        // it dangle from here on.
        if (chunk.used == 0) chunks_.erase(it);
        return;
    }
    std::memcpy(chunk.bytes.data() + at, sector, kSector);
    chunk.used |= bit;
}

// Allocates the chunks for the first sectors ahead of time, rounding up to whole chunks, so later
// writes there need no allocation. Chunks that already hold data are left alone.
void SectorStore::reserve(uint32_t sectors) {
    for (uint32_t chunk = 0; chunk < (sectors + kChunkSectors - 1) / kChunkSectors; ++chunk) {
        Chunk& c = chunks_[chunk];
        if (c.bytes.empty()) c.bytes.assign(size_t{kChunkSectors} * kSector, 0);
    }
}

// Sectors never written read as zeros, whether their chunk is absent or merely has no data at that
// place.
void SectorStore::read(uint32_t lba, uint8_t* sector) const {
    auto it = chunks_.find(lba / kChunkSectors);
    if (it == chunks_.end()) {
        std::memset(sector, 0, kSector);
        return;
    }
    std::memcpy(sector, it->second.bytes.data() + static_cast<size_t>(lba % kChunkSectors) * kSector, kSector);
}

SimDisc blank_disc(uint16_t p) {
    using namespace profile;
    SimDisc d;
    d.profile = p;
    if (kind::cd(p))
        d.capacity = 359846;
    else if (kind::any_of(p, {kDvdMinusRDl, kDvdMinusRDlJump, kDvdPlusRwDl, kDvdPlusRDl}))
        d.capacity = 4173824;
    else if (p == kDvdRam)
        d.capacity = 2236704;
    else if (kind::any_of(p, {kBdRom, kBdR, kBdRRrm, kBdRe}))
        d.capacity = 12219392;
    else
        d.capacity = 2295104;
    d.erasable = kind::erasable(p);
    // A read-only disc is complete from the start, even though nothing is recorded on it yet.
    if (kind::rom(p)) d.disc_status = 2;
    return d;
}

SimDisc recorded_disc(uint16_t p, uint32_t sectors, bool closed) {
    SimDisc d = blank_disc(p);
    d.recorded_end = sectors;
    // These discs have no appendable session to describe: a ROM disc ends where its data ends,
    // while an overwritable one keeps its full capacity.
    if (kind::rom(p) || kind::overwritable(p)) {
        if (kind::rom(p)) d.capacity = sectors;
        d.disc_status = 2;
        return d;
    }
    if (closed) {
        d.disc_status = 2;
        return d;
    }
    // Status 1 is an appendable disc: the first session holds the data and an empty second one
    // waits with track 2. The next writable address is that track's start, kSessionGap sectors
    // past the recorded end.
    d.disc_status = 1;
    d.sessions = 2;
    d.first_track_in_session = 2;
    d.track = 2;
    d.track_start = d.nwa = sectors + kSessionGap;
    return d;
}

// The drive ---------------------------------------------------------------

void SimulatedDrive::Reply::sense(const SimSense& s) {
    result->status = kStatusCheckCondition;
    result->driver_status = kDriverSense;
    std::vector<uint8_t> bytes = sense_bytes(s);
    // Sense longer than the host's buffer is cut to its capacity, so the copy below can't overrun
    // it.
    result->sense_length = static_cast<uint8_t>(std::min(bytes.size(), os::kSenseCapacity));
    std::memcpy(result->sense, bytes.data(), result->sense_length);
    // A failed command transfers nothing, so the whole requested length is left over.
    result->residual = length;
}

void SimulatedDrive::Reply::sense(uint8_t key, uint8_t asc, uint8_t ascq) {
    SimSense s;
    s.key = key;
    s.asc = asc;
    s.ascq = ascq;
    sense(s);
}

// Truncates to the allocation length as a drive does. A 34-byte answer to an 8-byte request copies
// 8 with residual 0; an 8-byte answer to a 34-byte request leaves residual 26. Without an input
// buffer nothing is copied.
void SimulatedDrive::Reply::give(const std::vector<uint8_t>& bytes) {
    size_t n = std::min<size_t>(bytes.size(), data ? length : 0);
    if (n) std::memcpy(data, bytes.data(), n);
    result->residual = length - static_cast<uint32_t>(n);
}

// Acts like a disc change the host can notice: the drive is not ready for spin_up_ms, and a unit
// attention is queued.
void SimulatedDrive::insert(SimDisc disc) {
    set_disc(std::move(disc));
    // Must follow set_disc, which resets the time to zero.
    ready_at_ = tick_ms() + spin_up_ms;
    SimSense changed;
    changed.key = 0x6;
    changed.asc = 0x28;
    unit_attentions.push_back(changed);
}

// Swaps the disc in quietly, ready at once and with no unit attention. Any running operation and
// all buffered or cached data of the old disc are dropped.
void SimulatedDrive::set_disc(SimDisc disc) {
    disc_ = std::make_unique<SimDisc>(std::move(disc));
    tray_open = false;
    ready_at_ = 0;
    operation_ = Operation::None;
    buffer_.clear();
    cache_.clear();
    cache_order_.clear();
    // Comes after disc_ is set, because the page defaults depend on the kind of disc.
    reset_write_page();
}

// Leaves the tray, the write page and any queued unit attentions as they are, so the host finds
// out from the next media check.
void SimulatedDrive::remove_disc() {
    disc_.reset();
    buffer_.clear();
    cache_.clear();
    cache_order_.clear();
    operation_ = Operation::None;
}

// Needs a disc in the drive. Sectors never written come back as zeros.
std::vector<uint8_t> SimulatedDrive::disc_bytes(uint32_t lba, uint32_t count) const {
    std::vector<uint8_t> bytes(static_cast<size_t>(count) * kSector);
    for (uint32_t i = 0; i < count; ++i) disc_->content.read(lba + i, bytes.data() + static_cast<size_t>(i) * kSector);
    return bytes;
}

// Writes to the disc content directly, without touching recorded_end or the tracks. A short last
// sector is zero-padded: 3000 bytes at LBA 10 fill LBA 10 and 11.
void SimulatedDrive::fill(uint32_t lba, const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> sector(kSector);
    for (size_t at = 0; at < bytes.size(); at += kSector) {
        std::fill(sector.begin(), sector.end(), 0);
        std::memcpy(sector.data(), bytes.data() + at, std::min<size_t>(kSector, bytes.size() - at));
        disc_->content.write(lba + static_cast<uint32_t>(at / kSector), sector.data());
    }
}

std::vector<std::string> SimulatedDrive::trace() const {
    std::vector<std::string> lines;
    for (const SimCommand& c : log_) lines.push_back(c.hex());
    return lines;
}

bool SimulatedDrive::ready() const { return disc_ && !tray_open && tick_ms() >= ready_at_; }

// One profile that isn't read-only makes the drive a writer; carry_out refuses the writing
// commands to all others.
bool SimulatedDrive::writer() const {
    return std::any_of(profiles.begin(), profiles.end(), [](uint16_t p) { return !kind::rom(p); });
}

// Fills in the defaults of mode page 5, the write parameters. Two bytes are added because the page
// length doesn't count the page code and itself. Bytes 0 to 4 are set unconditionally, so
// page_length must be at least 3.
void SimulatedDrive::reset_write_page() {
    page_.assign(static_cast<size_t>(page_length) + 2, 0);
    page_[0] = 0x05;
    page_[1] = page_length;
    // Write type 1 is track-at-once, used for CDs; 0 is incremental writing.
    page_[2] = disc_ && kind::cd(disc_->profile) ? 0x01 : 0x00;
    page_[3] = 0x04;
    page_[4] = 0x08;
    if (page_.size() > 16) store_be16(&page_[14], 150);
    page_selected_ = false;
}

// Runs one command: log it, bring the drive up to date, let a fault step in, then carry it out.
// Logging comes first, so commands that a fault or a busy drive turns away are in the trace too.
void SimulatedDrive::execute(const uint8_t* cdb_bytes, uint8_t cdb_length, void* data, uint32_t length,
                             ScsiDirection direction, uint32_t timeout_ms, ScsiResult* result) {
    *result = ScsiResult{};
    // Shorter commands are padded with zeros, so handlers can read fixed offsets. The log keeps
    // the bytes as they were sent.
    uint8_t cdb[16] = {};
    std::memcpy(cdb, cdb_bytes, std::min<size_t>(cdb_length, sizeof cdb));
    SimCommand command;
    command.cdb.assign(cdb_bytes, cdb_bytes + cdb_length);
    command.direction = direction;
    command.length = length;
    command.timeout_ms = timeout_ms;
    const uint8_t* out = direction == ScsiDirection::Out ? static_cast<const uint8_t*>(data) : nullptr;
    // WRITE (10) data stays out of the log, which would otherwise hold a copy of everything
    // burned.
    if (out && cdb[0] != 0x2A) command.data_out.assign(out, out + length);
    log_.push_back(std::move(command));

    update();
    Reply reply{result, direction == ScsiDirection::In ? static_cast<uint8_t*>(data) : nullptr, length};
    uint32_t residual = 0;
    if (apply_fault(cdb[0], reply, &residual)) return;
    carry_out(cdb, out, reply);
    // A residual fault applies only to a command that succeeded. With length 2048 and residual 512
    // the last 512 bytes are zeroed, and a larger residual from the command itself is kept.
    if (residual && result->status == kStatusGood) {
        residual = std::min(residual, length);
        result->residual = std::max(result->residual, residual);
        if (reply.data) std::memset(reply.data + (length - residual), 0, residual);
    }
}

// Returns true when the fault has already filled in the reply and the command must not run. The
// first unspent fault for the opcode decides; later ones for the same opcode wait until it is used
// up.
bool SimulatedDrive::apply_fault(uint8_t opcode, Reply& reply, uint32_t* residual) {
    for (SimFault& f : faults) {
        if (f.opcode != opcode || f.times == 0) continue;
        // A skipped command passes untouched, even if another fault further down the list matches
        // it.
        if (f.skip > 0) {
            --f.skip;
            return false;
        }
        if (f.times > 0) --f.times;
        switch (f.kind) {
            case SimFault::Kind::Sense:
                reply.sense(f.sense);
                return true;
            case SimFault::Kind::Transport:
                reply.result->os_error = f.os_error;
                reply.result->status = f.status;
                reply.result->host_status = f.host_status;
                reply.result->driver_status = f.driver_status;
                reply.result->residual = reply.length;
                return true;
            case SimFault::Kind::Residual:
                *residual = f.residual;
                return false;
        }
    }
    return false;
}

// Answers with NOT READY sense and returns true unless a disc is loaded and spun up. The open tray
// is tested first because the disc object stays in place while the tray is out.
bool SimulatedDrive::media_reply(Reply& reply) {
    if (tray_open) {
        reply.sense(0x2, 0x3A, 0x02);
    } else if (!disc_) {
        reply.sense(0x2, 0x3A, 0x01);
    } else if (tick_ms() < ready_at_) {
        reply.sense(0x2, 0x04, 0x01);
    } else {
        return false;
    }
    return true;
}

// Refuses commands while a background operation runs, except the four that also bypass unit
// attentions. A flush reports 04/08, a long write in progress; other operations report 04/07.
bool SimulatedDrive::busy_reply(uint8_t opcode, Reply& reply) {
    if (operation_ == Operation::None) return false;
    if (opcode == 0x46 || opcode == 0x12 || opcode == 0x03 || opcode == 0x4A) return false;
    SimSense s;
    s.key = 0x2;
    s.asc = 0x04;
    s.ascq = operation_ == Operation::Flush ? 0x08 : 0x07;
    s.progress_valid = true;
    // At least 1, so an operation of no length doesn't divide by zero.
    uint64_t span = std::max<uint64_t>(1, operation_end_ - operation_start_);
    // Progress is counted in 65536ths: 5000 ms of 10000 gives 32768. The cap keeps a finished
    // operation from wrapping to 0 in 16 bits.
    s.progress = static_cast<uint16_t>(std::min<uint64_t>(65535, (tick_ms() - operation_start_) * 65536 / span));
    reply.sense(s);
    return true;
}

void SimulatedDrive::carry_out(const uint8_t* cdb, const uint8_t* out, Reply& reply) {
    const uint8_t op = cdb[0];
    // GET CONFIGURATION, INQUIRY, REQUEST SENSE and GET EVENT STATUS
    // NOTIFICATION neither report nor clear a unit attention.
    const bool quiet = op == 0x46 || op == 0x12 || op == 0x03 || op == 0x4A;
    // Each command takes one unit attention from the queue and fails with it, so the host has to
    // send that command again.
    if (!quiet && !unit_attentions.empty()) {
        SimSense s = unit_attentions.front();
        unit_attentions.pop_front();
        reply.sense(s);
        return;
    }
    // An error left over from earlier work is reported once, in place of the next command that
    // isn't quiet.
    if (!quiet && pending_error_) {
        pending_error_ = false;
        reply.sense(pending_);
        return;
    }
    if (busy_reply(op, reply)) return;
    // To a drive that can't write, these opcodes don't exist, so they get 5/20/00, invalid
    // command, whatever the disc state.
    if ((op == 0x2A || op == 0x5B || op == 0xA1 || op == 0x55) && !writer()) {
        reply.sense(0x5, 0x20, 0x00);
        return;
    }
    // These commands are dispatched without a media check, so they reach their handlers with an
    // empty drive or an open tray. TEST UNIT READY is the media check itself.
    switch (op) {
        case 0x00: media_reply(reply); return;
        case 0x46: get_configuration(cdb, reply); return;
        case 0x23: read_format_capacities(reply); return;
        case 0xBB:
            read_speed = load_be16(cdb + 2);
            write_speed = load_be16(cdb + 4);
            return;
        case 0x5A: mode_sense(cdb, reply); return;
        case 0x55: mode_select(cdb, out, reply); return;
        case 0x1B: start_stop(cdb, reply); return;
        case 0x1E: door_locked = (cdb[4] & 1) != 0; return;
        default: break;
    }
    // Unknown opcodes are refused before the media check, so they give the same answer with or
    // without a disc.
    if (op != 0x51 && op != 0x52 && op != 0x25 && op != 0x28 && op != 0x2A && op != 0x35 && op != 0x5B &&
        op != 0xA1) {
        reply.sense(0x5, 0x20, 0x00);
        return;
    }
    if (media_reply(reply)) return;
    switch (op) {
        case 0x51: read_disc_information(reply); return;
        case 0x52: read_track_information(cdb, reply); return;
        case 0x25: read_capacity(reply); return;
        case 0x28: read10(cdb, reply); return;
        case 0x2A: write10(cdb, out, reply); return;
        case 0x35: synchronize_cache(cdb, reply); return;
        case 0x5B: close_track_session(cdb, reply); return;
        case 0xA1: blank(cdb, reply); return;
        default: return;
    }
}

void SimulatedDrive::start_stop(const uint8_t* cdb, Reply& reply) {
    const bool load_eject = (cdb[4] & 0x02) != 0;
    const bool start = (cdb[4] & 0x01) != 0;
    // Without the load/eject bit the command only starts or stops the spindle, which isn't
    // modelled; it succeeds and changes nothing.
    if (!load_eject) return;
    if (!start) {
        // A locked door blocks the eject command with 5/53/02, whereas the eject in tray() opens
        // it regardless.
        if (door_locked) {
            reply.sense(0x5, 0x53, 0x02);
            return;
        }
        tray_open = true;
        return;
    }
    if (!can_close_tray) {
        reply.sense(0x5, 0x24, 0x00);
        return;
    }
    // Closing the tray on a disc counts as inserting it again, with a new spin-up and a new unit
    // attention. If the tray was already closed, the disc stays as it is.
    if (tray_open && disc_) {
        tray_open = false;
        SimDisc disc = std::move(*disc_);
        insert(std::move(disc));
    }
    tray_open = false;
}

// The system's tray calls, answered with 0 or an errno. Each call is logged first, so refused ones
// show up in tray_log too.
int SimulatedDrive::tray(TrayAction action) {
    tray_log.push_back(action);
    if (!tray_calls) return ENOTTY;
    switch (action) {
        case TrayAction::Eject:
            // A busy eject changes nothing: the door keeps its lock and the tray stays in.
            if (eject_busy) return EBUSY;
            // The system's eject unlocks the door first.
            door_locked = false;
            tray_open = true;
            return 0;
        case TrayAction::Load:
            if (!can_close_tray) return ENOSYS;
            if (tray_open && disc_) {
                SimDisc disc = std::move(*disc_);
                insert(std::move(disc));
            }
            tray_open = false;
            return 0;
        case TrayAction::LockDoor:
            door_locked = true;
            return 0;
        case TrayAction::UnlockDoor:
            door_locked = false;
            return 0;
    }
    return EINVAL;
}

// The drives, their nodes and mounts ------------------------------------

SimulatedDrives::SimulatedDrives() {
    sysfs_root_ = (folder_.path() / "sys").string();
    proc_root_ = (folder_.path() / "proc").string();
    std::filesystem::create_directories(folder_.path() / "sys" / "block");
    std::filesystem::create_directories(folder_.path() / "proc" / "self");
    // The callbacks get this object's address as their context, and seam_ points at transport_, so
    // the object must stay where it was built.
    transport_ = MmcTransport{this, &t_open, &t_close, &t_command, &t_tray, &t_device_number};
    seam_ = OpticalSeam{&transport_, sysfs_root_, proc_root_, &t_unmount};
    write_mountinfo();
    g_current = this;
    // Installed last, once the folders, the mount table and g_current are all in place for the
    // code that will use them.
    set_optical_seam(&seam_);
}

SimulatedDrives::~SimulatedDrives() {
    // Takes the seam away before the members it points to are destroyed.
    set_optical_seam(nullptr);
    g_current = nullptr;
}

// Creates the drive with its sysfs entry; an empty name becomes sr plus the current count. Drives
// are held by pointer, so the returned reference stays valid as more are added.
SimulatedDrive& SimulatedDrives::add(const std::string& name, const std::string& vendor, const std::string& model) {
    std::lock_guard<std::mutex> guard(lock_);
    std::string node = name.empty() ? "sr" + std::to_string(drives_.size()) : name;
    auto drive = std::make_unique<SimulatedDrive>();
    drive->path = "/dev/" + node;
    drive->minor = static_cast<uint32_t>(drives_.size());
    // Digits after a two-letter prefix give the minor number, so sr3 gets 3. Other names keep the
    // drive's index.
    if (node.size() > 2 && node.find_first_not_of("0123456789", 2) == std::string::npos)
        drive->minor = static_cast<uint32_t>(std::stoul(node.substr(2)));
    std::filesystem::path device = std::filesystem::path(sysfs_root_) / "block" / node / "device";
    std::filesystem::create_directories(device);
    write_file(device / "vendor", padded(vendor, 8));
    write_file(device / "model", padded(model, 16));
    drives_.push_back(std::move(drive));
    return *drives_.back();
}

// Takes no lock itself: t_open calls it with lock_ held, and a std::mutex can't be locked twice by
// the same thread.
SimulatedDrive* SimulatedDrives::find(const std::string& path) {
    for (auto& d : drives_)
        if (d->path == path) return d.get();
    return nullptr;
}

void SimulatedDrives::mount(SimulatedDrive& drive, const std::string& mount_point) {
    std::lock_guard<std::mutex> guard(lock_);
    mounts_.push_back({&drive, mount_point});
    write_mountinfo();
}

std::vector<std::string> SimulatedDrives::mounts_of(const SimulatedDrive& drive) const {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<std::string> points;
    for (const Mount& m : mounts_)
        if (m.drive == &drive) points.push_back(m.point);
    return points;
}

int SimulatedDrives::open_handles() const {
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<int>(handles_.size());
}

// Rewrites the whole table after each change, with two ordinary disk mounts ahead of the drives'.
// Callers that change mounts_ hold lock_ through this call, so file and list stay in step.
void SimulatedDrives::write_mountinfo() {
    std::string text =
        "21 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "22 21 8:2 / /home rw,relatime shared:2 - ext4 /dev/sda2 rw\n";
    int id = 40;
    for (const Mount& m : mounts_) {
        text += std::to_string(id++) + " 21 " + std::to_string(m.drive->major) + ":" + std::to_string(m.drive->minor) +
                " / " + escape_mount_field(m.point) + " ro,nosuid,nodev,relatime shared:9 - udf " + m.drive->path +
                " ro\n";
    }
    write_file(std::filesystem::path(proc_root_) / "self" / "mountinfo", text);
}

// Opens a node as the kernel would, returning 0 or an errno. The handle stays -1 on failure.
int SimulatedDrives::t_open(void* context, const std::string& path, bool write, bool exclusive, int* handle) {
    auto* self = static_cast<SimulatedDrives*>(context);
    std::lock_guard<std::mutex> guard(self->lock_);
    *handle = -1;
    SimulatedDrive* drive = self->find(path);
    if (!drive) return ENOENT;
    if (write && drive->read_only_node) return EACCES;
    // Only an exclusive open can be refused as busy: by a mount, by the busy_exclusive count, or
    // by another exclusive handle. A shared open succeeds next to all of these.
    if (exclusive) {
        for (const Mount& m : self->mounts_)
            if (m.drive == drive) return EBUSY;
        if (drive->busy_exclusive > 0) {
            // Each refusal uses up one, so with a count of 2 the third try gets past this check.
            --drive->busy_exclusive;
            return EBUSY;
        }
        for (const auto& h : self->handles_)
            if (h.second.drive == drive && h.second.exclusive) return EBUSY;
    }
    *handle = self->next_handle_++;
    self->handles_[*handle] = Handle{drive, write, exclusive};
    return 0;
}

void SimulatedDrives::t_close(void* context, int handle) {
    auto* self = static_cast<SimulatedDrives*>(context);
    std::lock_guard<std::mutex> guard(self->lock_);
    self->handles_.erase(handle);
}

// The lock is held for the whole command, so commands to all the drives run one at a time.
void SimulatedDrives::t_command(void* context, int handle, const uint8_t* cdb, uint8_t cdb_length, void* data,
                                uint32_t length, ScsiDirection direction, uint32_t timeout_ms, ScsiResult* result) {
    auto* self = static_cast<SimulatedDrives*>(context);
    std::lock_guard<std::mutex> guard(self->lock_);
    auto it = self->handles_.find(handle);
    if (it == self->handles_.end()) {
        *result = ScsiResult{};
        // There is no return value, so a closed or unknown handle is reported through the result.
        result->os_error = EBADF;
        return;
    }
    it->second.drive->execute(cdb, cdb_length, data, length, direction, timeout_ms, result);
}

int SimulatedDrives::t_tray(void* context, int handle, TrayAction action) {
    auto* self = static_cast<SimulatedDrives*>(context);
    std::lock_guard<std::mutex> guard(self->lock_);
    auto it = self->handles_.find(handle);
    if (it == self->handles_.end()) return EBADF;
    return it->second.drive->tray(action);
}

int SimulatedDrives::t_device_number(void* context, int handle, uint32_t* major, uint32_t* minor) {
    auto* self = static_cast<SimulatedDrives*>(context);
    std::lock_guard<std::mutex> guard(self->lock_);
    auto it = self->handles_.find(handle);
    if (it == self->handles_.end()) return EBADF;
    *major = it->second.drive->major;
    *minor = it->second.drive->minor;
    return 0;
}

int SimulatedDrives::t_unmount(const std::string& mount_point) {
    // The callback has only the mount point to go by, so the instance comes from g_current.
    SimulatedDrives* self = g_current;
    if (!self) return EINVAL;
    std::lock_guard<std::mutex> guard(self->lock_);
    // The last of several mounts at one point is the one on top.
    for (auto it = self->mounts_.rbegin(); it != self->mounts_.rend(); ++it) {
        if (it->point != mount_point) continue;
        // Counts down like busy_exclusive, and the mount stays in the table until a try succeeds.
        if (it->drive->unmount_busy > 0) {
            --it->drive->unmount_busy;
            return EBUSY;
        }
        // The base of a reverse iterator points one element further on, so next(it).base() is the
        // mount found. Erasing ends the use of the iterators, hence the return right after the
        // table is rewritten.
        self->mounts_.erase(std::next(it).base());
        self->unmounted.push_back(mount_point);
        self->write_mountinfo();
        return 0;
    }
    return EINVAL;
}

}  // namespace qvx::test
