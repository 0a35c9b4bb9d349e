// Cue sheets: which file holds an image's data track and where it starts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qvx {

// Raw sector size of a track mode ("MODE1/2352" gives 2352), compared after
// upper-casing; 0 for AUDIO and any other mode that is not a data mode.
uint32_t cue_track_mode(std::u16string_view mode);

// Reads and decodes a cue sheet file: UTF-8 after a byte-order mark or when
// the whole is well-formed UTF-8, else Windows-1252 (Windows-1258 when the
// language is Vietnamese). Throws Error, -5 for a file over 4 MiB.
std::u16string load_cue_text(const std::u16string& path);

struct CueDataTrack {
    std::u16string file_name;       // as written; may be empty
    uint32_t raw_sector_size = 0;   // 0 when no data track was found
    int64_t start_sector = 0;       // its INDEX 01, 0 when there is none
};

// The first data track of a cue sheet's text.
CueDataTrack parse_cue_sheet(std::u16string_view text);

struct CueImage {
    std::u16string data_path;  // the data file, found on disk
    int64_t start_hint = 0;    // byte offset of the data track's INDEX 01
};

// Reads the cue sheet and finds its data file: relative names are taken
// from the cue sheet's folder, "\" as "/", a name differing only in case
// when the exact one is missing, and the .bin beside the cue sheet when the
// named file is not there. Throws Error (-5, -6).
CueImage open_cue_sheet(const std::u16string& cue_path);

}  // namespace qvx
