#include "media_info.h"

#include "mmc_commands.h"
#include "optical_device.h"

#include "engine/core/byte_order.h"
#include "engine/core/error.h"

#include <algorithm>
#include <initializer_list>

namespace qvx {

namespace {

// A disc that has just gone in may take this long to spin up.
constexpr int kSpinUpMinutes = 1;

bool in_set(uint16_t profile, std::initializer_list<uint16_t> set) {
    return std::find(set.begin(), set.end(), profile) != set.end();
}

// Bytes the drive really sent of a data-in command that succeeded, capped
// by the length the reply gives for itself (`counted`).
size_t reply_length(const OpticalDevice& device, const MmcCommand& command, uint64_t counted) {
    uint32_t got = command.data_length - std::min(device.last_residual(), command.data_length);
    return static_cast<size_t>(std::min<uint64_t>(got, counted));
}

// Profile List feature of GET CONFIGURATION.
void read_configuration(OpticalDevice& device, MediaInfo& m) {
    const MmcCommand command = mmc::get_configuration();
    uint8_t reply[mmc::kConfigurationBytes];
    if (!device.scsi_command(command, reply, nullptr)) return;
    size_t valid = reply_length(device, command, uint64_t{load_be32(reply)} + 4);
    if (valid < 8) return;
    m.profile = load_be16(reply + 6);
    if (valid < 12 || load_be16(reply + 8) != 0) return;
    size_t count = reply[11] / 4;
    for (size_t i = 0; i < count && 12 + 4 * (i + 1) <= valid; ++i)
        if (is_writable_profile(load_be16(reply + 12 + 4 * i))) m.is_writer = true;
}

bool spinning_up(const SenseData& s) { return s.key == 0x2 && s.asc == 0x04 && (s.ascq == 0x00 || s.ascq == 0x01); }

bool no_medium(const SenseData& s) { return s.key == 0x2 && s.asc == 0x3A; }

void read_disc_information(OpticalDevice& device, MediaInfo& m) {
    const MmcCommand command = mmc::read_disc_information();
    uint8_t reply[mmc::kDiscInformationBytes];
    if (!device.scsi_command(command, reply, nullptr)) return;
    // A reply cut short would read as a blank disc.
    if (reply_length(device, command, uint64_t{load_be16(reply)} + 2) < 12) return;
    uint8_t status = reply[2];
    m.blank = (status & 3) == 0;
    m.appendable = (status & 3) == 1;
    m.erasable = (status & 0x10) != 0;
    m.last_track = reply[11] * 256 + reply[6];
}

void read_track_information(OpticalDevice& device, MediaInfo& m) {
    const MmcCommand command = mmc::read_track_information();
    uint8_t reply[mmc::kTrackInformationBytes];
    if (!device.scsi_command(command, reply, nullptr)) return;
    if (reply_length(device, command, uint64_t{load_be16(reply)} + 2) < 20) return;
    if (reply[7] & 0x01) {
        m.next_writable = load_be32(reply + 12);
        m.next_writable_valid = true;
    }
    m.free_blocks = load_be32(reply + 16);
}

void read_format_capacities(OpticalDevice& device, MediaInfo& m) {
    const MmcCommand command = mmc::read_format_capacities();
    uint8_t reply[mmc::kFormatCapacitiesBytes];
    if (!device.scsi_command(command, reply, nullptr)) return;
    if (reply[3] < 8 || reply_length(device, command, uint64_t{reply[3]} + 4) < 12) return;
    m.capacity_type = reply[8] & 0x03;
    // Type 3 (no media, or unknown capacity) gives the largest capacity a
    // disc could have, not this disc's.
    if (m.capacity_type == 1 || m.capacity_type == 2) m.free_blocks = load_be32(reply + 4);
}

void read_capacity(OpticalDevice& device, MediaInfo& m) {
    const MmcCommand command = mmc::read_capacity();
    uint8_t reply[mmc::kCapacityBytes];
    if (!device.scsi_command(command, reply, nullptr)) return;
    if (reply_length(device, command, command.data_length) < command.data_length) return;
    // A last LBA of all ones is the drive saying it cannot tell.
    const uint32_t last_lba = load_be32(reply);
    if (last_lba != 0xFFFFFFFFu) m.recorded_blocks = int64_t{last_lba} + 1;
}

void read_media(OpticalDevice& device, MediaInfo& m) {
    read_configuration(device, m);
    SenseData sense;
    bool ready = device.scsi_command(mmc::test_unit_ready(), nullptr, &sense);
    if (!ready && sense.key == 0x6) ready = device.scsi_command(mmc::test_unit_ready(), nullptr, &sense);
    // A disc that has just gone in reports no profile until it has spun
    // up: read the profile again once it has.
    if (!ready && spinning_up(sense)) {
        sense = device.wait_ready(nullptr, kSpinUpMinutes);
        read_configuration(device, m);
    }
    if (!ready && no_medium(sense)) return;
    if (m.profile == 0) return;
    m.has_media = true;
    read_disc_information(device, m);
    read_track_information(device, m);
    if (is_overwritable_profile(m.profile)) {
        read_format_capacities(device, m);
        m.next_writable = 0;
        m.next_writable_valid = true;
    }
    if (!m.blank) read_capacity(device, m);
    if (!m.is_writer) m.is_writer = is_writable_profile(m.profile);
}

}  // namespace

const char16_t* profile_name(uint16_t profile) {
    switch (profile) {
        case 0x00: return u"No media";
        case 0x08: return u"CD-ROM";
        case 0x09: return u"CD-R";
        case 0x0A: return u"CD-RW";
        case 0x10: return u"DVD-ROM";
        case 0x11: return u"DVD-R";
        case 0x12: return u"DVD-RAM";
        case 0x13: return u"DVD-RW (RO)";
        case 0x14: return u"DVD-RW";
        case 0x15: return u"DVD-R DL";
        case 0x16: return u"DVD-R DL (Jump)";
        case 0x1A: return u"DVD+RW";
        case 0x1B: return u"DVD+R";
        case 0x2A: return u"DVD+RW DL";
        case 0x2B: return u"DVD+R DL";
        case 0x40: return u"BD-ROM";
        case 0x41: return u"BD-R";
        case 0x42: return u"BD-R (RRM)";
        case 0x43: return u"BD-RE";
        case 0x50: return u"HD DVD-ROM";
        default: return u"Unknown";
    }
}

bool is_writable_profile(uint16_t profile) {
    return in_set(profile, {0x09, 0x0A, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x1A, 0x1B, 0x2A, 0x2B, 0x41, 0x42, 0x43});
}

bool is_rewritable_profile(uint16_t profile) { return in_set(profile, {0x0A, 0x12, 0x13, 0x14, 0x1A, 0x2A, 0x43}); }

bool is_overwritable_profile(uint16_t profile) { return in_set(profile, {0x12, 0x13, 0x1A, 0x2A, 0x43}); }

MediaInfo read_media_info(OpticalDevice& device) {
    MediaInfo m;
    try {
        read_media(device, m);
    } catch (const Error&) {
        // Only a drive that never became ready throws; it keeps what it has.
    }
    return m;
}

}  // namespace qvx
