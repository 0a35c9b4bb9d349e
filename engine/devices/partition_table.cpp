/*
 * Works out a one-partition disk layout and renders its table as bytes in memory, with no disk
 * input or output. plan_partition sizes the partition, new_table_ids draws the identifiers, and
 * build_partition_table checks a request and passes it to build_mbr or build_gpt. Both fill zeroed
 * buffers, so a field that is not stored reads as zero. In GPT the entry array has to be complete
 * before either header, since both carry its CRC.
 */
#include "partition_table.h"

#include "../core/byte_order.h"
#include "../core/crc32.h"
#include "../core/error.h"
#include "../platform/os_random.h"

#include <algorithm>
#include <cstring>

namespace qvx {

const Guid kBasicDataPartitionType = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                                      0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};

namespace {

constexpr int64_t kMiB = int64_t{1} << 20;
constexpr uint32_t kGptEntries = 128;
constexpr uint32_t kGptEntrySize = 128;
constexpr uint32_t kGptHeaderSize = 92;
constexpr size_t kMbrEntries = 446;
constexpr char16_t kPartitionName[] = u"Quorvantilexis";

void store_le64(uint8_t* p, uint64_t value) {
    store_le32(p, static_cast<uint32_t>(value));
    store_le32(p + 4, static_cast<uint32_t>(value >> 32));
}

[[noreturn]] void fail_layout() {
    throw_error(ErrorCode::InvalidArgument,
                localized(u"Partition table: the layout does not fit the disk (internal error).",
                          u"Bảng phân vùng: bố cục không vừa ổ đĩa (lỗi nội bộ)."));
}

// Cylinder, head and sector of a 255-head, 63-sector geometry; past what the
// three bytes can hold they stay at FE FF FF, as every partitioner writes.
void store_chs(uint8_t* p, uint64_t lba) {
    // LBA 2048 gives cylinder 0, head 32 and sector 33, stored as 20 21 00; sectors count from 1,
    // hence the + 1 below.
    constexpr uint64_t kHeads = 255, kSectors = 63;
    uint64_t cylinder = lba / (kHeads * kSectors);
    if (cylinder > 1023) {
        p[0] = 0xFE;
        p[1] = 0xFF;
        p[2] = 0xFF;
        return;
    }
    uint64_t head = (lba / kSectors) % kHeads;
    uint64_t sector = lba % kSectors + 1;
    p[0] = static_cast<uint8_t>(head);
    // Bits 8 and 9 of the cylinder share this byte with the sector: cylinder 300 puts 0x40 here
    // and 0x2C in the next byte.
    p[1] = static_cast<uint8_t>(sector | ((cylinder >> 2) & 0xC0));
    p[2] = static_cast<uint8_t>(cylinder);
}

void store_mbr_entry(uint8_t* entry, uint8_t status, uint8_t type, uint64_t first, uint64_t count) {
    entry[0] = status;
    store_chs(entry + 1, first);
    entry[4] = type;
    store_chs(entry + 5, first + count - 1);
    store_le32(entry + 8, static_cast<uint32_t>(first));
    store_le32(entry + 12, static_cast<uint32_t>(count));
}

void store_boot_signature(uint8_t* sector) {
    sector[510] = 0x55;
    sector[511] = 0xAA;
}

// Sector numbers and one count, both usable bounds inclusive. With 512-byte sectors the array
// takes 32, first_usable is 34 and last_usable is last_lba - 33.
struct GptGeometry {
    uint64_t last_lba;
    uint64_t entry_sectors;
    uint64_t first_usable;
    uint64_t last_usable;
};

// Expects zeroed bytes at h, as the reserved field at offset 20 is not written. The primary
// header's array follows it; the backup's array comes before it.
void store_gpt_header(uint8_t* h, const GptGeometry& g, const Guid& disk_guid, bool primary,
                      uint32_t entries_crc) {
    std::memcpy(h, "EFI PART", 8);
    store_le32(h + 8, 0x00010000);
    store_le32(h + 12, kGptHeaderSize);
    store_le64(h + 24, primary ? 1 : g.last_lba);
    store_le64(h + 32, primary ? g.last_lba : 1);
    store_le64(h + 40, g.first_usable);
    store_le64(h + 48, g.last_usable);
    std::memcpy(h + 56, disk_guid.data(), 16);
    store_le64(h + 72, primary ? 2 : g.last_lba - g.entry_sectors);
    store_le32(h + 80, kGptEntries);
    store_le32(h + 84, kGptEntrySize);
    store_le32(h + 88, entries_crc);
    // The header's CRC is taken with its own field at zero and after the other fields are in
    // place; a later change to any of them would invalidate it.
    store_le32(h + 16, 0);
    store_le32(h + 16, crc32_update(0, h, kGptHeaderSize));
}

TableBytes build_mbr(const TableRequest& r, uint64_t total_sectors) {
    const uint64_t first = static_cast<uint64_t>(r.partition.offset) / r.sector_size;
    const uint64_t count = static_cast<uint64_t>(r.partition.length) / r.sector_size;
    if (count > 0xFFFFFFFFu || first + count > total_sectors) fail_layout();
    TableBytes out;
    out.head.assign(r.sector_size, 0);
    uint8_t* s = out.head.data();
    store_le32(s + 440, r.ids.mbr_signature);
    store_mbr_entry(s + kMbrEntries, 0x80, r.mbr_type, first, count);
    store_boot_signature(s);
    return out;
}

TableBytes build_gpt(const TableRequest& r, uint64_t total_sectors) {
    const uint32_t b = r.sector_size;
    GptGeometry g{};
    g.entry_sectors = (kGptEntries * kGptEntrySize + b - 1) / b;
    // The least disk holds the protective MBR, two headers, two arrays and one usable sector: 68
    // sectors of 512 bytes. The check also keeps the unsigned subtractions below from wrapping.
    if (total_sectors < 2 * g.entry_sectors + 4) fail_layout();
    g.last_lba = total_sectors - 1;
    g.first_usable = 2 + g.entry_sectors;
    g.last_usable = g.last_lba - 1 - g.entry_sectors;
    const uint64_t first = static_cast<uint64_t>(r.partition.offset) / b;
    const uint64_t last = first + static_cast<uint64_t>(r.partition.length) / b - 1;
    if (first < g.first_usable || last > g.last_usable || last < first) fail_layout();

    std::vector<uint8_t> entries(g.entry_sectors * b, 0);
    uint8_t* e = entries.data();
    std::memcpy(e, kBasicDataPartitionType.data(), 16);
    std::memcpy(e + 16, r.ids.partition_guid.data(), 16);
    store_le64(e + 32, first);
    store_le64(e + 40, last);
    // The name has 72 bytes, 36 UTF-16 units, before the next entry begins; the zeroed buffer
    // supplies the terminator.
    for (size_t i = 0; kPartitionName[i] != 0; ++i) store_le16(e + 56 + 2 * i, kPartitionName[i]);
    const uint32_t entries_crc = crc32_update(0, entries.data(), kGptEntries * kGptEntrySize);

    TableBytes out;
    out.head.assign((2 + g.entry_sectors) * b, 0);
    uint8_t* pmbr = out.head.data();
    // The protective entry covers the whole disk, or as much as 32 bits count.
    store_mbr_entry(pmbr + kMbrEntries, 0x00, 0xEE, 1, std::min<uint64_t>(g.last_lba, 0xFFFFFFFFu));
    pmbr[kMbrEntries + 1] = 0x00;  // the protective entry's start is always 0/0/2
    pmbr[kMbrEntries + 2] = 0x02;
    pmbr[kMbrEntries + 3] = 0x00;
    store_boot_signature(pmbr);
    store_gpt_header(out.head.data() + b, g, r.ids.disk_guid, true, entries_crc);
    std::memcpy(out.head.data() + 2 * b, entries.data(), entries.size());

    // The backup goes in reverse order, array first, so that its header lands in the last sector.
    // With last_lba 2097151 and 512-byte sectors, tail covers 2097119 to 2097151.
    out.tail_offset = static_cast<int64_t>((g.last_lba - g.entry_sectors) * b);
    out.tail.assign((g.entry_sectors + 1) * b, 0);
    std::memcpy(out.tail.data(), entries.data(), entries.size());
    store_gpt_header(out.tail.data() + g.entry_sectors * b, g, r.ids.disk_guid, false, entries_crc);
    return out;
}

void make_version4(Guid& guid) {
    guid[7] = static_cast<uint8_t>((guid[7] & 0x0F) | 0x40);  // high byte of the third field
    guid[8] = static_cast<uint8_t>((guid[8] & 0x3F) | 0x80);
}

}  // namespace

PartitionPlan plan_partition(int64_t disk_size, uint32_t sector_size, PartitionScheme scheme) {
    PartitionPlan plan;
    const int64_t reserved = scheme == PartitionScheme::Gpt ? 2 * kMiB : kMiB;
    plan.length = disk_size - reserved;
    // A disk of 8000000000 bytes gets 7627 MiB under GPT and 7628 under MBR. One too small gets 0,
    // which build_partition_table refuses.
    plan.length = plan.length > 0 ? plan.length / kMiB * kMiB : 0;
    if (scheme == PartitionScheme::Mbr && sector_size > 0) {
        const int64_t most = int64_t{sector_size} * 0xFFFFFFFFLL;
        // With 512-byte sectors the cap is 2 TiB less 512 bytes, which rounds down to 2097151 MiB.
        if (plan.length / sector_size > 0xFFFFFFFFLL) plan.length = most / kMiB * kMiB;
    }
    return plan;
}

TableIds new_table_ids() {
    TableIds ids;
    // The random bytes overwrite the whole struct, so its members must stay plain data. A zero
    // signature redraws the GUIDs too, so the version bits are set only after the loop.
    do {
        if (int e = os::random_bytes(&ids, sizeof ids); e != 0)
            throw_win32(localized(u"Cannot make the disk identifiers.", u"Không tạo được mã định danh của ổ."), e);
    } while (ids.mbr_signature == 0);
    make_version4(ids.disk_guid);
    make_version4(ids.partition_guid);
    return ids;
}

TableBytes build_partition_table(const TableRequest& request) {
    // Whole-sector offset and length make the divisions in the builders exact.
    if ((request.sector_size != 512 && request.sector_size != 4096) || request.partition.length <= 0 ||
        request.partition.offset % request.sector_size != 0 || request.partition.length % request.sector_size != 0)
        fail_layout();
    const uint64_t total_sectors = static_cast<uint64_t>(request.disk_size) / request.sector_size;
    return request.scheme == PartitionScheme::Gpt ? build_gpt(request, total_sectors)
                                                  : build_mbr(request, total_sectors);
}

}  // namespace qvx
