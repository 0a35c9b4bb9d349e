/*
 * Assembles ISO 9660 structures in a memory image and writes it out as one file. Free functions
 * turn record descriptions and system use entries into bytes; the builder places those bytes at
 * sector positions the caller chooses. It lays out nothing by itself and hardly checks
 * consistency, so damaged or looping structures can be built on purpose. Descriptors are written
 * in place and need their sector to exist, while directories and raw data can grow the image.
 */
#include "iso_builder.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace qvx::test {

namespace {

// Writes 8 bytes, little-endian first and then big-endian: 0x01020304 becomes 04 03 02 01 01 02 03
// 04.
void both_endian32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<uint8_t>(value >> (8 * i));
        at[7 - i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

std::vector<uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace

IsoRecord file_record(const std::string& identifier, uint32_t lba, uint32_t length, uint8_t flags) {
    IsoRecord record;
    record.identifier = bytes_of(identifier);
    record.lba = lba;
    record.length = length;
    record.flags = flags;
    return record;
}

IsoRecord folder_record(const std::string& identifier, uint32_t lba, uint32_t length) {
    IsoRecord record = file_record(identifier, lba, length, 0x02);
    return record;
}

// Puts a zero byte before each character, which is right for ASCII only; UTF-8 sequences are not
// decoded.
std::vector<uint8_t> ucs2be(const std::string& text) {
    std::vector<uint8_t> out;
    for (char c : text) {
        out.push_back(0);
        out.push_back(static_cast<uint8_t>(c));
    }
    return out;
}

std::vector<uint8_t> susp_sp(uint8_t skip) { return {'S', 'P', 7, 1, 0xBE, 0xEF, skip}; }

std::vector<uint8_t> rr_nm(const std::string& name, uint8_t flags) {
    // The length byte counts the 5 header bytes too, so "abc" gives 8. A name over 250 bytes would
    // not fit that byte.
    std::vector<uint8_t> entry = {'N', 'M', static_cast<uint8_t>(5 + name.size()), 1, flags};
    entry.insert(entry.end(), name.begin(), name.end());
    return entry;
}

std::vector<uint8_t> rr_cl(uint32_t lba) {
    std::vector<uint8_t> entry = {'C', 'L', 12, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    both_endian32(entry.data() + 4, lba);
    return entry;
}

std::vector<uint8_t> rr_re() { return {'R', 'E', 4, 1}; }

std::vector<uint8_t> record_bytes(const IsoRecord& record) {
    const size_t n = record.identifier.size();
    // The identifier starts at byte 33, and an even length gets a pad byte so that system use
    // begins at an even offset: n = 1 gives 34, n = 12 gives 33 + 12 + 1 = 46.
    const size_t system_use_at = 33 + n + (n % 2 == 0 ? 1 : 0);
    size_t length = system_use_at + record.system_use.size();
    length += length % 2;
    // The length is stored in one byte. A sum of 255 is first rounded up to 256 and so is refused
    // too.
    if (length > 255) throw std::runtime_error("directory record too long");
    std::vector<uint8_t> out(length, 0);
    out[0] = static_cast<uint8_t>(length);
    out[1] = record.extended_attribute_length;
    both_endian32(out.data() + 2, record.lba);
    both_endian32(out.data() + 10, record.length);
    std::memcpy(out.data() + 18, record.date, 7);
    out[25] = record.flags;
    out[28] = 1;  // volume sequence number
    out[31] = 1;
    out[32] = static_cast<uint8_t>(n);
    std::copy(record.identifier.begin(), record.identifier.end(), out.begin() + 33);
    std::copy(record.system_use.begin(), record.system_use.end(), out.begin() + static_cast<long>(system_use_at));
    return out;
}

IsoBuilder::IsoBuilder(size_t sectors) : image_(sectors * kIsoSector, 0) {}

void IsoBuilder::volume_descriptor(size_t lba, uint8_t type, uint32_t root_lba, uint32_t root_length,
                                   const std::string& label) {
    uint8_t* d = sector(lba);
    d[0] = type;
    std::memcpy(d + 1, "CD001", 5);
    d[6] = 1;
    std::memset(d + 8, ' ', 64);  // system and volume identifiers
    if (type == 2) {
        std::memset(d + 40, 0, 32);
        std::vector<uint8_t> wide = ucs2be(label);
        // Fills 16 units of two bytes and cuts a longer label. "AB" gives 00 41 00 42, then 00 20
        // up to the end of the field.
        for (size_t i = 0; i + 1 < 32; i += 2) {  // padded with UCS-2 spaces
            d[40 + i] = i < wide.size() ? wide[i] : 0;
            d[41 + i] = i < wide.size() ? wide[i + 1] : ' ';
        }
        // The escape sequence that marks the descriptor as Joliet with UCS-2 level 3.
        d[88] = 0x25;
        d[89] = 0x2F;
        d[90] = 0x45;
    } else {
        std::memcpy(d + 40, label.data(), std::min<size_t>(label.size(), 32));
    }
    // Takes the image size as it is at this call, so data that makes the image grow has to be put
    // first for the count to match.
    both_endian32(d + 80, static_cast<uint32_t>(image_.size() / kIsoSector));
    d[120] = 1, d[123] = 1, d[124] = 1, d[127] = 1;  // volume set size and sequence
    d[128] = 0, d[129] = 8, d[130] = 8, d[131] = 0;  // logical block size 2048, both endian
    IsoRecord root = folder_record(std::string(1, '\0'), root_lba, root_length);
    std::vector<uint8_t> bytes = record_bytes(root);
    // A root record with a one-byte identifier and no system use is exactly 34 bytes, the room the
    // descriptor has for it.
    std::memcpy(d + 156, bytes.data(), 34);
    d[881] = 1;  // file structure version
}

void IsoBuilder::boot_record(size_t lba, uint32_t catalog_lba) {
    uint8_t* d = sector(lba);
    d[0] = 0;
    std::memcpy(d + 1, "CD001", 5);
    d[6] = 1;
    std::memcpy(d + 7, "EL TORITO SPECIFICATION", 23);
    // The catalog address is stored little-endian only, unlike the doubled numbers of the other
    // structures.
    for (int i = 0; i < 4; ++i) d[71 + i] = static_cast<uint8_t>(catalog_lba >> (8 * i));
}

void IsoBuilder::terminator(size_t lba) {
    uint8_t* d = sector(lba);
    d[0] = 255;
    std::memcpy(d + 1, "CD001", 5);
    d[6] = 1;
}

uint32_t IsoBuilder::directory(size_t lba, uint32_t parent_lba, const std::vector<IsoRecord>& records,
                               const std::vector<uint8_t>& root_system_use) {
    std::vector<std::vector<uint8_t>> all;
    IsoRecord self = folder_record(std::string(1, '\0'), static_cast<uint32_t>(lba));
    self.system_use = root_system_use;
    IsoRecord parent = folder_record(std::string(1, '\1'), parent_lba);
    all.push_back(record_bytes(self));
    all.push_back(record_bytes(parent));
    for (const IsoRecord& r : records) all.push_back(record_bytes(r));
    size_t at = 0;
    for (const auto& bytes : all) {
        // With 2040 bytes used, a 46-byte record moves to offset 2048. The 8 bytes skipped are not
        // written, so they stay zero only if they were zero before.
        if (at % kIsoSector + bytes.size() > kIsoSector) at = (at / kIsoSector + 1) * kIsoSector;
        put(lba * kIsoSector + at, bytes);
        at += bytes.size();
    }
    const uint32_t length = static_cast<uint32_t>((at + kIsoSector - 1) / kIsoSector * kIsoSector);
    // The "." record states the directory's own length.
    both_endian32(sector(lba) + 10, length);
    return length;
}

void IsoBuilder::put(size_t offset, const std::vector<uint8_t>& data) {
    // Growing can move the buffer, so pointers taken from sector() earlier must not be used
    // afterwards.
    if (offset + data.size() > image_.size()) image_.resize(offset + data.size(), 0);
    std::copy(data.begin(), data.end(), image_.begin() + static_cast<long>(offset));
}

void IsoBuilder::save(const std::filesystem::path& path) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image_.data()), static_cast<std::streamsize>(image_.size()));
    // A failed open ends up here as well, since the stream then stays in its failed state.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace qvx::test
