/*
 * Builds El Torito boot catalogs as raw 32-byte records, so that a test can choose each field,
 * wrong values included. Each record maker starts from zeros and fills in its fields, numbers low
 * byte first whatever the host's order. The records are then strung together into a catalog, and
 * the finished bytes are placed in a small image.
 */
#include "tests/support/catalog_bytes.h"

namespace qvx::test::catalog {

std::vector<uint8_t> validation(uint8_t platform, bool signature, bool checksum) {
    std::vector<uint8_t> v(32, 0);
    v[0] = 1;
    v[1] = platform;
    if (signature) v[30] = 0x55, v[31] = 0xAA;
    // The sixteen little-endian words of the record must add up to 0 modulo 65536. Bytes 28 and 29
    // are still zero here, so they don't disturb the sum. For platform 0 with the signature,
    // 0x0001 + 0xAA55 = 0xAA56, and fix becomes 0x55AA.
    uint32_t sum = 0;
    for (int i = 0; i < 32; i += 2) sum += v[i] | v[i + 1] << 8;
    uint16_t fix = static_cast<uint16_t>(0x10000 - (sum & 0xFFFF));
    // Flipping some bits always changes the value, so the checksum can't come out right by chance.
    if (!checksum) fix ^= 0x1234;
    v[28] = static_cast<uint8_t>(fix), v[29] = static_cast<uint8_t>(fix >> 8);
    return v;
}

std::vector<uint8_t> entry(uint32_t lba, uint16_t count, uint8_t indicator, uint8_t media,
                           uint8_t system_type, uint16_t segment) {
    std::vector<uint8_t> e(32, 0);
    e[0] = indicator;
    e[1] = media;
    e[2] = static_cast<uint8_t>(segment), e[3] = static_cast<uint8_t>(segment >> 8);
    e[4] = system_type;
    e[6] = static_cast<uint8_t>(count), e[7] = static_cast<uint8_t>(count >> 8);
    for (int i = 0; i < 4; ++i) e[8 + i] = static_cast<uint8_t>(lba >> (8 * i));
    return e;
}

std::vector<uint8_t> header(uint8_t id, uint8_t platform, uint16_t count) {
    std::vector<uint8_t> h(32, 0);
    h[0] = id;
    h[1] = platform;
    h[2] = static_cast<uint8_t>(count), h[3] = static_cast<uint8_t>(count >> 8);
    return h;
}

std::vector<uint8_t> extension() {
    std::vector<uint8_t> x(32, 0);
    x[0] = 0x44;
    return x;
}

}  // namespace qvx::test::catalog

namespace qvx::test {

std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

IsoBuilder image_with_catalog(size_t sectors, const std::vector<uint8_t>& catalog) {
    IsoBuilder b(sectors);
    const uint32_t root = b.directory(20, 20, {});
    b.volume_descriptor(16, 1, 20, root, "BOOT");
    b.boot_record(17, kCatalogLba);
    b.terminator(18);
    b.put(size_t{kCatalogLba} * kIsoSector, catalog);
    return b;
}

std::vector<uint8_t> catalog_of(const std::vector<std::vector<uint8_t>>& entries, uint8_t platform) {
    // The validation entry keeps platform 0; the platform argument reaches only the section
    // header. With no entries the catalog is this record alone.
    std::vector<uint8_t> out = catalog::validation(0);
    if (entries.empty()) return out;
    out.insert(out.end(), entries[0].begin(), entries[0].end());
    if (entries.size() == 1) return out;
    // The first entry stands outside the section, so three entries give a header announcing two.
    const std::vector<uint8_t> header = catalog::header(0x91, platform, static_cast<uint16_t>(entries.size() - 1));
    out.insert(out.end(), header.begin(), header.end());
    for (size_t i = 1; i < entries.size(); ++i) out.insert(out.end(), entries[i].begin(), entries[i].end());
    return out;
}

}  // namespace qvx::test
