// What the simulated drive answers to the commands that read its state:
// configuration, disc and track information, capacities and mode page 05.
#include "simulated_drive.h"

#include "simulated_drive_kinds.h"

#include "engine/core/byte_order.h"

#include <algorithm>

namespace qvx::test {

namespace {

// Builds the byte replies that tell the host about the drive and its disc, and takes in a new
// write parameters page. The information replies are worked out afresh from the disc's fields on
// each call, so they follow what writing, closing and blanking changed. Page 05 is kept between
// commands: MODE SENSE hands it out, MODE SELECT replaces it after checking it, and the first
// accepted one sets page_selected_, which writing needs on some media.
constexpr uint32_t kSector = 2048;
// What a drive reports as its largest capacity with no disc in it.
constexpr uint32_t kNoMediaCapacity = 24438784;

// Stores three bytes, highest first: 2048 becomes 00 08 00.
void store_be24(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value >> 16);
    store_be16(p + 1, value);
}

// The reply cut to the allocation length of the command.
std::vector<uint8_t> within(std::vector<uint8_t> bytes, uint32_t allocation) {
    // Only the bytes are cut. Length fields are filled in before this, so a host with a short
    // allocation still learns the full size and can ask again.
    if (bytes.size() > allocation) bytes.resize(allocation);
    return bytes;
}

}  // namespace

void SimulatedDrive::get_configuration(const uint8_t* cdb, Reply& reply) {
    const uint8_t rt = cdb[1] & 0x03;
    const uint16_t start = load_be16(cdb + 2);
    // A disc that is not ready yet reports profile 0, and no entry in the list is then marked
    // current.
    const uint16_t current = ready() ? disc_->profile : 0;
    std::vector<uint8_t> b(8);
    // RT 2 asks for the one feature at the starting number.
    if (start == 0 || rt != 2) {
        uint8_t header[4] = {0x00, 0x00, 0x03, static_cast<uint8_t>(4 * profiles.size())};
        b.insert(b.end(), header, header + 4);
        for (uint16_t p : profiles) {
            uint8_t d[4] = {};
            store_be16(d, p);
            d[2] = p == current ? 1 : 0;
            b.insert(b.end(), d, d + 4);
        }
    }
    // The length leaves out its own four bytes: two profiles give 8 + 4 + 8 = 20 bytes and the
    // value 16.
    store_be32(b.data(), static_cast<uint32_t>(b.size() - 4));
    store_be16(b.data() + 6, current);
    reply.give(within(b, load_be16(cdb + 7)));
}

void SimulatedDrive::read_disc_information(Reply& reply) {
    const SimDisc& d = *disc_;
    std::vector<uint8_t> b(34);
    store_be16(b.data(), 32);
    uint8_t session_state = 0;
    // State 3 is a complete session, 1 one with data in it and 0 an empty one, such as the session
    // opened after the last was closed.
    if (d.disc_status == 2)
        session_state = 3;
    else if (d.disc_status == 1 && (d.track != d.first_track_in_session || d.nwa > d.track_start))
        session_state = 1;
    // An erasable, appendable disc with data in its open session gives 0x10 | 1 << 2 | 1 = 0x15.
    b[2] = static_cast<uint8_t>((d.erasable ? 0x10 : 0) | session_state << 2 | (d.disc_status & 3));
    b[3] = 1;
    // Session and track numbers are split: the low bytes go here, the high bytes in 9 to 11.
    b[4] = static_cast<uint8_t>(d.sessions);
    b[5] = static_cast<uint8_t>(d.first_track_in_session);
    b[6] = static_cast<uint8_t>(d.track);
    b[7] = 0x20;
    b[9] = static_cast<uint8_t>(d.sessions >> 8);
    b[10] = static_cast<uint8_t>(d.first_track_in_session >> 8);
    b[11] = static_cast<uint8_t>(d.track >> 8);
    // All ones says that a complete disc has no place for another session.
    store_be32(&b[16], d.disc_status == 2 ? 0xFFFFFFFF : d.track_start);
    store_be32(&b[20], d.capacity);
    reply.give(b);
}

void SimulatedDrive::read_track_information(const uint8_t* cdb, Reply& reply) {
    const SimDisc& d = *disc_;
    // Only addressing by track number is answered, not by LBA or session.
    if ((cdb[1] & 0x03) != 1) {
        reply.sense(0x5, 0x24, 0x00);
        return;
    }
    // 0xFF asks for the open track without knowing its number.
    const uint32_t number = load_be32(cdb + 2);
    uint16_t track = d.track;
    uint32_t start = 0, size = 0, nwa = 0, free = 0;
    bool nwa_valid = false;
    if (kind::overwritable(d.profile)) {
        track = 1;
        size = free = d.capacity;
        nwa_valid = true;
    } else if (d.disc_status == 2 || (number != 0xFF && number < d.track)) {
        // A complete track: only the last one is kept.
        if (number != 0xFF && number != (d.disc_status == 2 ? d.track : d.track - 1u)) {
            reply.sense(0x5, 0x24, 0x00);
            return;
        }
        if (number != 0xFF) track = static_cast<uint16_t>(number);
        start = d.last_track_start;
        size = d.recorded_end - std::min(d.recorded_end, start);
    } else if (number == 0xFF || number == d.track) {
        start = d.track_start;
        nwa = d.nwa;
        nwa_valid = true;
        // Held at 0 because the gap between sessions can carry the next writable address past the
        // capacity, and the subtraction would wrap.
        free = d.capacity - std::min(d.capacity, d.nwa);
        size = d.capacity - std::min(d.capacity, d.track_start);
    } else {
        reply.sense(0x5, 0x24, 0x00);
        return;
    }
    std::vector<uint8_t> b(48);
    store_be16(b.data(), 46);
    b[2] = static_cast<uint8_t>(track);
    b[3] = static_cast<uint8_t>(d.sessions);
    b[5] = kind::cd(d.profile) ? 0x04 : 0x07;
    b[6] = static_cast<uint8_t>((nwa_valid && nwa == start ? 0x40 : 0x00) | 0x01);
    // With report_nwa off the address stays in the reply but is not marked valid, so a host that
    // skips this bit goes unnoticed only if it reads the bytes anyway.
    b[7] = nwa_valid && report_nwa ? 0x01 : 0x00;
    store_be32(&b[8], start);
    store_be32(&b[12], nwa);
    store_be32(&b[16], free);
    store_be32(&b[24], size);
    b[32] = static_cast<uint8_t>(track >> 8);
    b[33] = static_cast<uint8_t>(d.sessions >> 8);
    reply.give(b);
}

// Answers without a ready disc too. The descriptor type is 1 for unformatted or blank, 2 for
// formatted or written, and 3 for no known medium.
void SimulatedDrive::read_format_capacities(Reply& reply) {
    std::vector<uint8_t> b(12);
    b[3] = 8;
    uint32_t blocks = kNoMediaCapacity;
    uint8_t type = 3;
    if (ready()) {
        const SimDisc& d = *disc_;
        blocks = d.capacity;
        if (d.capacity_type > 0)
            type = static_cast<uint8_t>(d.capacity_type);
        else if (kind::overwritable(d.profile))
            type = d.formatted ? 2 : 1;
        else
            type = d.disc_status == 0 ? 1 : 2;
        if (kind::overwritable(d.profile)) {
            // One formattable descriptor: a full format of the whole disc.
            uint8_t f[8] = {};
            store_be32(f, d.capacity);
            // The format type sits in the upper six bits, so 0x26 is stored as 0x98.
            f[4] = static_cast<uint8_t>((d.profile == profile::kDvdPlusRw ? 0x26 : 0x00) << 2);
            store_be24(f + 5, kSector);
            b.insert(b.end(), f, f + 8);
            // Two descriptors of 8 bytes now follow the header.
            b[3] = 16;
        }
    }
    // Type 3: no disc, or one whose capacity the drive cannot tell.
    store_be32(&b[4], type == 3 ? kNoMediaCapacity : blocks);
    b[8] = type;
    store_be24(&b[9], kSector);
    reply.give(b);
}

void SimulatedDrive::read_capacity(Reply& reply) {
    const SimDisc& d = *disc_;
    uint32_t end = kind::overwritable(d.profile) ? d.capacity : d.recorded_end;
    std::vector<uint8_t> b(8);
    // The reply holds the last address, not the count: 1000 sectors answer 999. An empty disc
    // answers 0 rather than wrapping below it.
    store_be32(b.data(), last_lba_reply >= 0 ? static_cast<uint32_t>(last_lba_reply) : end ? end - 1 : 0);
    store_be32(&b[4], kSector);
    reply.give(b);
}

void SimulatedDrive::mode_sense(const uint8_t* cdb, Reply& reply) {
    if ((cdb[2] & 0x3F) != 0x05) {
        reply.sense(0x5, 0x24, 0x00);
        return;
    }
    // The page is built on first use, and again when page_length has been changed since.
    if (page_.size() != static_cast<size_t>(page_length) + 2) reset_write_page();
    std::vector<uint8_t> b(8);
    if (mode_block_descriptor) {
        b[7] = 8;
        uint8_t descriptor[8] = {};
        store_be24(descriptor + 5, kSector);
        b.insert(b.end(), descriptor, descriptor + 8);
    }
    size_t at = b.size();
    b.insert(b.end(), page_.begin(), page_.end());
    // Set in the reply only, never in page_, so a host that sends the page back unchanged is
    // refused by mode_select.
    if (page_savable) b[at] |= 0x80;
    store_be16(b.data(), static_cast<uint32_t>(b.size() - 2));
    reply.give(within(b, load_be16(cdb + 7)));
}

// Checks the whole list before storing anything, so a refused page leaves the earlier one in
// force.
void SimulatedDrive::mode_select(const uint8_t* cdb, const uint8_t* out, Reply& reply) {
    const uint32_t n = load_be16(cdb + 7);
    if (!(cdb[1] & 0x10)) {
        reply.sense(0x5, 0x24, 0x00);
        return;
    }
    // Parameter list length error: the list must hold the header, any
    // block descriptors and exactly the one page.
    if (n > reply.length || n < 10 || !out) {
        reply.sense(0x5, 0x1A, 0x00);
        return;
    }
    // The page follows the 8-byte header and any block descriptors: offset 8 without one, 16 with
    // one.
    const uint32_t at = 8 + load_be16(out + 6);
    if (at + 2 > n) {
        reply.sense(0x5, 0x1A, 0x00);
        return;
    }
    const uint8_t* page = out + at;
    if (load_be16(out) != 0 || (page[0] & 0x3F) != 0x05 || (page[0] & 0x80) || page[1] != page_length) {
        reply.sense(0x5, 0x26, 0x00);
        return;
    }
    // With a page length of 0x32 and no descriptor the list must be 8 + 2 + 50 = 60 bytes.
    if (at + 2 + page_length != n) {
        reply.sense(0x5, 0x1A, 0x00);
        return;
    }
    const uint16_t p = disc_ ? disc_->profile : 0;
    if (kind::uses_write_page(p)) {
        const uint8_t write_type = page[2] & 0x0F;
        // CDs take write types 1 and 2, recordable DVDs 0 and 2. With no disc in the tray this
        // check is passed over.
        bool allowed = kind::cd(p) ? write_type == 1 || write_type == 2 : write_type == 0 || write_type == 2;
        if (!allowed || page[4] != 0x08) {
            reply.sense(0x5, 0x26, 0x00);
            return;
        }
    }
    page_.assign(page, page + 2 + page_length);
    page_selected_ = true;
}

}  // namespace qvx::test
