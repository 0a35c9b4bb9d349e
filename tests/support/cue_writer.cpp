/*
 * Composes cue sheet text from lists of files and tracks, and writes it out. Names, types and
 * modes go in byte for byte, without checks or escapes, so a test can produce odd sheets as well
 * as ordinary ones. The code page conversion supplies names in a legacy encoding.
 */
#include "cue_writer.h"

#include "temp_dir.h"

#include <cstdio>

namespace qvx::test {

std::string cue_sheet_text(const std::vector<CueFileEntry>& files, const CueTextOptions& options) {
    std::string text = options.byte_order_mark ? "\xEF\xBB\xBF" : "";
    // Counts on through all the files: two files of two tracks each give 01 to 04.
    int number = 1;
    for (const CueFileEntry& file : files) {
        text += "FILE " + (file.quoted ? "\"" + file.name + "\"" : file.name) + " " + file.type + options.line_end;
        for (const CueTrackEntry& track : file.tracks) {
            char line[64];
            // Only the number passes through the fixed buffer; the mode is appended as a string,
            // so its length doesn't matter.
            std::snprintf(line, sizeof line, "  TRACK %02d ", number++);
            text += line + track.mode + options.line_end;
            if (!track.index01.empty()) text += "    INDEX 01 " + track.index01 + options.line_end;
        }
    }
    return text;
}

void write_cue_sheet(const std::filesystem::path& cue, const std::vector<CueFileEntry>& files,
                     const CueTextOptions& options) {
    write_file(cue, cue_sheet_text(files, options));
}

void write_single_track_cue(const std::filesystem::path& cue, const std::string& data_name, const std::string& mode) {
    write_cue_sheet(cue, {{data_name, true, "BINARY", {{mode, "00:00:00"}}}});
}

std::string utf8_to_cp1252(std::string_view utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        auto b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
        } else if ((b == 0xC2 || b == 0xC3) && i + 1 < utf8.size()) {
            // Joins the low bits of a two-byte sequence: C3 A9 gives 0xC0 | 0x29 = 0xE9.
            unsigned cp = ((b & 0x1F) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F);
            // From 0xA0 up the code point equals the Windows-1252 byte; 0x80 to 0x9F mean other
            // characters there.
            out.push_back(cp >= 0xA0 ? static_cast<char>(cp) : '?');
        } else {
            // The continuation bytes are skipped too, so a three-byte character leaves one '?'.
            out.push_back('?');
            while (i + 1 < utf8.size() && (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80) ++i;
        }
    }
    return out;
}

}  // namespace qvx::test
