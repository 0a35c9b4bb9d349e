// Small ISO 9660 images put together byte by byte, for the shapes the
// peer tools never write: loops, broken records, odd names, catalogs of
// every kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qvx::test {

constexpr size_t kIsoSector = 2048;

struct IsoRecord {
    std::vector<uint8_t> identifier;  // as stored: "README.TXT;1", UCS-2 for Joliet, {0} or {1} for . and ..
    uint8_t flags = 0;                // bit 0 hidden, 1 directory, 2 associated, 7 more extents
    uint32_t lba = 0;
    uint32_t length = 0;
    uint8_t extended_attribute_length = 0;
    std::vector<uint8_t> system_use;
    uint8_t date[7] = {121, 3, 4, 5, 6, 7, 0};  // 2021-03-04 05:06:07 UTC
};

IsoRecord file_record(const std::string& identifier, uint32_t lba, uint32_t length, uint8_t flags = 0);
IsoRecord folder_record(const std::string& identifier, uint32_t lba, uint32_t length = kIsoSector);
// A Joliet identifier from ASCII text.
std::vector<uint8_t> ucs2be(const std::string& text);
// Rock Ridge system use entries.
std::vector<uint8_t> susp_sp(uint8_t skip = 0);
std::vector<uint8_t> rr_nm(const std::string& name, uint8_t flags = 0);
std::vector<uint8_t> rr_cl(uint32_t lba);
std::vector<uint8_t> rr_re();

// The bytes of one directory record, padded to an even length.
std::vector<uint8_t> record_bytes(const IsoRecord& record);

class IsoBuilder {
public:
    explicit IsoBuilder(size_t sectors);

    std::vector<uint8_t>& bytes() { return image_; }
    uint8_t* sector(size_t lba) { return image_.data() + lba * kIsoSector; }

    // Type 1 (primary) or 2 (Joliet, UCS-2 level 3) with the root at the LBA.
    void volume_descriptor(size_t lba, uint8_t type, uint32_t root_lba, uint32_t root_length,
                           const std::string& label);
    void boot_record(size_t lba, uint32_t catalog_lba);
    void terminator(size_t lba);
    // "." and ".." (the root's "." gets root_system_use), then the records;
    // a record that would cross a sector starts the next one. Returns the
    // directory's length in bytes (whole sectors).
    uint32_t directory(size_t lba, uint32_t parent_lba, const std::vector<IsoRecord>& records,
                       const std::vector<uint8_t>& root_system_use = {});
    void put(size_t offset, const std::vector<uint8_t>& data);

    void save(const std::filesystem::path& path) const;

private:
    std::vector<uint8_t> image_;
};

}  // namespace qvx::test
