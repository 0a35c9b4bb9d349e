// The tables we write, read back by sfdisk and sgdisk from plain files and,
// for 4 KiB sectors, from a loop device over the same kind of file.
#include "engine/core/crc32.h"
#include "engine/core/disk_file.h"
#include "engine/devices/partition_table.h"

#include "tests/support/catch_error.h"
#include "tests/support/loop_device.h"
#include "tests/support/peer_tools.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <set>

namespace qvx {
namespace {

// Checks the partition tables the engine builds, first as plans and bytes and then through sfdisk
// and sgdisk. request_for plans one partition and gives it new ids, build_partition_table turns
// the request into a head and, for GPT, a tail, and write_table puts both at their places in a
// sparse image of the disk's full size. check_with_tools then compares what the tools read with
// the request. Images with 4 KiB sectors go through a loop device, which presents that sector size
// to the tools.
constexpr int64_t kMiB = int64_t{1} << 20;
constexpr int64_t kTiB = int64_t{1} << 40;

// The value of "key" in the first partition of sfdisk's JSON, as text
// ("2048", "c", "true", "\"EBD0...\"" without the quotes).
std::string json_value(const std::string& json, const std::string& key) {
    // Returns the first match in the text it is given, so per-partition keys need the part cut out
    // by first_partition. The key goes into the pattern as it is and must hold no special
    // characters.
    std::smatch m;
    std::regex re("\"" + key + "\"\\s*:\\s*(\"([^\"]*)\"|[^,}\\s]+)");
    // A visible marker, so a missing key fails the comparison with a readable message.
    if (!std::regex_search(json, m, re)) return "(missing)";
    // Group 2 is the text inside quotes and takes part only for strings; numbers and bare words
    // such as true come from group 1.
    return m[2].matched ? m[2].str() : m[1].str();
}

// Without partitions the result is empty, and lookups in it then give "(missing)".
std::string first_partition(const std::string& json) {
    size_t at = json.find("\"partitions\"");
    return at == std::string::npos ? std::string() : json.substr(at);
}

// Writes the table into a sparse file of the disk's size.
void write_table(const std::filesystem::path& file, int64_t disk_size, const TableBytes& t) {
    DiskFile out = DiskFile::create(test::u16(file));
    // The full size is set before anything is written, so a 3 TiB disk needs room on the file
    // system only for its tables.
    out.set_size(disk_size);
    out.seek(0);
    out.write(t.head.data(), t.head.size());
    // An MBR has no tail; a GPT keeps its backup at the end of the disk.
    if (!t.tail.empty()) {
        out.seek(t.tail_offset);
        out.write(t.tail.data(), t.tail.size());
    }
}

// Ids are new on each call, so a test must compare against the request it built the table from and
// not a second one.
TableRequest request_for(PartitionScheme scheme, int64_t disk_size, uint32_t sector_size, uint8_t mbr_type = 0x0C) {
    TableRequest r;
    r.scheme = scheme;
    r.disk_size = disk_size;
    r.sector_size = sector_size;
    r.partition = plan_partition(disk_size, sector_size, scheme);
    r.mbr_type = mbr_type;
    r.ids = new_table_ids();
    return r;
}

struct Layout {
    const char* name;
    int64_t disk_size;
    uint32_t sector_size;
};

// The sizes cover a disk that is no whole number of MiB and one with more 512-byte sectors than 32
// bits can count. At 4 KiB, 3 TiB is 805306368 sectors and fits again.
const Layout kLayouts[] = {
    {"64 MiB", 64 * kMiB, 512},
    {"1000 MiB + 512 bytes", 1000 * kMiB + 512, 512},
    {"3 TiB", 3 * kTiB, 512},
    {"64 MiB at 4 KiB sectors", 64 * kMiB, 4096},
    {"3 TiB at 4 KiB sectors", 3 * kTiB, 4096},
};

// The partition starts at 1 MiB and ends on a MiB boundary; GPT gives up one more MiB for its
// backup. A disk of 64 MiB less one byte rounds down to 63 and leaves 62 for MBR. 0xFFFFF800 is
// the largest multiple of 2048 sectors below 2^32. A disk with no room left gives length 0, not a
// negative one.
TEST(PartitionPlan, LengthsOfThePart) {
    struct Case {
        int64_t disk;
        uint32_t sector;
        PartitionScheme scheme;
        int64_t length;
    } cases[] = {
        {64 * kMiB, 512, PartitionScheme::Mbr, 63 * kMiB},
        {64 * kMiB, 512, PartitionScheme::Gpt, 62 * kMiB},
        {1000 * kMiB + 512, 512, PartitionScheme::Mbr, 999 * kMiB},
        {1000 * kMiB + 512, 512, PartitionScheme::Gpt, 998 * kMiB},
        {64 * kMiB - 1, 512, PartitionScheme::Mbr, 62 * kMiB},
        // An MBR entry counts 32 bits of sectors: 0xFFFFF800 of 512 bytes.
        {3 * kTiB, 512, PartitionScheme::Mbr, int64_t{0xFFFFF800} * 512},
        {3 * kTiB, 512, PartitionScheme::Gpt, 3 * kTiB - 2 * kMiB},
        {3 * kTiB, 4096, PartitionScheme::Mbr, 3 * kTiB - kMiB},
        {kMiB, 512, PartitionScheme::Mbr, 0},
        {2 * kMiB, 512, PartitionScheme::Gpt, 0},
    };
    for (const Case& c : cases) {
        PartitionPlan plan = plan_partition(c.disk, c.sector, c.scheme);
        EXPECT_EQ(plan.offset, kMiB);
        EXPECT_EQ(plan.length, c.length) << c.disk << " bytes, scheme " << static_cast<int>(c.scheme);
    }
}

TEST(PartitionIds, RandomNonZeroAndVersion4) {
    std::set<uint32_t> signatures;
    for (int i = 0; i < 64; ++i) {
        TableIds ids = new_table_ids();
        EXPECT_NE(ids.mbr_signature, 0u);
        signatures.insert(ids.mbr_signature);
        for (const Guid* g : {&ids.disk_guid, &ids.partition_guid}) {
            // The first three GUID fields are stored little-endian, which puts the version digit
            // in byte 7 instead of 6. The top two bits of byte 8 are the variant, binary 10.
            EXPECT_EQ((*g)[7] >> 4, 4);
            EXPECT_EQ((*g)[8] >> 6, 2);
        }
        EXPECT_NE(ids.disk_guid, ids.partition_guid);
    }
    // 64 random 32-bit values are almost surely distinct; the margin tolerates a rare repeat.
    EXPECT_GT(signatures.size(), 60u);
}

TEST(PartitionTable, RefusesWhatNoDiskHolds) {
    TableRequest r = request_for(PartitionScheme::Gpt, 64 * kMiB, 512);
    TableRequest bad_sector = r;
    // The tables are built for 512 and 4096 in these tests, and a size between them is refused.
    bad_sector.sector_size = 1024;
    TableRequest too_long = r;
    // As long as the whole disk, but starting at 1 MiB, so it would end 1 MiB past the last byte.
    too_long.partition.length = 64 * kMiB;
    TableRequest empty = r;
    empty.partition.length = 0;
    TableRequest mbr_too_long = request_for(PartitionScheme::Mbr, 3 * kTiB, 512);
    // This fits the disk but is 6442448896 sectors, more than a 32-bit MBR field can hold. The
    // planner would have cut it shorter, so it is set by hand.
    mbr_too_long.partition.length = 3 * kTiB - kMiB;
    for (const TableRequest* bad : {&bad_sector, &too_long, &empty, &mbr_too_long}) {
        Error e = test::catch_error([&] { build_partition_table(*bad); });
        EXPECT_EQ(e.code, -3);
        EXPECT_FALSE(e.message.empty());
    }
}

TEST(PartitionTable, MbrBytes) {
    TableRequest r = request_for(PartitionScheme::Mbr, 64 * kMiB, 512, 0x07);
    TableBytes t = build_partition_table(r);
    ASSERT_EQ(t.head.size(), 512u);
    EXPECT_TRUE(t.tail.empty());
    // The first of four 16-byte entries. Byte 0 marks it active, bytes 1 to 3 are the starting CHS
    // and byte 4 is the type.
    const uint8_t* e = t.head.data() + 446;
    EXPECT_EQ(e[0], 0x80);
    // LBA 2048 on 255 heads of 63 sectors: cylinder 0, head 32, sector 33.
    EXPECT_EQ(e[1], 32);
    // 2048 divided by 63 is 32 with 32 left over, and CHS sectors count from 1, hence 33.
    EXPECT_EQ(e[2], 33);
    EXPECT_EQ(e[3], 0);
    EXPECT_EQ(e[4], 0x07);
    uint32_t signature;
    std::memcpy(&signature, t.head.data() + 440, 4);
    EXPECT_EQ(signature, r.ids.mbr_signature);
    EXPECT_EQ(t.head[510], 0x55);
    EXPECT_EQ(t.head[511], 0xAA);
    for (size_t i = 0; i < 440; ++i) ASSERT_EQ(t.head[i], 0) << i;
    // 462 is 446 + 16, so this covers the three unused entries up to the signature at 510.
    for (size_t i = 462; i < 510; ++i) ASSERT_EQ(t.head[i], 0) << i;

    // Past cylinder 1023 the CHS fields stay at FE FF FF.
    TableBytes big = build_partition_table(request_for(PartitionScheme::Mbr, 3 * kTiB, 512));
    // Bytes 5 to 7 of the entry hold the CHS address of the last sector.
    const uint8_t* end_chs = big.head.data() + 446 + 5;
    EXPECT_EQ(end_chs[0], 0xFE);
    EXPECT_EQ(end_chs[1], 0xFF);
    EXPECT_EQ(end_chs[2], 0xFF);
}

TEST(PartitionTable, GptBytes) {
    for (uint32_t sector : {512u, 4096u}) {
        TableRequest r = request_for(PartitionScheme::Gpt, 64 * kMiB, sector);
        TableBytes t = build_partition_table(r);
        // The entry array takes 16384 bytes whatever the sector size: 32 sectors of 512 or 4 of
        // 4096.
        const uint64_t entry_sectors = 16384 / sector;
        // One sector for the protective MBR, one for the header, then the array: 34 sectors or
        // 17408 bytes at 512, and 6 or 24576 at 4096.
        ASSERT_EQ(t.head.size(), (2 + entry_sectors) * sector);
        ASSERT_EQ(t.tail.size(), (1 + entry_sectors) * sector);
        // The backup header must be the disk's last sector, so the tail has to end on its last
        // byte.
        EXPECT_EQ(t.tail_offset + static_cast<int64_t>(t.tail.size()), 64 * kMiB);
        const uint8_t* header = t.head.data() + sector;
        EXPECT_EQ(std::memcmp(header, "EFI PART", 8), 0);
        uint8_t copy[92];
        std::memcpy(copy, header, 92);
        // The header's checksum is computed with its own field at bytes 16 to 19 set to zero, so
        // the copy has to clear it first.
        std::memset(copy + 16, 0, 4);
        uint32_t crc;
        std::memcpy(&crc, header + 16, 4);
        EXPECT_EQ(crc, crc32_update(0, copy, 92));
        // The protective entry: type EE from LBA 1.
        EXPECT_EQ(t.head[446 + 4], 0xEE);
        EXPECT_EQ(t.head[446], 0x00);
        // The same array in both places.
        EXPECT_EQ(std::memcmp(t.head.data() + 2 * sector, t.tail.data(), 16384), 0);
        // An entry begins with its type GUID, so the first 16 bytes of the array are the first
        // partition's type.
        EXPECT_EQ(std::memcmp(t.head.data() + 2 * sector, kBasicDataPartitionType.data(), 16), 0);
    }
}

// The checks of a written table by sfdisk and sgdisk, on a plain file or a
// loop device.
void check_with_tools(const std::string& device, const Layout& layout, PartitionScheme scheme,
                      const TableRequest& r) {
    SCOPED_TRACE(std::string(layout.name) + (scheme == PartitionScheme::Gpt ? " GPT" : " MBR"));
    test::ToolRun sf = test::run_tool("sfdisk", {"--json", device});
    ASSERT_EQ(sf.exit_code, 0) << sf.output;
    const std::string part = first_partition(sf.output);
    // The request counts bytes and the tools count sectors: an offset of 1 MiB is 2048 at 512
    // bytes and 256 at 4096.
    const uint64_t start = static_cast<uint64_t>(r.partition.offset) / layout.sector_size;
    const uint64_t size = static_cast<uint64_t>(r.partition.length) / layout.sector_size;
    EXPECT_EQ(json_value(sf.output, "sectorsize"), std::to_string(layout.sector_size));
    EXPECT_EQ(json_value(part, "start"), std::to_string(start));
    EXPECT_EQ(json_value(part, "size"), std::to_string(size));
    if (scheme == PartitionScheme::Mbr) {
        EXPECT_EQ(json_value(sf.output, "label"), "dos");
        // Knows the two types used here, so another MBR type needs a change to this line.
        EXPECT_EQ(json_value(part, "type"), r.mbr_type == 0x0C ? "c" : "7");
        EXPECT_EQ(json_value(part, "bootable"), "true");
        char id[16];
        // Eight digits with leading zeros, since the comparison is by text and a small signature
        // would otherwise differ.
        std::snprintf(id, sizeof id, "0x%08x", r.ids.mbr_signature);
        EXPECT_EQ(json_value(sf.output, "id"), id);
        // What follows is about GPT structures, so an MBR ends here.
        return;
    }
    EXPECT_EQ(json_value(sf.output, "label"), "gpt");
    EXPECT_EQ(json_value(part, "type"), "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7");
    EXPECT_EQ(json_value(part, "name"), "Quorvantilexis");

    test::ToolRun verify = test::run_tool("sgdisk", {"-v", device});
    EXPECT_EQ(verify.exit_code, 0) << verify.output;
    EXPECT_NE(verify.output.find("No problems found"), std::string::npos) << verify.output;
    test::ToolRun info = test::run_tool("sgdisk", {"-i", "1", device});
    EXPECT_EQ(info.exit_code, 0) << info.output;
    EXPECT_NE(info.output.find("EBD0A0A2-B9E5-4433-87C0-68B6B72699C7"), std::string::npos) << info.output;
    // The space after the number keeps 2048 from matching 20480.
    EXPECT_NE(info.output.find("First sector: " + std::to_string(start) + " "), std::string::npos) << info.output;
    // The last sector is inclusive: a start of 2048 and 126976 sectors, or 62 MiB, end at 129023.
    EXPECT_NE(info.output.find("Last sector: " + std::to_string(start + size - 1) + " "), std::string::npos)
        << info.output;
    EXPECT_NE(info.output.find("Partition name: 'Quorvantilexis'"), std::string::npos) << info.output;
}

class PartitionTableTools : public test::TempDirTest {
protected:
    void SetUp() override {
        QVX_REQUIRE_TOOL("sfdisk");
        QVX_REQUIRE_TOOL("sgdisk");
    }
};

TEST_F(PartitionTableTools, PlainFilesAt512) {
    for (const Layout& layout : kLayouts) {
        if (layout.sector_size != 512) continue;
        for (PartitionScheme scheme : {PartitionScheme::Mbr, PartitionScheme::Gpt}) {
            // GPT has no use for the MBR type, so 0 is passed.
            TableRequest r = request_for(scheme, layout.disk_size, 512, scheme == PartitionScheme::Mbr ? 0x0C : 0);
            std::filesystem::path file = tmp / "disk.img";
            write_table(file, layout.disk_size, build_partition_table(r));
            check_with_tools(file.string(), layout, scheme, r);
            std::filesystem::remove(file);
        }
    }
}

TEST_F(PartitionTableTools, LoopDevicesAt4096) {
    QVX_REQUIRE_LOOP_DEVICES();
    for (const Layout& layout : kLayouts) {
        if (layout.sector_size != 4096) continue;
        for (PartitionScheme scheme : {PartitionScheme::Mbr, PartitionScheme::Gpt}) {
            TableRequest r = request_for(scheme, layout.disk_size, 4096, 0x07);
            std::filesystem::path file = tmp / "disk4k.img";
            write_table(file, layout.disk_size, build_partition_table(r));
            // Attached after the image is complete, and local to the loop body so that it is gone
            // before the next pass writes the same path.
            test::LoopDevice loop(file, 4096);
            ASSERT_TRUE(loop.ok()) << loop.error();
            check_with_tools(loop.device(), layout, scheme, r);
        }
    }
}

// sgdisk must notice one changed byte in either array or either header.
TEST_F(PartitionTableTools, OneFlippedByteBreaksTheCrc) {
    const int64_t size = 64 * kMiB;
    TableRequest r = request_for(PartitionScheme::Gpt, size, 512);
    TableBytes t = build_partition_table(r);
    // Offsets for 512-byte sectors. In the head, the header starts at 512 and the array at 1024.
    // The tail has the order reversed, with the array at 0 and the header in the last 512 bytes.
    struct Flip {
        const char* what;
        bool in_tail;
        size_t at;
    } flips[] = {
        {"primary header", false, 512 + 40},
        {"primary array", false, 1024 + 60},
        {"backup array", true, 70},
        {"backup header", true, t.tail.size() - 512 + 48},
    };
    for (const Flip& f : flips) {
        // A fresh copy for each case, so that one flipped bit alone explains the complaint.
        TableBytes damaged = t;
        (f.in_tail ? damaged.tail : damaged.head)[f.at] ^= 0x01;
        std::filesystem::path file = tmp / "flipped.img";
        write_table(file, size, damaged);
        test::ToolRun verify = test::run_tool("sgdisk", {"-v", file.string()});
        EXPECT_NE(verify.output.find("CRCs don't match"), std::string::npos) << f.what << "\n" << verify.output;
        std::filesystem::remove(file);
    }
}

}  // namespace
}  // namespace qvx
