/*
 * Checks a UDF image by following its own pointers from the anchors to the last file entry and
 * noting whatever does not fit. Walker::run takes the two descriptor sequences from the anchor at
 * sector 256, learns from the main one where the partition and the file set lie, and then descends
 * from the root. walk_file and walk_folder call each other for this descent and share the set of
 * entry blocks already seen. Findings collect as text in walk_.problems; a broken descriptor ends
 * its own branch or sequence, while its siblings are still visited.
 */
#include "udf_tag_walker.h"

#include "engine/core/text.h"

#include <fstream>
#include <set>
#include <sstream>

namespace qvx::test {

namespace {

constexpr uint32_t kBlock = 2048;

// Joining single bytes keeps the result independent of the host's byte order. le32 and le64 widen
// the upper half before they shift it, since le16 promoted to int could overflow when shifted by
// 16.
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) { return le16(p) | static_cast<uint32_t>(le16(p + 2)) << 16; }
uint64_t le64(const uint8_t* p) { return le32(p) | static_cast<uint64_t>(le32(p + 4)) << 32; }

// Bitwise CRC with polynomial 0x1021, high bit first, starting from 0. The single byte 0x01 enters
// as 0x0100, reaches 0x8000 after seven shifts, and the eighth turns it into 0x1021.
uint16_t crc_itu(const uint8_t* p, size_t n) {
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc = static_cast<uint16_t>(crc ^ p[i] << 8);
        for (int bit = 0; bit < 8; ++bit) crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

// Good for one walk: run() moves walk_ out, so a Walker must not be run again.
class Walker {
public:
    explicit Walker(const std::filesystem::path& image) : in_(image, std::ios::binary) {
        in_.seekg(0, std::ios::end);
        sectors_ = static_cast<uint64_t>(in_.tellg()) / kBlock;
    }

    // The order matters: block() adds partition_start, which is known only after the main sequence
    // has been read. A bad anchor at 256, a missing partition or a bad file set descriptor ends
    // the walk with the problems found so far. A bad closing anchor or terminator is only noted.
    UdfWalk run() {
        std::vector<uint8_t> anchor = sector(256);
        if (!tag_ok(anchor.data(), anchor.size(), 2, 256, "anchor at 256")) return std::move(walk_);
        // With exactly 257 sectors the last one is sector 256 itself, which has just been checked.
        if (sectors_ > 257) {
            std::vector<uint8_t> closing = sector(sectors_ - 1);
            tag_ok(closing.data(), closing.size(), 2, static_cast<uint32_t>(sectors_ - 1), "closing anchor");
        }
        read_sequence(le32(anchor.data() + 20), le32(anchor.data() + 16), "main sequence", true);
        read_sequence(le32(anchor.data() + 28), le32(anchor.data() + 24), "reserve sequence", false);
        if (walk_.partition_start == 0) {
            problem("no partition descriptor");
            return std::move(walk_);
        }
        std::vector<uint8_t> fsd = block(fsd_block_);
        if (!tag_ok(fsd.data(), fsd.size(), 256, fsd_block_, "file set descriptor")) return std::move(walk_);
        std::vector<uint8_t> terminator = block(fsd_block_ + 1);
        tag_ok(terminator.data(), terminator.size(), 8, fsd_block_ + 1, "file set terminator");
        walk_.root_block = le32(fsd.data() + 404);
        // The root is passed as its own parent, so its parent entry has to point back to the root.
        walk_file(walk_.root_block, "", true, false, walk_.root_block);
        return std::move(walk_);
    }

private:
    void problem(const std::string& text) { walk_.problems.push_back(text); }

    // Past the end this notes a problem and returns zeros, so callers can read fixed offsets from
    // the result without testing it first.
    std::vector<uint8_t> sector(uint64_t lba) {
        std::vector<uint8_t> s(kBlock, 0);
        if (lba >= sectors_) {
            problem("sector " + std::to_string(lba) + " lies past the end of the image");
            return s;
        }
        // A stream left in a failed state ignores seeks, so the flags are cleared before each
        // read.
        in_.clear();
        in_.seekg(static_cast<std::streamoff>(lba * kBlock));
        in_.read(reinterpret_cast<char*>(s.data()), kBlock);
        return s;
    }
    std::vector<uint8_t> block(uint64_t b) { return sector(walk_.partition_start + b); }

    // A wrong identifier or a CRC length beyond `available` returns at once, because the remaining
    // checks would mean nothing or read out of bounds. Checksum, CRC and location failures add up,
    // so one descriptor can report several. `location` counts sectors of the image for volume
    // descriptors, but blocks of the partition for those inside it.
    bool tag_ok(const uint8_t* d, size_t available, uint16_t id, uint32_t location, const std::string& what) {
        ++walk_.descriptors_checked;
        bool ok = true;
        if (le16(d) != id) {
            problem(what + ": tag identifier " + std::to_string(le16(d)) + ", expected " + std::to_string(id));
            return false;
        }
        uint8_t sum = 0;
        // Byte 4 holds the checksum itself and stays out of the sum, which wraps at 256.
        for (int i = 0; i < 16; ++i) sum = static_cast<uint8_t>(i == 4 ? sum : sum + d[i]);
        if (sum != d[4]) ok = false, problem(what + ": tag checksum");
        const size_t crc_length = le16(d + 10);
        if (16 + crc_length > available) {
            problem(what + ": CRC length runs past the descriptor");
            return false;
        }
        if (crc_itu(d + 16, crc_length) != le16(d + 8)) ok = false, problem(what + ": descriptor CRC");
        if (le32(d + 12) != location) {
            ok = false;
            problem(what + ": tag location " + std::to_string(le32(d + 12)) + ", expected " + std::to_string(location));
        }
        return ok;
    }

    // Stops at the terminating descriptor (8) or at the first bad tag; running out of `length`
    // without either is a problem. With `keep` false only the tags are checked, so the reserve
    // sequence cannot replace what the main one supplied.
    void read_sequence(uint32_t first, uint32_t length, const std::string& what, bool keep) {
        for (uint32_t i = 0; i < length / kBlock; ++i) {
            std::vector<uint8_t> s = sector(first + i);
            // The expected identifier is taken from the sector itself, as descriptors may come in
            // any order here. That leaves checksum, CRC and location as the real tests.
            const uint16_t id = le16(s.data());
            const std::string name = what + " sector " + std::to_string(first + i);
            if (!tag_ok(s.data(), s.size(), id, first + i, name)) return;
            if (id == 8) return;
            if (!keep) continue;
            if (id == 5) {
                walk_.partition_start = le32(s.data() + 188);
                walk_.partition_length = le32(s.data() + 192);
            } else if (id == 6) {
                fsd_block_ = le32(s.data() + 252);
                const uint32_t integrity = le32(s.data() + 436);
                std::vector<uint8_t> lvid = sector(integrity);
                tag_ok(lvid.data(), lvid.size(), 9, integrity, "integrity descriptor");
                std::vector<uint8_t> end = sector(integrity + 1);
                tag_ok(end.data(), end.size(), 8, integrity + 1, "integrity terminator");
            }
        }
        problem(what + ": no terminating descriptor");
    }

    // The partition block that holds byte `offset` of data described by `pieces`.
    static uint32_t block_at(const std::vector<std::pair<uint32_t, uint32_t>>& pieces, uint64_t offset) {
        // Pieces occupy whole blocks, so each length is rounded up before it is subtracted. For
        // pieces (10, 2048) and (50, 4096), offset 5000 leaves 2952 after the first piece and
        // falls in block 50 + 1 = 51.
        for (const auto& [start, length] : pieces) {
            uint64_t rounded = (static_cast<uint64_t>(length) + kBlock - 1) / kBlock * kBlock;
            if (offset < rounded) return start + static_cast<uint32_t>(offset / kBlock);
            offset -= rounded;
        }
        return 0xFFFFFFFF;
    }

    // The first byte gives the width: 8 for one byte per unit, 16 for two bytes with the high one
    // first. The bytes 16, 0x01, 0x41 give U+0141. Any other width yields an empty name.
    static std::string cs0_name(const uint8_t* p, size_t length) {
        std::u16string name;
        if (length == 0) return {};
        if (p[0] == 8) {
            for (size_t i = 1; i < length; ++i) name.push_back(p[i]);
        } else if (p[0] == 16) {
            for (size_t i = 1; i + 1 < length; i += 2) name.push_back(static_cast<char16_t>(p[i] << 8 | p[i + 1]));
        }
        return wide_to_utf8(name);
    }

    // Checks one file entry, records it, and descends if it is a folder. `is_folder` and `hidden`
    // come from the identifier that led here, not from the entry.
    void walk_file(uint32_t entry_block, const std::string& path, bool is_folder, bool hidden, uint32_t parent_block) {
        // Stops directory loops from recursing forever. A second identifier for the same entry is
        // reported too, even where it forms no loop.
        if (!seen_.insert(entry_block).second) {
            problem(path + ": file entry block " + std::to_string(entry_block) + " reached twice");
            return;
        }
        std::vector<uint8_t> fe = block(entry_block);
        const std::string where = "file entry of '" + (path.empty() ? std::string("/") : path) + "'";
        if (!tag_ok(fe.data(), fe.size(), 261, entry_block, where)) return;
        UdfWalkEntry entry;
        entry.path = path.empty() ? "/" : path;
        entry.is_folder = fe[27] == 4;
        entry.hidden = hidden;
        entry.size = le64(fe.data() + 56);
        entry.entry_block = entry_block;
        entry.unique_id = le64(fe.data() + 160);
        entry.link_count = le16(fe.data() + 48);
        if (entry.is_folder != is_folder) problem(where + ": file type disagrees with its identifier");
        const uint32_t ea = le32(fe.data() + 168);
        const uint32_t ad_length = le32(fe.data() + 172);
        if (176 + ea + ad_length > kBlock) {
            problem(where + ": allocation descriptors run past the sector");
            return;
        }
        if ((le16(fe.data() + 34) & 7) != 0) problem(where + ": not short allocation descriptors");
        uint64_t covered = 0;
        for (uint32_t at = 176 + ea; at + 8 <= 176 + ea + ad_length; at += 8) {
            const uint32_t raw = le32(fe.data() + at);
            // The top two bits hold the extent type, 0 for recorded, and the lower 30 the length
            // in bytes.
            const uint32_t length = raw & 0x3FFFFFFF;
            const uint32_t start = le32(fe.data() + at + 4);
            if (raw >> 30 != 0) problem(where + ": an extent is not recorded");
            // A partly used block counts in full: start 10 with length 2049 needs blocks 10 and
            // 11, so the partition must have at least 12. The 64-bit sum keeps a large start from
            // wrapping.
            if (static_cast<uint64_t>(start) + (length + kBlock - 1) / kBlock > walk_.partition_length) {
                problem(where + ": an extent runs past the partition");
            }
            entry.pieces.emplace_back(start, length);
            covered += length;
        }
        if (covered != entry.size) problem(where + ": extents cover " + std::to_string(covered) + " bytes of " +
                                           std::to_string(entry.size));
        // Copied because the entry is moved away next, and the recursion grows walk_.entries,
        // which would invalidate a reference into it.
        const std::vector<std::pair<uint32_t, uint32_t>> pieces = entry.pieces;
        const uint64_t size = entry.size;
        walk_.entries.push_back(std::move(entry));
        if (is_folder) walk_folder(pieces, size, path, entry_block, parent_block);
    }

    // Parses all identifiers first and visits the children afterwards. A broken identifier returns
    // early, since the position of the next depends on its length, and then none of this folder's
    // children are visited.
    void walk_folder(const std::vector<std::pair<uint32_t, uint32_t>>& pieces, uint64_t size, const std::string& path,
                     uint32_t self_block, uint32_t parent_block) {
        std::vector<uint8_t> data;
        for (const auto& [start, length] : pieces) {
            for (uint32_t b = 0; b < (length + kBlock - 1) / kBlock; ++b) {
                std::vector<uint8_t> s = block(start + b);
                // Whole blocks are appended even for a short piece, the same rounding block_at
                // uses, so an offset in `data` leads to the right block.
                data.insert(data.end(), s.begin(), s.end());
            }
        }
        data.resize(size);
        struct Child {
            std::string path;
            uint32_t block;
            bool folder, hidden;
            uint32_t unique_low;
        };
        std::vector<Child> children;
        bool first = true;
        for (uint64_t at = 0; at < size;) {
            const std::string where = "identifier at byte " + std::to_string(at) + " of '" + path + "/'";
            if (size - at < 38) {
                problem(where + ": too short");
                return;
            }
            const uint8_t* f = data.data() + at;
            const uint8_t name_length = f[19];
            const uint16_t iu_length = le16(f + 36);
            // Identifiers are padded to a multiple of four: a name field of 5 bytes without
            // implementation use gives 38 + 5 = 43, rounded to 44.
            const uint64_t length = (38 + iu_length + name_length + 3) / 4 * 4;
            if (at + length > size) {
                problem(where + ": runs past the directory");
                return;
            }
            // The tag must name the block in which the identifier starts, even if it runs on into
            // the next one.
            if (!tag_ok(f, length, 257, block_at(pieces, at), where)) return;
            const uint8_t characteristics = f[18];
            const uint32_t target = le32(f + 24);
            if (characteristics & 0x08) {
                if (!first) problem(where + ": a parent entry that is not the first");
                if (target != parent_block) problem(where + ": the parent entry points elsewhere");
            } else {
                if (first) problem(where + ": the first entry is not the parent");
                std::string name = cs0_name(f + 38 + iu_length, name_length);
                children.push_back({path + "/" + name, target, (characteristics & 0x02) != 0,
                                    (characteristics & 0x01) != 0, le32(f + 32)});
            }
            first = false;
            at += length;
        }
        for (const Child& c : children) {
            std::vector<uint8_t> fe = block(c.block);
            // The identifier holds only the low 32 bits of the unique id, so just that half is
            // compared.
            if (le32(fe.data() + 160) != c.unique_low) problem(c.path + ": identifier's unique id differs from the entry's");
            walk_file(c.block, c.path, c.folder, c.hidden, self_block);
        }
    }

    std::ifstream in_;
    uint64_t sectors_ = 0;
    // Counted from the start of the partition, not of the image.
    uint32_t fsd_block_ = 0;
    std::set<uint32_t> seen_;
    UdfWalk walk_;
};

}  // namespace

UdfWalk walk_udf_tags(const std::filesystem::path& image) { return Walker(image).run(); }

std::string problems_text(const UdfWalk& walk) {
    std::ostringstream text;
    for (const std::string& p : walk.problems) text << p << "\n";
    return text.str();
}

}  // namespace qvx::test
