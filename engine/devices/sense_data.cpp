#include "sense_data.h"

#include "engine/core/byte_order.h"
#include "engine/core/error.h"
#include "engine/core/format.h"

#include <algorithm>
#include <cstring>

namespace qvx {

namespace {

// Sense keys whose sense-key-specific bytes carry a progress indication.
bool has_progress_field(uint8_t key) { return key == 0x0 || key == 0x2; }

// The sense's own length: the additional length counts from byte 8; a
// drive may return more bytes than that, and only the counted ones hold.
size_t valid_length(const uint8_t* bytes, size_t length) {
    if (length < 8) return length;
    return std::min(length, static_cast<size_t>(8 + bytes[7]));
}

void parse_fixed(const uint8_t* b, size_t n, SenseData& s) {
    if (n > 2) s.key = b[2] & 0x0F;
    if (n > 12) s.asc = b[12];
    if (n > 13) s.ascq = b[13];
    if (n > 17 && has_progress_field(s.key) && (b[15] & 0x80)) {
        s.progress_valid = true;
        s.progress = load_be16(b + 16);
    }
}

void parse_descriptors(const uint8_t* b, size_t n, SenseData& s) {
    if (n > 1) s.key = b[1] & 0x0F;
    if (n > 2) s.asc = b[2];
    if (n > 3) s.ascq = b[3];
    size_t at = 8;
    while (at + 2 <= n) {
        uint8_t type = b[at];
        size_t end = at + 2 + b[at + 1];
        if (end > n) break;
        // The sense key specific descriptor: SKSV and three bytes, as in
        // the fixed format's bytes 15 to 17.
        if (type == 0x02 && end - at >= 8 && has_progress_field(s.key) && (b[at + 4] & 0x80)) {
            s.progress_valid = true;
            s.progress = load_be16(b + at + 5);
        }
        at = end;
    }
}

struct Meaning {
    uint8_t key;
    int asc;  // -1: any
    const char16_t* english;
    const char16_t* vietnamese;
};

const Meaning kMeanings[] = {
    {0x2, 0x3A, u"No disc in the drive.", u"Không có đĩa trong ổ."},
    {0x5, 0x30, u"Incompatible / unsupported medium.", u"Đĩa không tương thích / không hỗ trợ."},
    {0x5, 0x21, u"Address out of range (disc full?).", u"Địa chỉ vượt quá giới hạn (đĩa đầy?)."},
    {0x3, -1, u"Medium error.", u"Lỗi đĩa (medium error)."},
    {0x4, -1, u"Drive hardware error.", u"Lỗi phần cứng ổ đĩa."},
    {0x7, -1, u"The disc is write protected / closed.", u"Đĩa được bảo vệ ghi / đã đóng."},
};

}  // namespace

SenseData parse_sense(const uint8_t* bytes, size_t length) {
    SenseData s;
    if (!bytes || length == 0) return s;
    s.raw_length = static_cast<uint8_t>(std::min(length, sizeof s.raw));
    std::memcpy(s.raw, bytes, s.raw_length);
    size_t n = valid_length(bytes, length);
    switch (bytes[0] & 0x7F) {
        case 0x70:
        case 0x71:
            parse_fixed(bytes, n, s);
            break;
        case 0x72:
        case 0x73:
            s.descriptor_format = true;
            parse_descriptors(bytes, n, s);
            break;
        default:
            return s;
    }
    s.deferred = (bytes[0] & 0x7F) == 0x71 || (bytes[0] & 0x7F) == 0x73;
    return s;
}

std::u16string sense_text(const SenseData& sense, int last_error) {
    if (sense.key == kTransportFailure) return win32_message(last_error);
    std::u16string text = format_text(u"SCSI sense %X/%02X/%02X ", sense.key, sense.asc, sense.ascq);
    for (const Meaning& m : kMeanings) {
        if (m.key == sense.key && (m.asc < 0 || m.asc == sense.asc)) {
            text += localized(m.english, m.vietnamese);
            break;
        }
    }
    // The failure belongs to an earlier command, not to the one that met it.
    if (sense.deferred) {
        if (text.back() != u' ') text += u' ';
        text += localized(u"(deferred error)", u"(lỗi báo trễ)");
    }
    return text;
}

}  // namespace qvx
