// Cue sheets as the many programs that write them do: quoted or bare names,
// any encoding, a byte-order mark or none, audio tracks around the data.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qvx::test {

struct CueTrackEntry {
    std::string mode = "MODE1/2352";  // written as given: "AUDIO", "MODE2/2352", "CDG", ...
    std::string index01 = "00:00:00";  // empty writes no INDEX 01 line
};

struct CueFileEntry {
    std::string name;  // bytes as written, in any encoding, "\" kept
    bool quoted = true;
    std::string type = "BINARY";
    std::vector<CueTrackEntry> tracks;
};

struct CueTextOptions {
    bool byte_order_mark = false;
    std::string line_end = "\r\n";
};

// The text of a cue sheet; tracks are numbered from 01 across the files.
std::string cue_sheet_text(const std::vector<CueFileEntry>& files, const CueTextOptions& options = {});
void write_cue_sheet(const std::filesystem::path& cue, const std::vector<CueFileEntry>& files,
                     const CueTextOptions& options = {});
// The usual sheet of one data file holding one track.
void write_single_track_cue(const std::filesystem::path& cue, const std::string& data_name,
                            const std::string& mode = "MODE1/2352");

// Windows-1252 bytes of UTF-8 text whose characters all lie in Latin-1;
// any other character becomes '?'.
std::string utf8_to_cp1252(std::string_view utf8);

}  // namespace qvx::test
