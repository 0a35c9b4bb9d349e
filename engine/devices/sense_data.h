// The summary of a failed drive command and its message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qvx {

// The key of a command whose pass-through call itself failed (the host,
// the driver or the system); the device's last_error holds the errno.
constexpr uint8_t kTransportFailure = 0xFF;

struct SenseData {
    uint8_t key = 0;
    uint8_t asc = 0;
    uint8_t ascq = 0;
    uint8_t raw[32] = {};     // the first sense bytes as the drive returned them
    uint8_t raw_length = 0;   // how many of them it returned
    bool descriptor_format = false;
    // Reported for an earlier command (a write that failed in the drive's
    // buffer after its command had ended well).
    bool deferred = false;
    // The sense-key-specific progress of a long operation, 0 to 65535.
    bool progress_valid = false;
    uint16_t progress = 0;
};

// Reads fixed (0x70, 0x71) and descriptor (0x72, 0x73) sense, only within
// the bytes returned and the length the sense itself gives. Anything else
// leaves key, asc and ascq 0 and keeps the raw bytes.
SenseData parse_sense(const uint8_t* bytes, size_t length);

// "SCSI sense %X/%02X/%02X " and the meaning, or the system's message of
// last_error for a transport failure.
std::u16string sense_text(const SenseData& sense, int last_error);

}  // namespace qvx
