// The command blocks of every MMC command the engine sends, with the data
// each moves and its time-out. Multi-byte fields are big-endian.
#pragma once

#include "mmc_transport.h"

#include <cstdint>

namespace qvx {

constexpr uint32_t kSectorBytes = 2048;

struct MmcCommand {
    uint8_t cdb[12] = {};
    uint8_t cdb_length = 0;
    uint32_t data_length = 0;
    ScsiDirection direction = ScsiDirection::None;
    uint32_t timeout_s = 0;
};

namespace mmc {

// Data lengths of the replies read_media_info asks for.
constexpr uint32_t kConfigurationBytes = 1024;
constexpr uint32_t kDiscInformationBytes = 34;
constexpr uint32_t kTrackInformationBytes = 48;
constexpr uint32_t kFormatCapacitiesBytes = 64;
constexpr uint32_t kCapacityBytes = 8;
constexpr uint32_t kWriteParametersBytes = 68;

MmcCommand test_unit_ready();
// Starting feature 0 (the profile list), that one feature only.
MmcCommand get_configuration();
MmcCommand read_disc_information();
// Track 0xFF: the invisible or incomplete track.
MmcCommand read_track_information();
MmcCommand read_format_capacities();
MmcCommand read_capacity();
MmcCommand read10(uint32_t lba, uint16_t count);
MmcCommand write10(uint32_t lba, uint16_t count);
// Read speed 0xFFFF (the drive's maximum); write speed in kB/s.
MmcCommand set_cd_speed(uint16_t write_speed);
// Page 05 (write parameters), current values, no block descriptors.
MmcCommand mode_sense_write_parameters();
// PF set; the parameter list length is the bytes sent.
MmcCommand mode_select(uint16_t parameter_length);
// Immed set.
MmcCommand synchronize_cache();
// Immed, close function 1 for the track.
MmcCommand close_track(uint16_t track);
// Immed, close function 2 (session) or 6 (finalize), track field 0.
MmcCommand close_session(uint8_t function);
// Immed; type 0 blanks the whole disc, 1 is a minimal blank.
MmcCommand blank(uint8_t type);
// The fallbacks of the tray calls where the system offers none.
MmcCommand prevent_allow_medium_removal(bool prevent);
MmcCommand start_stop_unit(bool load_eject, bool start);

}  // namespace mmc

}  // namespace qvx
