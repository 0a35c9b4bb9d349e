/*
 * Builds command blocks for the drive as plain values; nothing is sent here. The builders pass
 * their bytes to make, directly or by way of data_in or no_data, and get back a block with its
 * data length, direction and time-out. OpticalDevice unpacks those fields when it sends one. No
 * state is kept between calls, so the order of commands is the caller's concern.
 */
#include "mmc_commands.h"

#include <initializer_list>

namespace qvx::mmc {

namespace {

// The bytes go into a fixed array, so a list may hold at most 12. A zero data_length overrides the
// direction with None, as for mode_select(0).
MmcCommand make(std::initializer_list<uint8_t> cdb, uint32_t data_length, ScsiDirection direction,
                uint32_t timeout_s) {
    MmcCommand c;
    for (uint8_t b : cdb) c.cdb[c.cdb_length++] = b;
    c.data_length = data_length;
    c.direction = data_length ? direction : ScsiDirection::None;
    c.timeout_s = timeout_s;
    return c;
}

MmcCommand data_in(std::initializer_list<uint8_t> cdb, uint32_t data_length) {
    return make(cdb, data_length, ScsiDirection::In, 60);
}

MmcCommand no_data(std::initializer_list<uint8_t> cdb, uint32_t timeout_s) {
    return make(cdb, 0, ScsiDirection::None, timeout_s);
}

// Keeps the low eight bits after the shift, so LBA 0x00012345, taken at 24, 16, 8 and 0, becomes
// 00 01 23 45.
uint8_t byte(uint32_t value, int shift) { return static_cast<uint8_t>(value >> shift); }

}  // namespace

MmcCommand test_unit_ready() { return no_data({0x00, 0, 0, 0, 0, 0}, 10); }

// 1024 is 0x0400, so the length field needs both of its bytes: 04 00.
MmcCommand get_configuration() {
    return data_in({0x46, 0x02, 0, 0, 0, 0, 0, byte(kConfigurationBytes, 8), byte(kConfigurationBytes, 0), 0},
                   kConfigurationBytes);
}

MmcCommand read_disc_information() {
    return data_in({0x51, 0, 0, 0, 0, 0, 0, 0, kDiscInformationBytes, 0}, kDiscInformationBytes);
}

MmcCommand read_track_information() {
    return data_in({0x52, 0x01, 0, 0, 0, 0xFF, 0, 0, kTrackInformationBytes, 0}, kTrackInformationBytes);
}

MmcCommand read_format_capacities() {
    return data_in({0x23, 0, 0, 0, 0, 0, 0, 0, kFormatCapacitiesBytes, 0}, kFormatCapacitiesBytes);
}

MmcCommand read_capacity() { return data_in({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, kCapacityBytes); }

// The block counts sectors, the transfer bytes: a count of 16 moves 32768 bytes.
MmcCommand read10(uint32_t lba, uint16_t count) {
    return make({0x28, 0, byte(lba, 24), byte(lba, 16), byte(lba, 8), byte(lba, 0), 0, byte(count, 8),
                 byte(count, 0), 0},
                count * kSectorBytes, ScsiDirection::In, 60);
}

MmcCommand write10(uint32_t lba, uint16_t count) {
    return make({0x2A, 0, byte(lba, 24), byte(lba, 16), byte(lba, 8), byte(lba, 0), 0, byte(count, 8),
                 byte(count, 0), 0},
                count * kSectorBytes, ScsiDirection::Out, 120);
}

MmcCommand set_cd_speed(uint16_t write_speed) {
    return no_data({0xBB, 0, 0xFF, 0xFF, byte(write_speed, 8), byte(write_speed, 0), 0, 0, 0, 0, 0, 0}, 60);
}

MmcCommand mode_sense_write_parameters() {
    return data_in({0x5A, 0x08, 0x05, 0, 0, 0, 0, 0, kWriteParametersBytes, 0}, kWriteParametersBytes);
}

MmcCommand mode_select(uint16_t parameter_length) {
    return make({0x55, 0x10, 0, 0, 0, 0, 0, byte(parameter_length, 8), byte(parameter_length, 0), 0},
                parameter_length, ScsiDirection::Out, 60);
}

// Success means only that the drive accepted the command; the caller must still wait until it is
// ready.
MmcCommand synchronize_cache() { return no_data({0x35, 0x02, 0, 0, 0, 0, 0, 0, 0, 0}, 600); }

MmcCommand close_track(uint16_t track) {
    return no_data({0x5B, 0x01, 0x01, 0, byte(track, 8), byte(track, 0), 0, 0, 0, 0}, 600);
}

MmcCommand close_session(uint8_t function) { return no_data({0x5B, 0x01, function, 0, 0, 0, 0, 0, 0, 0}, 600); }

// The mask keeps type within three bits, clear of the 0x10 bit: type 1 gives 0x11.
MmcCommand blank(uint8_t type) {
    return no_data({0xA1, static_cast<uint8_t>(0x10 | (type & 0x07)), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 3600);
}

MmcCommand prevent_allow_medium_removal(bool prevent) {
    return no_data({0x1E, 0, 0, 0, static_cast<uint8_t>(prevent ? 1 : 0), 0}, 10);
}

MmcCommand start_stop_unit(bool load_eject, bool start) {
    return no_data({0x1B, 0, 0, 0, static_cast<uint8_t>((load_eject ? 2 : 0) | (start ? 1 : 0)), 0}, 60);
}

}  // namespace qvx::mmc
