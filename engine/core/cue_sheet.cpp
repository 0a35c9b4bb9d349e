/*
 * Turns a cue sheet into the path of a data file and a byte offset in it. The bytes are first
 * decoded to text, then scanned line by line for the first track of a known data mode, and the
 * name found there is looked up on disk. The parser touches no file, so it can run on text from
 * elsewhere; a sheet without a usable track is refused only when it is opened.
 */
#include "cue_sheet.h"

#include "disk_file.h"
#include "error.h"
#include "file_lookup.h"
#include "paths.h"
#include "text.h"

#include "../platform/os_codepage.h"

#include <algorithm>
#include <limits>

namespace qvx {

namespace {

constexpr int64_t kMaxCueBytes = 4 * 1024 * 1024;

std::u16string decode_ansi(std::string_view bytes) {
    std::u16string text;
    if (os::decode_codepage(is_vietnamese() ? "CP1258" : "CP1252", bytes.data(), bytes.size(), &text) == 0)
        return text;
    // Without the system's converter, Latin-1 still names most files right.
    text.assign(bytes.begin(), bytes.end());
    // Where char is signed, a byte above 0x7F widens with its sign: 0xE9 becomes 0xFFE9, and the
    // mask brings it back to 0x00E9.
    for (char16_t& unit : text) unit &= 0xFF;
    return text;
}

std::u16string decode_cue_bytes(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) return utf8_to_wide(bytes.substr(3));
    if (is_valid_utf8(bytes)) return utf8_to_wide(bytes);
    return decode_ansi(bytes);
}

// One number as the C library's "%d" reads it: white space, a sign, digits;
// values beyond 32 bits are held at the limit.
bool scan_number(std::u16string_view text, size_t& i, int64_t& value) {
    while (i < text.size() && is_space_unit(text[i])) ++i;
    // The sign is read through a copy of the position, so a sign without a digit after it is not
    // consumed.
    size_t at = i;
    bool negative = false;
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) negative = text[at++] == u'-';
    if (at >= text.size() || text[at] < u'0' || text[at] > u'9') return false;
    int64_t magnitude = 0;
    // Held at 2^31 after each digit, so a long run of digits cannot overflow, while a negative
    // value can still reach the lowest 32-bit number.
    for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at)
        magnitude = std::min<int64_t>(magnitude * 10 + (text[at] - u'0'), int64_t{1} << 31);
    value = negative ? -magnitude : std::min<int64_t>(magnitude, std::numeric_limits<int32_t>::max());
    i = at;
    return true;
}

// Minutes, seconds and frames of "mm:ss:ff" as a sector number (75 frames
// a second); missing numbers count as 0.
int64_t index_sector(std::u16string_view text) {
    int64_t parts[3] = {0, 0, 0};
    size_t i = 0;
    for (int k = 0; k < 3; ++k) {
        if (k > 0) {
            if (i >= text.size() || text[i] != u':') break;
            ++i;
        }
        if (!scan_number(text, i, parts[k])) break;
    }
    // A minute is 60 * 75 = 4500 frames, so "00:02:00" gives sector 150.
    return parts[0] * 4500 + parts[1] * 75 + parts[2];
}

// Expects a line that starts with "FILE ". A quoted name ends at the next quote, or at the line's
// end if there is none; an unquoted one ends at the last blank, so "FILE my disc.bin BINARY" gives
// "my disc.bin".
std::u16string file_name_of(std::u16string_view line) {
    std::u16string rest = trim_spaces(line.substr(5));
    if (!rest.empty() && rest[0] == u'"') {
        size_t close = rest.find(u'"', 1);
        return rest.substr(1, close == std::u16string::npos ? std::u16string::npos : close - 1);
    }
    size_t space = rest.rfind(u' ');
    if (space == std::u16string::npos) return rest;
    // Windows drops the blanks that a wide layout leaves before the type
    // word; on Linux they would be part of the name.
    return trim_spaces(std::u16string_view(rest).substr(0, space));
}

}  // namespace

uint32_t cue_track_mode(std::u16string_view mode) {
    std::u16string upper = to_upper(mode);
    if (upper == u"MODE1/2048" || upper == u"MODE2/2048") return 2048;
    if (upper == u"MODE1/2352" || upper == u"MODE2/2352") return 2352;
    if (upper == u"MODE2/2336") return 2336;
    return 0;
}

std::u16string load_cue_text(const std::u16string& path) {
    DiskFile file = open_regular_file(path);
    int64_t size = file.size();
    if (size > kMaxCueBytes)
        throw_error(ErrorCode::InvalidData, localized(u"Cue sheet is too large.", u"Tệp CUE quá lớn."));
    std::string bytes(static_cast<size_t>(size), '\0');
    size_t got = file.read_at(0, bytes.data(), bytes.size());
    // Drops the padding if the file became shorter after its size was taken.
    bytes.resize(got);
    return decode_cue_bytes(bytes);
}

CueDataTrack parse_cue_sheet(std::u16string_view text) {
    CueDataTrack track;
    std::u16string current_file;
    size_t begin = 0;
    // Equality lets the text after a final line feed, or an empty text, pass as one empty line;
    // begin then moves past the size and ends the loop.
    while (begin <= text.size()) {
        size_t end = text.find(u'\n', begin);
        if (end == std::u16string_view::npos) end = text.size();
        std::u16string line = trim_spaces(text.substr(begin, end - begin));
        begin = end + 1;
        std::u16string upper = to_upper(line);
        if (upper.starts_with(u"FILE ")) {
            current_file = file_name_of(line);
        } else if (upper.starts_with(u"TRACK ")) {
            // The mode is the last word of the trimmed line, whatever stands between it and
            // "TRACK".
            std::u16string mode = upper.substr(upper.rfind(u' ') + 1);
            if (track.raw_sector_size == 0 && mode != u"AUDIO") {
                // An unknown mode names the file but leaves the choice open.
                track.file_name = current_file;
                track.raw_sector_size = cue_track_mode(mode);
            }
        } else if (upper.starts_with(u"INDEX 01") && track.raw_sector_size != 0 && !track.file_name.empty()) {
            // An index of an earlier audio track never gets here, because the sector size is still
            // 0 then.
            track.start_sector = index_sector(std::u16string_view(line).substr(8));
            break;
        }
    }
    return track;
}

CueImage open_cue_sheet(const std::u16string& cue_path) {
    CueDataTrack track = parse_cue_sheet(load_cue_text(cue_path));
    if (track.raw_sector_size == 0 || track.file_name.empty()) {
        throw_error(ErrorCode::InvalidData,
                    localized(u"The cue sheet has no data track.", u"Tệp CUE không có track dữ liệu."));
    }
    std::u16string name = track.file_name;
    std::replace(name.begin(), name.end(), u'\\', u'/');
    std::u16string named = absolute_path(name[0] == u'/' ? name : path_join(path_parent(cue_path), name));
    std::u16string found = find_file_any_case(named);
    // The fallback swaps the last four characters, so "disc.cue" leads to "disc.bin". A failure
    // still reports the name from the sheet.
    if (found.empty() && cue_path.size() >= 4)
        found = find_file_any_case(cue_path.substr(0, cue_path.size() - 4) + u".bin");
    if (found.empty()) {
        throw_error(ErrorCode::NotFound, localized(u"Data file referenced by the cue sheet was not found: ",
                                                   u"Không tìm thấy tệp dữ liệu mà tệp CUE tham chiếu: ") +
                                             named);
    }
    // For example, INDEX 01 at 00:02:00 with 2352-byte sectors gives 150 * 2352 = 352800.
    return CueImage{found, track.start_sector * track.raw_sector_size};
}

}  // namespace qvx
