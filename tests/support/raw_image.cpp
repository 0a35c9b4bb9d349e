/*
 * Wraps 2048-byte user sectors into raw CD sectors, either in memory or from file to file. Both
 * wrappers take the sector size from raw_format and hand each padded user block to
 * make_raw_sector, which lays out the header and data first and computes the EDC over them last.
 * Addresses count up from first_lba, and the prefix is copied in front without counting as
 * sectors.
 */
#include "raw_image.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace qvx::test {

namespace {

constexpr size_t kUser = 2048;
constexpr uint8_t kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
// Form 1 data, neither end of record nor end of file.
constexpr uint8_t kSubheader[8] = {0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x08, 0x00};

// Built once, on first use. Entry i is the CRC of the single byte i, with the polynomial in its
// bit-reversed form, so cd_edc can advance a whole byte per step.
const std::array<uint32_t, 256>& edc_table() {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t v = i;
            for (int bit = 0; bit < 8; ++bit) v = (v >> 1) ^ ((v & 1) ? 0xD8018001u : 0);
            t[i] = v;
        }
        return t;
    }();
    return table;
}

// Packs two decimal digits into one byte, so 59 becomes 0x59. Values must stay below 100.
uint8_t bcd(uint32_t value) { return static_cast<uint8_t>(((value / 10) << 4) | (value % 10)); }

void put_le32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

bool is_mode1(SectorKind kind) { return kind == SectorKind::Mode1_2352 || kind == SectorKind::Mode1_2448; }

}  // namespace

RawFormat raw_format(SectorKind kind) {
    switch (kind) {
        case SectorKind::Mode1_2352: return {2352, 16};
        case SectorKind::Mode2Form1_2352: return {2352, 24};
        case SectorKind::Mode2Form1_2336: return {2336, 8};
        case SectorKind::Mode1_2448: return {2448, 16};
        case SectorKind::Mode2Form1_2448: return {2448, 24};
    }
    return {2048, 0};
}

uint32_t cd_edc(const uint8_t* bytes, size_t count) {
    const auto& table = edc_table();
    uint32_t edc = 0;
    for (size_t i = 0; i < count; ++i) edc = (edc >> 8) ^ table[(edc ^ bytes[i]) & 0xFF];
    return edc;
}

void make_raw_sector(const uint8_t* user, uint32_t lba, const RawOptions& options, uint8_t* out) {
    const RawFormat format = raw_format(options.kind);
    // Build the full 2352-byte sector, then cut the 2336 form out of it.
    uint8_t sector[2352] = {};
    std::memcpy(sector, kSync, sizeof kSync);
    // Header addresses run 150 frames ahead of the LBA, at 75 frames a second: LBA 0 is written as
    // 00:02:00 and LBA 4350 as 01:00:00.
    const uint32_t address = lba + 150;
    sector[12] = bcd(address / 4500);
    sector[13] = bcd(address / 75 % 60);
    sector[14] = bcd(address % 75);
    if (is_mode1(options.kind)) {
        sector[15] = 1;
        std::memcpy(sector + 16, user, kUser);
        // In Mode 1 the EDC covers sync, header and user data, 12 + 4 + 2048 = 2064 bytes, and
        // follows them directly.
        if (options.real_edc) put_le32(sector + 2064, cd_edc(sector, 2064));
    } else {
        sector[15] = 2;
        std::memcpy(sector + 16, kSubheader, sizeof kSubheader);
        std::memcpy(sector + 24, user, kUser);
        // In Mode 2 Form 1 the EDC leaves out sync and header and covers the 8 subheader bytes
        // plus the user data, 2056 bytes from offset 16.
        if (options.real_edc) put_le32(sector + 2072, cd_edc(sector + 16, 2056));
    }
    if (options.kind == SectorKind::Mode2Form1_2336) {
        // The EDC never covered the 16 bytes dropped here, so it stays valid in the shorter form.
        std::memcpy(out, sector + 16, 2336);
        return;
    }
    std::memcpy(out, sector, 2352);
    if (format.raw_sector_size == 2448) std::memset(out + 2352, options.subchannel_fill, 96);
}

std::vector<uint8_t> wrap_plain_image(const std::vector<uint8_t>& plain, const RawOptions& options) {
    const RawFormat format = raw_format(options.kind);
    // Rounds up: 2049 bytes make two sectors, and an empty image gives the prefix alone.
    const size_t sectors = (plain.size() + kUser - 1) / kUser;
    std::vector<uint8_t> raw(options.prefix);
    raw.resize(options.prefix.size() + sectors * format.raw_sector_size);
    uint8_t user[kUser];
    for (size_t i = 0; i < sectors; ++i) {
        const size_t take = std::min(kUser, plain.size() - i * kUser);
        std::memcpy(user, plain.data() + i * kUser, take);
        std::memset(user + take, 0, kUser - take);
        make_raw_sector(user, options.first_lba + static_cast<uint32_t>(i), options,
                        raw.data() + options.prefix.size() + i * format.raw_sector_size);
    }
    return raw;
}

void wrap_plain_file(const std::filesystem::path& plain, const std::filesystem::path& raw, const RawOptions& options) {
    std::ifstream in(plain, std::ios::binary);
    std::ofstream out(raw, std::ios::binary | std::ios::trunc);
    if (!in || !out) throw std::runtime_error("cannot open " + plain.string() + " or " + raw.string());
    out.write(reinterpret_cast<const char*>(options.prefix.data()), static_cast<std::streamsize>(options.prefix.size()));
    const RawFormat format = raw_format(options.kind);
    constexpr size_t kPiece = 512;
    std::vector<uint8_t> user(kPiece * kUser);
    std::vector<uint8_t> sectors(kPiece * format.raw_sector_size);
    uint32_t lba = options.first_lba;
    for (;;) {
        in.read(reinterpret_cast<char*>(user.data()), static_cast<std::streamsize>(user.size()));
        const auto got = static_cast<size_t>(in.gcount());
        if (got == 0) break;
        const size_t count = (got + kUser - 1) / kUser;
        // Pads to the sector boundary and wipes what the previous piece left there: 3000 bytes
        // read make two sectors with 1096 zeros at the end.
        std::memset(user.data() + got, 0, count * kUser - got);
        for (size_t i = 0; i < count; ++i)
            make_raw_sector(user.data() + i * kUser, lba++, options, sectors.data() + i * format.raw_sector_size);
        out.write(reinterpret_cast<const char*>(sectors.data()),
                  static_cast<std::streamsize>(count * format.raw_sector_size));
        if (got < user.size()) break;
    }
    // Stream errors stick, so this one check covers the prefix and all the pieces written above.
    if (!out) throw std::runtime_error("cannot write " + raw.string());
}

}  // namespace qvx::test
