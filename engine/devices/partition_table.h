// The one-partition MBR and GPT tables of a bootable stick, built as bytes
// for the caller to write, so that the layout can be checked on plain files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qvx {

enum class PartitionScheme : int32_t { Mbr = 0, Gpt = 1 };

// The partition always starts here: aligned for every sector size, erase
// block and RAID stripe a stick is likely to have.
constexpr int64_t kPartitionOffset = int64_t{1} << 20;

struct PartitionPlan {
    int64_t offset = kPartitionOffset;
    int64_t length = 0;  // a multiple of 1 MiB; 0 or less when the disk has no room
};

// The disk less 1 MiB (2 MiB for GPT, whose backup lives in the last one),
// in whole MiB; an MBR entry counts at most 0xFFFFFFFF sectors.
PartitionPlan plan_partition(int64_t disk_size, uint32_t sector_size, PartitionScheme scheme);

// A GUID as GPT stores it: the first three fields little-endian.
using Guid = std::array<uint8_t, 16>;

struct TableIds {
    uint32_t mbr_signature = 0;  // never 0: the system takes 0 for "no signature"
    Guid disk_guid{};
    Guid partition_guid{};
};

// From the kernel's random pool; GUIDs of version 4. Throws when the pool
// cannot be read.
TableIds new_table_ids();

struct TableRequest {
    PartitionScheme scheme = PartitionScheme::Mbr;
    int64_t disk_size = 0;
    uint32_t sector_size = 512;
    PartitionPlan partition;
    uint8_t mbr_type = 0x0C;  // only for MBR: 0x0C FAT32 (LBA), 0x07 NTFS and exFAT
    TableIds ids;
};

// What to write: `head` at byte 0 and, for GPT, the backup array and header
// (`tail`) at `tail_offset`, up to the last whole sector of the disk.
struct TableBytes {
    std::vector<uint8_t> head;
    int64_t tail_offset = 0;
    std::vector<uint8_t> tail;
};

// Throws -3 for a request no disk could hold (a sector size other than 512
// or 4096, a partition outside the usable sectors): a caller's mistake.
TableBytes build_partition_table(const TableRequest& request);

// Bytes 440-511 of sector 0 that any boot code written later must leave
// as they are: the disk signature, the four entries and 55 AA.
constexpr size_t kMbrTableStart = 440;
constexpr size_t kMbrTableEnd = 512;

// The type of the basic data partition, EBD0A0A2-B9E5-4433-87C0-68B6B72699C7.
extern const Guid kBasicDataPartitionType;

}  // namespace qvx
