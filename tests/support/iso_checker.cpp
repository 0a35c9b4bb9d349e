/*
 * Reads an ISO 9660 image from its raw bytes and collects every broken rule as a line of text, so
 * one pass can report many faults. The descriptors come first, as they give the root folder and
 * path tables from which each tree is walked. Every walk is held against its path table, and the
 * sectors it claims are tested for overlaps. When a Joliet tree exists too, the file data of both
 * trees is compared. The trees found are returned with the problems, so tests can look up entries
 * afterwards.
 */
#include "iso_checker.h"

#include "engine/core/text.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace qvx::test {

namespace {

constexpr uint64_t kSector = 2048;

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
// The top byte is widened before the shift, because 0x80 << 24 would not fit a signed int.
uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint32_t be32(const uint8_t* p) { return (static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

bool is_d_char(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '_'; }

// Pairs of bytes, high byte first. An odd last byte is dropped without notice, so callers that
// care have to test the byte count themselves.
std::u16string ucs2_units(const std::string& bytes) {
    std::u16string out;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        out.push_back(static_cast<char16_t>((static_cast<uint8_t>(bytes[i]) << 8) | static_cast<uint8_t>(bytes[i + 1])));
    return out;
}

// The order the standard gives path-table identifiers within one parent:
// the shorter padded with spaces; one unit per byte (ISO) or per pair (Joliet).
int padded_compare(const std::string& a, const std::string& b, bool wide) {
    std::u16string x, y;
    if (wide) {
        x = ucs2_units(a);
        y = ucs2_units(b);
    } else {
        x.assign(a.begin(), a.end());
        y.assign(b.begin(), b.end());
        // Where char is signed, byte 0xE9 would have been widened to 0xFFE9; the mask brings it
        // back to 0xE9 so that bytes compare as unsigned values.
        for (char16_t& u : x) u &= 0xFF;
        for (char16_t& u : y) u &= 0xFF;
    }
    size_t n = std::max(x.size(), y.size());
    for (size_t i = 0; i < n; ++i) {
        char16_t u = i < x.size() ? x[i] : u' ';
        char16_t v = i < y.size() ? y[i] : u' ';
        if (u != v) return u < v ? -1 : 1;
    }
    return x.size() == y.size() ? 0 : (x.size() < y.size() ? -1 : 1);
}

// One directory record as stored. A file in several pieces has several of these, which check_tree
// joins into a single IsoEntry.
struct Record {
    uint64_t offset = 0;  // within the extent
    uint32_t lba = 0;
    uint32_t size = 0;
    uint8_t flags = 0;
    uint8_t date[7] = {};
    std::string identifier;
};

// A run of sectors claimed by a path table, folder or file piece. The values are 64-bit, so adding
// a start and a count taken from 32-bit fields cannot wrap.
struct Extent {
    uint64_t first = 0;  // sector
    uint64_t count = 0;  // sectors
    std::string what;
};

// Works for one image and writes into the caller's report, which must outlive it. Checks add a
// problem and mostly go on; they stop only where the following bytes can no longer be interpreted.
class Checker {
public:
    Checker(const std::filesystem::path& image, IsoReport& report) : in_(image, std::ios::binary), r_(report) {
        std::error_code ec;
        // On failure this yields the largest possible value, which would make every range look
        // valid. The problem added below is what keeps run() from using it.
        r_.file_size = std::filesystem::file_size(image, ec);
        if (!in_ || ec) problem("cannot open " + image.string());
    }

    void run() {
        if (!r_.problems.empty()) return;
        // Not a reason to stop: the checks that follow compare against the size in bytes and can
        // still say more.
        if (r_.file_size % kSector != 0) problem("file size is not a whole number of sectors");
        read_descriptors();
        if (!r_.iso.present) {
            problem("no primary volume descriptor");
            return;
        }
        check_tree(r_.iso, false);
        if (r_.joliet.present) {
            check_tree(r_.joliet, true);
            compare_trees();
        }
    }

private:
    void problem(const std::string& text) { r_.problems.push_back(text); }

    // Empty when the range lies past the end, so a damaged size field can
    // never make us allocate or read what is not there.
    std::vector<uint8_t> read(uint64_t offset, uint64_t count) {
        // Compares the count with what is left after the offset, as the sum of the two could wrap
        // around.
        if (offset > r_.file_size || count > r_.file_size - offset) {
            problem("read past the end of the image at byte " + std::to_string(offset));
            return {};
        }
        std::vector<uint8_t> bytes(count, 0);
        // An earlier short read would leave the stream failed, and the seek and read would then do
        // nothing.
        in_.clear();
        in_.seekg(static_cast<std::streamoff>(offset));
        in_.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
        return bytes;
    }

    // Checks the 8-byte form of a number, little-endian then big-endian. When the copies differ
    // the little-endian one is still returned, so the checks can continue with it.
    uint32_t both32(const uint8_t* p, const std::string& what) {
        if (le32(p) != be32(p + 4)) problem(what + ": little- and big-endian copies differ");
        return le32(p);
    }
    uint16_t both16(const uint8_t* p, const std::string& what) {
        if (le16(p) != be16(p + 2)) problem(what + ": little- and big-endian copies differ");
        return le16(p);
    }

    // A date is 16 digits and an offset byte. An unset date still has to be made of digits;
    // may_be_unset lifts only the month and day test, which "0000..." would fail. In
    // "2021030405060700" the month is 03 and the day 04.
    void check_date17(const uint8_t* p, const std::string& what, bool may_be_unset) {
        bool digits = std::all_of(p, p + 16, [](uint8_t c) { return c >= '0' && c <= '9'; });
        if (!digits) problem(what + ": not 16 digits");
        if (p[16] != 0) problem(what + ": GMT offset is not 0");
        if (!digits || may_be_unset) return;
        int month = (p[4] - '0') * 10 + (p[5] - '0');
        int day = (p[6] - '0') * 10 + (p[7] - '0');
        if (month < 1 || month > 12 || day < 1 || day > 31) problem(what + ": no such date");
    }

    // Shared by the primary and the Joliet descriptor; wide selects the text rules. The space size
    // in the report is overwritten by each call, so it ends up holding the value of the last
    // descriptor read.
    void check_descriptor_common(const uint8_t* d, IsoTree& tree, const std::string& what, bool wide) {
        r_.volume_space_size = both32(d + 80, what + " volume space size");
        if (uint64_t(r_.volume_space_size) * kSector != r_.file_size)
            problem(what + ": volume space size " + std::to_string(r_.volume_space_size) +
                    " sectors does not match the file size");
        if (both16(d + 120, what + " volume set size") != 1) problem(what + ": volume set size is not 1");
        if (both16(d + 124, what + " volume sequence number") != 1) problem(what + ": volume sequence is not 1");
        if (both16(d + 128, what + " logical block size") != kSector) problem(what + ": block size is not 2048");
        tree.path_table_size = both32(d + 132, what + " path table size");
        // Each table's address is stored once, in the byte order of the table it leads to: L
        // little-endian, M big-endian.
        tree.path_l_lba = le32(d + 140);
        tree.path_m_lba = be32(d + 148);
        if (le32(d + 144) != 0 || be32(d + 152) != 0) problem(what + ": optional path tables are set");
        std::vector<Record> root;
        // The window is exactly 34 bytes, 33 plus a one-byte identifier, so a longer root record
        // is refused by the limit.
        parse_records(std::vector<uint8_t>(d + 156, d + 190), what + " root record", root, 34);
        if (root.size() != 1 || root[0].identifier != std::string(1, '\0') || !(root[0].flags & 2)) {
            problem(what + ": root directory record is not a single directory record named 0x00");
        } else {
            tree.root_lba = root[0].lba;
            tree.root_size = root[0].size;
        }
        check_date17(d + 813, what + " creation date", false);
        check_date17(d + 830, what + " modification date", false);
        check_date17(d + 847, what + " expiration date", true);
        check_date17(d + 864, what + " effective date", true);
        if (d[881] != 1) problem(what + ": file structure version is not 1");
        if (wide) {
            for (size_t at : {8u, 40u, 190u, 318u, 446u, 574u}) {
                // A blank UCS-2 field begins with 00 20, so two zero bytes mean that the field was
                // never filled.
                if (d[at] == 0 && d[at + 1] == 0) problem(what + ": text field at " + std::to_string(at) + " is not UCS-2");
            }
        } else {
            for (size_t i = 40; i < 72; ++i)
                if (!is_d_char(d[i]) && d[i] != ' ') problem(what + ": volume identifier holds a non-d-character");
            for (size_t at = 574; at < 702; ++at)
                if (d[at] < 0x20 || d[at] > 0x7E) problem(what + ": application identifier is not a-characters");
        }
    }

    void read_descriptors() {
        bool terminated = false;
        // Looks at no more than 64 sectors, so a set without a terminator cannot turn into a scan
        // of the whole image. The bound also ensures that each read returns a full sector.
        for (uint64_t lba = 16; lba < 16 + 64 && (lba + 1) * kSector <= r_.file_size; ++lba) {
            std::vector<uint8_t> d = read(lba * kSector, kSector);
            std::string where = "descriptor at " + std::to_string(lba);
            if (std::memcmp(d.data() + 1, "CD001", 5) != 0 || d[6] != 1) {
                problem(where + ": no CD001 version 1 signature");
                // Stops here because the set has no readable end; descriptors already accepted
                // stay in the report and are still checked by run().
                return;
            }
            if (d[0] == 255) {
                terminated = true;
                break;
            }
            if (d[0] == 1) {
                if (r_.iso.present) problem(where + ": a second primary volume descriptor");
                if (lba != 16) problem("the primary volume descriptor is not at sector 16");
                r_.iso.present = true;
                r_.volume_identifier.assign(reinterpret_cast<const char*>(d.data() + 40), 32);
                r_.creation_date.assign(reinterpret_cast<const char*>(d.data() + 813), 17);
                check_descriptor_common(d.data(), r_.iso, "PVD", false);
            } else if (d[0] == 2) {
                // The third byte tells the three Joliet levels apart: 0x40, 0x43 and 0x45 for
                // levels 1, 2 and 3.
                bool ucs2 = d[88] == 0x25 && d[89] == 0x2F && (d[90] == 0x40 || d[90] == 0x43 || d[90] == 0x45);
                if (!ucs2) continue;  // some other supplementary set
                r_.joliet.present = true;
                r_.joliet_volume_identifier = ucs2_units(std::string(reinterpret_cast<const char*>(d.data() + 40), 32));
                check_descriptor_common(d.data(), r_.joliet, "Joliet SVD", true);
            } else if (d[0] != 0) {
                problem(where + ": unknown descriptor type " + std::to_string(d[0]));
            }
        }
        if (!terminated) problem("no volume descriptor set terminator");
    }

    // Records of one extent; a zero length byte means the rest of the sector
    // is padding. `limit` is the extent's byte count.
    void parse_records(const std::vector<uint8_t>& bytes, const std::string& what, std::vector<Record>& out,
                       uint64_t limit) {
        // A failed read hands in an empty vector. The limit then becomes 0 and no records come
        // out, which the caller reports as missing '.' and '..'.
        limit = std::min<uint64_t>(limit, bytes.size());
        uint64_t at = 0;
        while (at < limit) {
            // The first byte of the next sector: for at = 2050 this is 4096. Records may not cross
            // it.
            uint64_t sector_end = (at / kSector + 1) * kSector;
            uint8_t length = bytes[at];
            if (length == 0) {
                for (uint64_t i = at; i < std::min(sector_end, limit); ++i)
                    if (bytes[i] != 0) {
                        problem(what + ": nonzero padding at byte " + std::to_string(i));
                        break;
                    }
                at = sector_end;
                continue;
            }
            if (at + length > sector_end || at + length > limit) {
                problem(what + ": record at byte " + std::to_string(at) + " crosses a sector or the extent");
                // Without a believable length the start of the next record is unknown, so parsing
                // ends. Records found before this point stay in the output.
                return;
            }
            const uint8_t* p = bytes.data() + at;
            uint8_t n = p[32];
            // The length must be the header, the identifier and its pad, nothing more: 46 for a
            // 12-byte identifier, 34 for one byte. A record that carries system use data is
            // therefore reported.
            if (length < 34 || length != 33 + n + (n % 2 == 0 ? 1 : 0)) {
                problem(what + ": record at byte " + std::to_string(at) + " has length " + std::to_string(length) +
                        " for an identifier of " + std::to_string(n));
                return;
            }
            if (n % 2 == 0 && p[33 + n] != 0) problem(what + ": pad byte after an even identifier is not 0");
            if (p[1] != 0) problem(what + ": extended attribute length is not 0");
            Record rec;
            rec.offset = at;
            rec.lba = both32(p + 2, what + " extent LBA");
            rec.size = both32(p + 10, what + " data length");
            std::memcpy(rec.date, p + 18, 7);
            rec.flags = p[25];
            if (p[26] != 0 || p[27] != 0) problem(what + ": file unit size or interleave gap set");
            if (both16(p + 28, what + " volume sequence number") != 1) problem(what + ": volume sequence is not 1");
            rec.identifier.assign(reinterpret_cast<const char*>(p + 33), n);
            const uint8_t* t = rec.date;
            // The fields are month, day, hour, minute and second; the year byte before them can
            // hold any value.
            if (t[1] < 1 || t[1] > 12 || t[2] < 1 || t[2] > 31 || t[3] > 23 || t[4] > 59 || t[5] > 59)
                problem(what + ": record date is no real date");
            out.push_back(std::move(rec));
            at += length;
        }
    }

    // Applies Joliet rules or ISO level 2 rules to one stored identifier. The '.' and '..' records
    // must not be passed in; check_tree starts after them.
    void check_identifier(const std::string& id, bool folder, bool wide, const std::string& where) {
        if (wide) {
            std::u16string units = ucs2_units(id);
            if (id.size() % 2 != 0 || units.empty() || units.size() > 64)
                problem(where + ": Joliet identifier is not 1 to 64 UCS-2 units");
            for (size_t i = 0; i < units.size(); ++i) {
                char16_t u = units[i];
                if (u < 0x20 || std::u16string_view(u"*/:;?\\").find(u) != std::u16string_view::npos)
                    problem(where + ": Joliet identifier holds a refused character");
                bool high = u >= 0xD800 && u <= 0xDBFF, low = u >= 0xDC00 && u <= 0xDFFF;
                // For D83D DE00 the first unit is a high half followed by a low half, so the loop
                // skips the second. A low half that the loop reaches by itself has no partner.
                bool paired = high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF;
                if (high && !paired) problem(where + ": Joliet identifier holds a lone surrogate");
                if (high && paired) ++i;
                else if (low) problem(where + ": Joliet identifier holds a lone surrogate");
            }
            return;
        }
        // Level 2: d-characters, plus the '~' that marks a number added to
        // make a name unique (every reader takes it).
        auto name_char = [](char c) { return is_d_char(static_cast<uint8_t>(c)) || c == '~'; };
        if (folder) {
            if (id.empty() || id.size() > 31 || !std::all_of(id.begin(), id.end(), name_char))
                problem(where + ": folder identifier '" + id + "' is not 1 to 31 d-characters");
            return;
        }
        size_t dot = id.find('.');
        // Asks for exactly one dot, not in first place, the version ";1", and at most 30
        // characters without that version. "A.;1" is the shortest that passes.
        bool shaped = id.size() >= 4 && id.ends_with(";1") && dot != std::string::npos &&
                      id.find('.', dot + 1) == std::string::npos && id.size() - 2 <= 30 && dot > 0;
        if (!shaped) {
            problem(where + ": file identifier '" + id + "' is not NAME.EXT;1 within 30 characters");
            return;
        }
        // For "README.TXT;1" the dot is at 6 and the size is 12, so the extension has 12 - 3 - 6 =
        // 3 characters. It may be empty, and it may not hold '~'.
        std::string name = id.substr(0, dot), ext = id.substr(dot + 1, id.size() - 3 - dot);
        if (!std::all_of(name.begin(), name.end(), name_char) ||
            !std::all_of(ext.begin(), ext.end(), [](char c) { return is_d_char(static_cast<uint8_t>(c)); }))
            problem(where + ": file identifier '" + id + "' holds a non-d-character");
    }

    // ISO names keep their version, so such a path reads "/README.TXT;1"; Joliet paths are
    // converted to UTF-8.
    std::string display_name(const std::string& id, bool wide) { return wide ? wide_to_utf8(ucs2_units(id)) : id; }

    // An entry of the walk's queue. The root has parent -1 and an empty path, so a child's path is
    // always the parent's path, a slash and the name.
    struct Folder {
        uint32_t lba = 0;
        uint32_t size = 0;
        int parent = -1;  // index in the walk
        std::string identifier;
        std::string path;
    };

    // Loads the path tables, walks the folders from the root and fills tree.entries on the way.
    // The queue of folders is kept whole after the walk, because its order is compared with the
    // path table at the end.
    void check_tree(IsoTree& tree, bool wide) {
        const std::string tree_name = wide ? "Joliet" : "ISO";
        std::vector<Extent> extents;
        auto place = [&](uint64_t lba, uint64_t bytes, const std::string& what) {
            // An empty file owns no sectors, so whatever address it states can neither overlap nor
            // lie outside.
            if (bytes == 0) return;
            // Rounded up to whole sectors: 1 byte takes one, 2049 bytes take two.
            uint64_t count = (bytes + kSector - 1) / kSector;
            if ((lba + count) * kSector > r_.file_size) problem(what + " lies past the end of the image");
            extents.push_back({lba, count, what});
        };
        // Path tables: the M table must mirror the L table.
        std::vector<uint8_t> l = read(uint64_t(tree.path_l_lba) * kSector, tree.path_table_size);
        std::vector<uint8_t> m = read(uint64_t(tree.path_m_lba) * kSector, tree.path_table_size);
        place(tree.path_l_lba, tree.path_table_size, tree_name + " L path table");
        place(tree.path_m_lba, tree.path_table_size, tree_name + " M path table");
        for (size_t at = 0; at < l.size();) {
            uint8_t n = l[at];
            // 8 header bytes, the identifier, and a pad byte after an odd length: n = 5 gives 14.
            // Directory records pad after an even length instead.
            size_t length = 8 + n + (n % 2);
            if (n == 0 || at + length > l.size()) {
                problem(tree_name + " path table: record at byte " + std::to_string(at) + " is cut or empty");
                break;
            }
            IsoPathRecord rec{std::string(reinterpret_cast<const char*>(&l[at + 8]), n), le32(&l[at + 2]),
                              le16(&l[at + 6])};
            // The size is tested first, as the M table is empty when its read failed. Numbers are
            // compared by value because the two tables store them in opposite byte orders.
            if (m.size() < at + length || m[at] != n || be32(&m[at + 2]) != rec.lba || be16(&m[at + 6]) != rec.parent ||
                std::memcmp(&m[at + 8], &l[at + 8], n) != 0)
                problem(tree_name + " M path table differs from the L table at record " +
                        std::to_string(tree.path_table.size() + 1));
            if (l[at + 1] != 0 || (n % 2 && l[at + 8 + n] != 0)) problem(tree_name + " path table: nonzero pad");
            tree.path_table.push_back(rec);
            at += length;
        }
        check_path_table_order(tree, wide);

        // The directory walk, breadth first in record order, which is the
        // order the path table must follow.
        std::vector<Folder> folders{{tree.root_lba, tree.root_size, -1, std::string(1, '\0'), ""}};
        std::set<uint32_t> visited;
        for (size_t k = 0; k < folders.size(); ++k) {
            // A copy, because adding subfolders below can move the vector's elements.
            Folder f = folders[k];
            std::string where = tree_name + " folder '" + f.path + "/'";
            // Without this, a folder that points back at one of its ancestors would keep the walk
            // going for ever. The entry stays in the list, so it still counts against the path
            // table.
            if (!visited.insert(f.lba).second) {
                problem(where + ": its extent is another folder's too");
                continue;
            }
            if (f.size == 0 || f.size % kSector != 0) problem(where + ": extent size is not whole sectors");
            place(f.lba, f.size, where);
            std::vector<uint8_t> bytes = read(uint64_t(f.lba) * kSector, f.size);
            std::vector<Record> records;
            parse_records(bytes, where, records, f.size);
            if (records.size() < 2 || records[0].identifier != std::string(1, '\0') ||
                records[1].identifier != std::string(1, '\1')) {
                problem(where + ": does not begin with its '.' and '..' records");
                continue;
            }
            // The root is its own parent. The reference is used only before subfolders are added,
            // while the vector cannot yet move.
            const Folder& up = f.parent < 0 ? f : folders[f.parent];
            if (records[0].lba != f.lba || records[0].size != f.size) problem(where + ": '.' does not point at itself");
            if (records[1].lba != up.lba || records[1].size != up.size) problem(where + ": '..' does not point at its parent");
            if (!(records[0].flags & 2) || !(records[1].flags & 2)) problem(where + ": '.' or '..' is not a directory");
            std::set<std::string> seen;
            const Record* previous = nullptr;
            for (size_t i = 2; i < records.size(); ++i) {
                const Record& rec = records[i];
                IsoEntry entry;
                entry.identifier = rec.identifier;
                entry.is_folder = rec.flags & 2;
                entry.hidden = rec.flags & 1;
                std::memcpy(entry.date, rec.date, 7);
                std::string name = display_name(rec.identifier, wide);
                entry.path = f.path + "/" + name;
                std::string at = tree_name + " '" + entry.path + "'";
                check_identifier(rec.identifier, entry.is_folder, wide, at);
                // Joliet names are compared without regard to case, so "Readme" and "README" in
                // one folder are reported; ISO identifiers are compared as they are.
                if (!seen.insert(wide ? to_lower_bytes(rec.identifier) : rec.identifier).second)
                    problem(at + ": the identifier is not unique in its folder");
                // A strict comparison of the stored bytes. Since Joliet units are big-endian, byte
                // order is also unit order. Pieces of one file do not reach this test twice, as
                // the loop jumps past them.
                if (previous && !(previous->identifier < rec.identifier))
                    problem(at + ": records are not in ascending identifier order");
                previous = &rec;
                // A file's pieces are consecutive records of one identifier,
                // every one but the last flagged and a whole number of sectors.
                size_t last = i;
                while (records[last].flags & 0x80) {
                    if (records[last].size % kSector != 0) problem(at + ": a non-final piece is not whole sectors");
                    // The identifier has to match, or the next file's record would be swallowed as
                    // a piece of this one.
                    if (last + 1 >= records.size() || records[last + 1].identifier != rec.identifier) {
                        problem(at + ": a multi-extent file ends without its final record");
                        break;
                    }
                    ++last;
                }
                // Merges the records from i to last into one entry: the sizes add up, while
                // addresses and flags are kept piece by piece.
                for (size_t p = i; p <= last; ++p) {
                    const Record& piece = records[p];
                    if (((piece.flags & 1) != 0) != entry.hidden || ((piece.flags & 2) != 0) != entry.is_folder)
                        problem(at + ": pieces disagree on their flags");
                    entry.pieces.emplace_back(piece.lba, piece.size);
                    entry.flags.push_back(piece.flags);
                    entry.size += piece.size;
                    // A folder's sectors are placed when the walk reaches it; placing them here
                    // too would make it overlap itself.
                    if (!entry.is_folder) place(piece.lba, piece.size, at);
                }
                if (entry.is_folder && entry.pieces.size() != 1) problem(at + ": a folder in several pieces");
                // Added at the end, which makes the walk breadth first. The stored parent is this
                // folder's index, one less than its path table number.
                if (entry.is_folder) folders.push_back({rec.lba, rec.size, static_cast<int>(k), rec.identifier, entry.path});
                tree.entries.push_back(std::move(entry));
                i = last;
            }
        }
        compare_walk_with_path_table(tree, folders);
        check_overlaps(extents, tree_name);
    }

    // The result is in the machine's own byte order, so it serves only as a key for the uniqueness
    // test, not as an identifier.
    static std::string to_lower_bytes(const std::string& ucs2) {
        std::u16string units = to_lower(ucs2_units(ucs2));
        return std::string(reinterpret_cast<const char*>(units.data()), units.size() * 2);
    }

    // Requires ascending level, then parent number, then identifier. Numbers start at 1, and the
    // root names itself as parent.
    void check_path_table_order(const IsoTree& tree, bool wide) {
        const auto& t = tree.path_table;
        const std::string what = wide ? "Joliet path table" : "ISO path table";
        if (t.empty() || t[0].identifier != std::string(1, '\0') || t[0].parent != 1) {
            problem(what + ": the first record is not the root (identifier 0x00, parent 1)");
            return;
        }
        // Indexed by record number, so slot 0 is unused. With root 1, A under 1 and X under 2, the
        // levels are 1, 2 and 3.
        std::vector<int> level(t.size() + 1, 0);
        level[1] = 1;
        for (size_t i = 1; i < t.size(); ++i) {
            size_t number = i + 1;
            uint16_t parent = t[i].parent;
            std::string at = what + " record " + std::to_string(number);
            // Only an earlier parent has its level worked out already, which the next step relies
            // on.
            if (parent < 1 || parent >= number) {
                problem(at + ": parent number " + std::to_string(parent) + " is not an earlier record");
                continue;
            }
            level[number] = level[parent] + 1;
            if (level[number] < level[number - 1]) problem(at + ": levels are not in ascending order");
            if (parent < t[i - 1].parent) problem(at + ": parent numbers are not in ascending order");
            if (parent == t[i - 1].parent && padded_compare(t[i - 1].identifier, t[i].identifier, wide) >= 0)
                problem(at + ": identifiers of one parent are not in ascending order");
        }
    }

    void compare_walk_with_path_table(const IsoTree& tree, const std::vector<Folder>& folders) {
        const auto& t = tree.path_table;
        const std::string what = &tree == &r_.joliet ? "Joliet" : "ISO";
        // The comparison below goes by position, so it makes sense only for lists of equal length.
        if (t.size() != folders.size()) {
            problem(what + " path table has " + std::to_string(t.size()) + " folders, the walk found " +
                    std::to_string(folders.size()));
            return;
        }
        for (size_t i = 0; i < t.size(); ++i) {
            // Turns a walk index into a path table number: index 0 becomes 1, and the root, which
            // has no parent index, becomes its own parent 1.
            uint16_t parent = folders[i].parent < 0 ? 1 : static_cast<uint16_t>(folders[i].parent + 1);
            if (t[i].lba != folders[i].lba || t[i].parent != parent || t[i].identifier != folders[i].identifier)
                problem(what + " path table record " + std::to_string(i + 1) + " does not match folder '" +
                        folders[i].path + "/' of the walk");
        }
    }

    // Takes the list by value because it sorts it. Two entries that share the same data sectors
    // are reported as well, even if their ranges are identical.
    void check_overlaps(std::vector<Extent> extents, const std::string& tree_name) {
        std::sort(extents.begin(), extents.end(), [](const Extent& a, const Extent& b) { return a.first < b.first; });
        for (const Extent& e : extents) {
            // Sectors 0 to 15 are the system area and 16 holds the primary descriptor, so 17 is
            // the first that an extent could use.
            if (e.first < 17) problem(e.what + " lies in the system area or the descriptors");
        }
        for (size_t i = 1; i < extents.size(); ++i) {
            // After sorting, comparing neighbours is enough to notice that an overlap exists,
            // though a long extent covering several others may not be reported for each of them.
            if (extents[i].first < extents[i - 1].first + extents[i - 1].count)
                problem(tree_name + ": " + extents[i].what + " overlaps " + extents[i - 1].what);
        }
    }

    // Both trees describe the same files: the same pieces of data, and the
    // same number of folders.
    void compare_trees() {
        // Names differ between the trees, so files are matched by their list of address and size
        // pairs alone. A multiset keeps repeated lists, so the number of files with the same
        // pieces must agree too. Empty files take part with their stated address.
        std::multiset<std::vector<std::pair<uint32_t, uint32_t>>> a, b;
        size_t folders_a = 0, folders_b = 0;
        auto gather = [](const IsoTree& tree, auto& files, size_t& folders) {
            for (const IsoEntry& e : tree.entries) {
                if (e.is_folder) ++folders;
                else files.insert(e.pieces);
            }
        };
        gather(r_.iso, a, folders_a);
        gather(r_.joliet, b, folders_b);
        if (a != b) problem("the ISO and Joliet trees do not hold the same file data");
        if (folders_a != folders_b) problem("the ISO and Joliet trees do not hold the same number of folders");
    }

    std::ifstream in_;
    IsoReport& r_;
};

}  // namespace

// An empty problems list is the sign of success; an image that cannot be opened is reported there
// as well.
IsoReport check_iso_image(const std::filesystem::path& image) {
    IsoReport report;
    Checker checker(image, report);
    checker.run();
    return report;
}

// One problem per line, and an empty string when there are none.
std::string problems_text(const IsoReport& report) {
    std::ostringstream out;
    for (const std::string& p : report.problems) out << p << "\n";
    return out.str();
}

// Matches the whole path exactly, including ";1" for files of the ISO tree. Gives null when
// nothing matches; otherwise the pointer leads into the tree's own entries and is good only while
// those stay unchanged.
const IsoEntry* find_entry(const IsoTree& tree, const std::string& path) {
    for (const IsoEntry& e : tree.entries)
        if (e.path == path) return &e;
    return nullptr;
}

}  // namespace qvx::test
