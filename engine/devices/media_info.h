// The state of the disc in a drive, and the MMC profiles the engine knows.
#pragma once

#include <cstdint>

namespace qvx {

class OpticalDevice;

struct MediaInfo {
    uint16_t profile = 0;      // the current MMC profile; 0 = none
    bool is_writer = false;    // the drive can write some profile of the writable set
    bool has_media = false;
    bool blank = false;        // disc status 0
    bool appendable = false;   // disc status 1 (incomplete disc)
    bool erasable = false;     // the Erasable bit of the disc information
    int64_t next_writable = 0; // of the invisible track; 0 for overwritable media
    // The drive said the next writable address holds (NWA_V), or the
    // medium is overwritable and written anywhere.
    bool next_writable_valid = false;
    int64_t free_blocks = 0;   // writable 2048-byte blocks
    int64_t recorded_blocks = 0;  // last recorded LBA + 1, for a disc that is not blank
    int32_t last_track = 1;    // last track number in the last session
    // Type of the current capacity descriptor read for overwritable media:
    // 0 none read, 1 unformatted, 2 formatted, 3 no media or unknown.
    uint8_t capacity_type = 0;
};

// English only, like every profile name.
const char16_t* profile_name(uint16_t profile);
bool is_writable_profile(uint16_t profile);
bool is_rewritable_profile(uint16_t profile);
// Random-access media: the capacity is the formatted size, no track or
// session is closed, erasing writes zeros.
bool is_overwritable_profile(uint16_t profile);

// Never throws; a command that fails leaves the defaults of its fields.
MediaInfo read_media_info(OpticalDevice& device);

}  // namespace qvx
