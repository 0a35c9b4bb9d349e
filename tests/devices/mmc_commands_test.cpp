/*
 * Builds MMC commands with fixed arguments and compares each with a row written out by hand. The
 * rows call the builders while the table is being set up, hex turns a finished command block into
 * text, and the loop then checks that text, the data length, the direction and the time-out. No
 * drive or device node takes part, so a failure here points to the builders or to the table
 * itself.
 */
#include "engine/devices/mmc_commands.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace qvx {
namespace {

// Reads as many bytes as the command claims in cdb_length, so a wrong length shows up as missing
// or extra bytes in the text. A length of 0 gives an empty string.
std::string hex(const MmcCommand& c) {
    std::string text;
    for (uint8_t i = 0; i < c.cdb_length; ++i) {
        // Two digits and the terminating null need three of the four chars, since a uint8_t never
        // prints wider than FF.
        char part[4];
        std::snprintf(part, sizeof part, "%02X", c.cdb[i]);
        // The space goes before every byte but the first, because a trailing one would break the
        // exact match with the table.
        if (i) text += ' ';
        text += part;
    }
    return text;
}

// Every command block as the drive must receive it, with its data and
// time-out.
TEST(MmcCommands, BlocksDataAndTimeOuts) {
    using D = ScsiDirection;
    // Multi-byte fields go out high byte first: speed 1385 is 0x0569 and appears as 05 69. For
    // READ(10) and WRITE(10) the length is the block count times 2048, so 32 blocks give 65536.
    struct Case {
        const char* name;
        MmcCommand command;
        const char* cdb;
        uint32_t length;
        D direction;
        uint32_t timeout_s;
    } cases[] = {
        {"TEST UNIT READY", mmc::test_unit_ready(), "00 00 00 00 00 00", 0, D::None, 10},
        {"GET CONFIGURATION", mmc::get_configuration(), "46 02 00 00 00 00 00 04 00 00", 1024, D::In, 60},
        {"READ DISC INFORMATION", mmc::read_disc_information(), "51 00 00 00 00 00 00 00 22 00", 34, D::In, 60},
        {"READ TRACK INFORMATION", mmc::read_track_information(), "52 01 00 00 00 FF 00 00 30 00", 48, D::In, 60},
        {"READ FORMAT CAPACITIES", mmc::read_format_capacities(), "23 00 00 00 00 00 00 00 40 00", 64, D::In, 60},
        {"READ CAPACITY", mmc::read_capacity(), "25 00 00 00 00 00 00 00 00 00", 8, D::In, 60},
        {"READ(10)", mmc::read10(0x01020304, 32), "28 00 01 02 03 04 00 00 20 00", 65536, D::In, 60},
        {"READ(10) last", mmc::read10(0xFFFFFFFF, 1), "28 00 FF FF FF FF 00 00 01 00", 2048, D::In, 60},
        {"WRITE(10)", mmc::write10(0x00ABCDEF, 0x0102), "2A 00 00 AB CD EF 00 01 02 00", 0x0102 * 2048, D::Out, 120},
        {"SET CD SPEED max", mmc::set_cd_speed(0xFFFF), "BB 00 FF FF FF FF 00 00 00 00 00 00", 0, D::None, 60},
        {"SET CD SPEED 1385", mmc::set_cd_speed(1385), "BB 00 FF FF 05 69 00 00 00 00 00 00", 0, D::None, 60},
        {"MODE SENSE(10) 05", mmc::mode_sense_write_parameters(), "5A 08 05 00 00 00 00 00 44 00", 68, D::In, 60},
        {"MODE SELECT(10)", mmc::mode_select(68), "55 10 00 00 00 00 00 00 44 00", 68, D::Out, 60},
        {"MODE SELECT(10) 60", mmc::mode_select(60), "55 10 00 00 00 00 00 00 3C 00", 60, D::Out, 60},
        {"SYNCHRONIZE CACHE", mmc::synchronize_cache(), "35 02 00 00 00 00 00 00 00 00", 0, D::None, 600},
        {"CLOSE TRACK", mmc::close_track(0x0102), "5B 01 01 00 01 02 00 00 00 00", 0, D::None, 600},
        {"CLOSE SESSION", mmc::close_session(2), "5B 01 02 00 00 00 00 00 00 00", 0, D::None, 600},
        {"FINALIZE", mmc::close_session(6), "5B 01 06 00 00 00 00 00 00 00", 0, D::None, 600},
        {"BLANK full", mmc::blank(0), "A1 10 00 00 00 00 00 00 00 00 00 00", 0, D::None, 3600},
        {"BLANK minimal", mmc::blank(1), "A1 11 00 00 00 00 00 00 00 00 00 00", 0, D::None, 3600},
        {"PREVENT", mmc::prevent_allow_medium_removal(true), "1E 00 00 00 01 00", 0, D::None, 10},
        {"ALLOW", mmc::prevent_allow_medium_removal(false), "1E 00 00 00 00 00", 0, D::None, 10},
        {"EJECT", mmc::start_stop_unit(true, false), "1B 00 00 00 02 00", 0, D::None, 60},
        {"LOAD", mmc::start_stop_unit(true, true), "1B 00 00 00 03 00", 0, D::None, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // hex returns a std::string, so this compares the characters and not two pointers.
        EXPECT_EQ(hex(c.command), c.cdb);
        EXPECT_EQ(c.command.data_length, c.length);
        EXPECT_EQ(c.command.direction, c.direction);
        EXPECT_EQ(c.command.timeout_s, c.timeout_s);
    }
}

}  // namespace
}  // namespace qvx
