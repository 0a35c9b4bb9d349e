/*
 * Makes image files for a simulated drive and the text of the commands a test expects it to
 * receive. The fixture's statuses() and count() read back what the recorder and the drive's log
 * collected during a job. The functions in cdb spell a command block as two-digit uppercase hex
 * bytes separated by blanks, and lines() joins such pieces into one expected sequence.
 */
#include "optical_jobs.h"

#include <algorithm>
#include <cstdio>

namespace qvx::test {

std::filesystem::path OpticalJobTest::image(uint32_t sectors, uint32_t seed, const std::string& name) {
    const std::filesystem::path path = tmp / name;
    // Widened before multiplying, as 3,000,000 sectors make 6,144,000,000 bytes, more than 32 bits
    // hold.
    std::vector<uint8_t> bytes = pattern_bytes(static_cast<size_t>(sectors) * 2048, seed);
    stamp_volume_descriptors(bytes);
    write_file(path, bytes);
    return path;
}

void stamp_volume_descriptors(std::vector<uint8_t>& user_data) {
    // Sector 17 ends at byte 18 * 2048 = 36864; shorter data is left as it is.
    if (user_data.size() < 18 * 2048) return;
    // A type byte (1 for primary, 255 for the terminator), "CD001" and the version. Only these
    // seven bytes of each sector are replaced, and the rest keeps its pattern.
    const uint8_t primary[7] = {0x01, 'C', 'D', '0', '0', '1', 0x01};
    const uint8_t terminator[7] = {0xFF, 'C', 'D', '0', '0', '1', 0x01};
    std::copy(primary, primary + 7, user_data.begin() + 16 * 2048);
    std::copy(terminator, terminator + 7, user_data.begin() + 17 * 2048);
}

std::vector<std::u16string> OpticalJobTest::statuses() const {
    std::vector<std::u16string> texts;
    for (const Recorder::Call& c : recorder.calls)
        if (!c.text.empty()) texts.push_back(c.text);
    return texts;
}

size_t OpticalJobTest::count(uint8_t opcode) const {
    size_t n = 0;
    for (const SimCommand& c : drive.log()) n += c.opcode() == opcode;
    return n;
}

namespace cdb {

namespace {

std::string hex(std::initializer_list<unsigned> bytes) {
    std::string text;
    for (unsigned b : bytes) {
        // Room for two digits and the terminating NUL; the mask below lets callers pass shifted
        // values uncut, so 0x123 prints as "23".
        char part[4];
        std::snprintf(part, sizeof part, "%02X", b & 0xFF);
        if (!text.empty()) text += ' ';
        text += part;
    }
    return text;
}

std::string transfer(unsigned opcode, unsigned flags, uint32_t lba, uint16_t count) {
    // Address and count go in with the high byte first: write10(0x12345, 32) gives "2A 00 00 01 23
    // 45 00 00 20 00".
    return hex({opcode, flags, lba >> 24, lba >> 16, lba >> 8, lba, 0, unsigned(count) >> 8, count, 0});
}

}  // namespace

// These are whole blocks, with the allocation lengths included: kDiscInformation asks for 0x22 =
// 34 bytes and kFormatCapacities for 0x40 = 64.
const std::string kTestUnitReady = "00 00 00 00 00 00";
const std::string kGetConfiguration = "46 02 00 00 00 00 00 04 00 00";
const std::string kDiscInformation = "51 00 00 00 00 00 00 00 22 00";
const std::string kTrackInformation = "52 01 00 00 00 FF 00 00 30 00";
const std::string kFormatCapacities = "23 00 00 00 00 00 00 00 40 00";
const std::string kCapacity = "25 00 00 00 00 00 00 00 00 00";
const std::string kModeSense = "5A 08 05 00 00 00 00 00 44 00";
const std::string kSynchronizeCache = "35 02 00 00 00 00 00 00 00 00";

std::string write10(uint32_t lba, uint16_t count) { return transfer(0x2A, 0, lba, count); }
std::string read10(uint32_t lba, uint16_t count, bool fua) { return transfer(0x28, fua ? 0x08 : 0, lba, count); }
std::string set_speed(uint16_t write_speed) {
    // FF FF asks for the highest read speed; the write speed follows in kB/s, so 1764 becomes "06
    // E4".
    return hex({0xBB, 0, 0xFF, 0xFF, unsigned(write_speed) >> 8, write_speed, 0, 0, 0, 0, 0, 0});
}
std::string mode_select(uint16_t length) { return hex({0x55, 0x10, 0, 0, 0, 0, 0, unsigned(length) >> 8, length, 0}); }
std::string close_track(uint16_t track) { return hex({0x5B, 0x01, 0x01, 0, unsigned(track) >> 8, track, 0, 0, 0, 0}); }
std::string close_session(uint8_t function) { return hex({0x5B, 0x01, function, 0, 0, 0, 0, 0, 0, 0}); }
// 0x10 is the immediate bit, with which the drive answers before blanking is done; the type shares
// the byte in its low bits.
std::string blank(uint8_t type) { return hex({0xA1, 0x10u | type, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}); }
std::vector<std::string> polls(int n) { return std::vector<std::string>(static_cast<size_t>(n), kTestUnitReady); }

}  // namespace cdb

std::vector<std::string> lines(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

}  // namespace qvx::test
