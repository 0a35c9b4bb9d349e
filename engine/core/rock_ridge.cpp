/*
 * Walks the tagged entries behind a directory record's identifier, gathering name pieces and
 * relocation marks until the entries end or one is malformed. The skip found in the root's first
 * record shifts where that walk starts.
 */
#include "rock_ridge.h"

#include "byte_order.h"

namespace qvx {

namespace {

size_t system_use_start(size_t identifier_length) {
    // The pad byte keeps the area at an even offset: a 1-byte identifier gives 34, a 12-byte one
    // 33 + 12 + 1 = 46.
    return 33 + identifier_length + (identifier_length % 2 == 0 ? 1 : 0);
}

bool is_signature(const uint8_t* entry, char a, char b) { return entry[0] == a && entry[1] == b; }

}  // namespace

RockRidgeEntries read_rock_ridge(const uint8_t* record, size_t record_length, size_t identifier_length,
                                 size_t susp_skip) {
    RockRidgeEntries found;
    size_t at = system_use_start(identifier_length) + susp_skip;
    while (at + 4 <= record_length) {
        const uint8_t* entry = record + at;
        const size_t length = entry[2];
        // A length under 4 cannot cover the entry's own header, and zero would keep the loop here
        // forever.
        if (length < 4 || at + length > record_length || is_signature(entry, 'S', 'T')) break;
        if (is_signature(entry, 'N', 'M') && length > 4) {
            found.has_name = true;
            const uint8_t flags = entry[4];
            if (flags & 0x02) {
                found.name += '.';
            } else if (flags & 0x04) {
                found.name += "..";
            } else {
                found.name.append(reinterpret_cast<const char*>(entry + 5), length - 5);
            }
        } else if (is_signature(entry, 'C', 'L') && length >= 12) {
            found.relocated_child = true;
            found.child_lba = load_le32(entry + 4);
        } else if (is_signature(entry, 'R', 'E')) {
            found.relocated_here = true;
        }
        at += length;
    }
    return found;
}

int susp_skip_of_root(const uint8_t* record, size_t record_length) {
    const size_t identifier_length = record[32];
    const size_t i = identifier_length + (identifier_length % 2 == 0 ? 1 : 0);
    // i leaves out the 33 fixed bytes, so i + 40 just covers the seven bytes of SP.
    if (record_length < i + 40) return -1;
    const uint8_t* sp = record + 33 + i;
    if (!is_signature(sp, 'S', 'P') || sp[4] != 0xBE || sp[5] != 0xEF) return -1;
    return sp[6];
}

}  // namespace qvx
