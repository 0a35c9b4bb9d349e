/*
 * Parses mount table text into records, one line at a time. parse_mountinfo cuts the text at
 * newlines; parse_line splits each line into views of that text, checks the numbers and copies the
 * unescaped strings into the record. A line that fails a check is dropped and reading goes on with
 * the next. Fields are split before they are unescaped, so a blank decoded from an escape cannot
 * cut a field in two.
 */
#include "mount_table.h"

namespace qvx {

namespace {

bool is_octal(char c) { return c >= '0' && c <= '7'; }

// Splits at single blanks; the kernel escapes blanks inside fields.
std::vector<std::string_view> split_fields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    while (start <= line.size()) {
        size_t end = line.find(' ', start);
        if (end == std::string_view::npos) end = line.size();
        // Empty pieces are skipped, so doubled blanks do not shift the field indexes.
        if (end > start) fields.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

bool parse_number(std::string_view text, uint32_t* value) {
    // Ten digits are enough for UINT32_MAX (4294967295) and cannot overflow the 64-bit sum.
    if (text.empty() || text.size() > 10) return false;
    uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    if (n > UINT32_MAX) return false;
    *value = static_cast<uint32_t>(n);
    return true;
}

bool parse_line(std::string_view line, MountRecord* record) {
    std::vector<std::string_view> fields = split_fields(line);
    // id parent major:minor root mount-point options [optional...] - type source super-options
    size_t separator = 0;
    // The optional fields vary in number, so the "-" is searched for after the six fixed ones.
    // Without optional fields it sits at index 6, and the line needs at least 9 fields.
    for (size_t i = 6; i < fields.size(); ++i) {
        if (fields[i] == "-") {
            separator = i;
            break;
        }
    }
    if (separator == 0 || fields.size() < separator + 3) return false;
    uint32_t id = 0, parent = 0;
    if (!parse_number(fields[0], &id) || !parse_number(fields[1], &parent)) return false;
    std::string_view device = fields[2];
    size_t colon = device.find(':');
    if (colon == std::string_view::npos) return false;
    if (!parse_number(device.substr(0, colon), &record->major) ||
        !parse_number(device.substr(colon + 1), &record->minor))
        return false;
    record->mount_id = static_cast<int32_t>(id);
    record->parent_id = static_cast<int32_t>(parent);
    record->root = unescape_mount_field(fields[3]);
    record->mount_point = unescape_mount_field(fields[4]);
    record->fs_type = unescape_mount_field(fields[separator + 1]);
    record->source = unescape_mount_field(fields[separator + 2]);
    return true;
}

}  // namespace

std::string unescape_mount_field(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && is_octal(field[i + 1]) && is_octal(field[i + 2]) &&
            is_octal(field[i + 3])) {
            // For example, \040 gives 0 * 64 + 4 * 8 + 0 = 32, a blank; \400 gives 256, which fits
            // no byte, so its characters are kept as they stand.
            int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            if (value <= 0xFF) {
                out.push_back(static_cast<char>(value));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

std::vector<MountRecord> parse_mountinfo(std::string_view text) {
    std::vector<MountRecord> records;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        // Made anew for each line, since a parse that fails late may already have set major.
        MountRecord record;
        if (parse_line(text.substr(start, end - start), &record)) records.push_back(std::move(record));
        start = end + 1;
    }
    return records;
}

}  // namespace qvx
