// Raw CD sectors made from a plain 2048-byte image: the fixtures of every
// reader of BIN, MDF, NRG and CCD images. No test framework inside, so that
// benchmarks can use it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace qvx::test {

enum class SectorKind {
    Mode1_2352,       // sync, header, user data, EDC, 8 zero bytes, ECC
    Mode2Form1_2352,  // sync, header, subheader twice, user data, EDC, ECC
    Mode2Form1_2336,  // the Mode 2 sector without its sync and header
    Mode1_2448,       // Mode1_2352 followed by 96 subchannel bytes
    Mode2Form1_2448,  // Mode2Form1_2352 followed by 96 subchannel bytes
};

struct RawFormat {
    uint32_t raw_sector_size;
    uint32_t user_data_offset;
};

struct RawOptions {
    SectorKind kind = SectorKind::Mode1_2352;
    std::vector<uint8_t> prefix;  // written before sector 0: a container header or a pregap
    bool real_edc = true;         // false leaves the EDC zero, as some dumping programs do
    uint8_t subchannel_fill = 0;  // each of the 96 subchannel bytes of a 2448-byte sector
    uint32_t first_lba = 0;       // address in the header of sector 0
};

// Raw size and user-data offset of a sector kind.
RawFormat raw_format(SectorKind kind);

// The CD-ROM error detection code: CRC-32 of polynomial 0x8001801B, bits
// reflected, starting at 0, not inverted; stored little-endian.
uint32_t cd_edc(const uint8_t* bytes, size_t count);

// One raw sector of options.kind holding 2048 user bytes at address lba;
// out has room for raw_format(kind).raw_sector_size bytes. ECC stays zero.
void make_raw_sector(const uint8_t* user, uint32_t lba, const RawOptions& options, uint8_t* out);

// Every 2048-byte sector of a plain image wrapped, the prefix in front; a
// short last sector is padded with zeros.
std::vector<uint8_t> wrap_plain_image(const std::vector<uint8_t>& plain, const RawOptions& options);

// The same from file to file in pieces, for images too large to hold.
// Throws std::runtime_error when a file cannot be read or written.
void wrap_plain_file(const std::filesystem::path& plain, const std::filesystem::path& raw, const RawOptions& options);

}  // namespace qvx::test
