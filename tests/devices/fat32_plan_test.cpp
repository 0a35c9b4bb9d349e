// The FAT32 geometry, label and serial number, and the volumes they give as
// dosfstools and mtools read them.
#include "engine/devices/fat32_plan.h"

#include "engine/core/error.h"
#include "tests/support/catch_error.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fat32_checks.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace qvx {
namespace {

constexpr int64_t kMiB = int64_t{1} << 20;
constexpr int64_t kGiB = int64_t{1} << 30;
constexpr int64_t kTiB = int64_t{1} << 40;
constexpr int32_t kNotSupported = static_cast<int32_t>(ErrorCode::NotSupported);

// The three refusals share the code NotSupported, so the tests tell them apart by message.
enum class Refusal { None, TooLarge, TooSmall, TooManyClusters };

// One volume size and what plan_fat32 makes of it. A refused row needs only its refusal; its
// numbers stay 0 and it is not formatted.
struct GeometryRow {
    const char* what;
    int64_t size;
    uint32_t sector;
    Refusal refusal;
    uint32_t cluster_bytes;  // 0: not checked
    uint32_t fat_sectors;    // 0: not checked
    uint32_t clusters;       // 0: not checked
    bool format;             // formatted and checked with fsck.fat
};

// The FAT must hold an entry for every cluster and the two reserved ones:
// where the first estimate of its size is one entry short, it grows by 8
// sectors, as at 8 GiB + 1 sector, 66,591 and 18,876,416 sectors of 512
// bytes and 65,695 of 4096.
const GeometryRow kGeometry[] = {
    {"64 MiB halves down to 512-byte clusters", 64 * kMiB, 512, Refusal::None, 512, 1016, 129008, true},
    {"exactly 8 GiB", 8 * kGiB, 512, Refusal::None, 4096, 16360, 2093058, true},
    {"8 GiB and one sector", 8 * kGiB + 512, 512, Refusal::None, 8192, 8192, 1047550, true},
    {"exactly 32 GiB", 32 * kGiB, 512, Refusal::None, 16384, 0, 0, true},
    {"32 GiB and 1 MiB", 32 * kGiB + kMiB, 512, Refusal::None, 32768, 0, 0, true},
    {"66,591 sectors: the FAT grows past the smallest volume", 66591 * 512LL, 512, Refusal::TooSmall, 0, 0, 0, false},
    {"18,876,416 sectors: the FAT grows", 18876416 * 512LL, 512, Refusal::None, 8192, 9216, 1178622, true},
    {"65,695 sectors of 4096: the FAT grows past the smallest volume", 65695 * 4096LL, 4096, Refusal::TooSmall, 0, 0, 0,
     false},
    {"66,580 sectors: one cluster too few", 66580 * 512LL, 512, Refusal::TooSmall, 0, 0, 0, false},
    {"66,581 sectors: the smallest volume", 66581 * 512LL, 512, Refusal::None, 512, 512, 65525, true},
    {"2 TiB of 512-byte sectors", 2 * kTiB, 512, Refusal::TooLarge, 0, 0, 0, false},
    {"2 TiB less one sector", 2 * kTiB - 512, 512, Refusal::None, 32768, 0, 0, false},
    {"2 TiB of 4096-byte sectors", 2 * kTiB, 4096, Refusal::None, 32768, 0, 0, true},
    {"16 TiB less one sector of 4096", 16 * kTiB - 4096, 4096, Refusal::TooManyClusters, 0, 0, 0, false},
    {"16 TiB of 4096", 16 * kTiB, 4096, Refusal::TooLarge, 0, 0, 0, false},
    {"64 MiB of 4096-byte sectors", 64 * kMiB, 4096, Refusal::TooSmall, 0, 0, 0, false},
    {"33 sectors", 33 * 512, 512, Refusal::TooSmall, 0, 0, 0, false},
    {"32 sectors", 32 * 512, 512, Refusal::TooSmall, 0, 0, 0, false},
    {"nothing", 0, 512, Refusal::TooSmall, 0, 0, 0, false},
    {"a negative size", -1, 512, Refusal::TooSmall, 0, 0, 0, false},
    {"1 GiB of 1024-byte sectors", kGiB, 1024, Refusal::None, 4096, 0, 0, true},
    {"300 MiB of 2048-byte sectors", 300 * kMiB, 2048, Refusal::None, 4096, 0, 0, true},
};

// The English messages, so a comparison with them holds only while Vietnamese is off. None gives
// an empty text.
const char16_t* refusal_text(Refusal refusal) {
    switch (refusal) {
        case Refusal::TooLarge:
            return u"The disk is too large for FAT32 (2 TB limit). Use NTFS or exFAT.";
        case Refusal::TooSmall:
            return u"The disk is too small for FAT32.";
        case Refusal::TooManyClusters:
            return u"Too many clusters for FAT32.";
        case Refusal::None:
            break;
    }
    return u"";
}

// What every FAT32 reader counts on.
void expect_sound(const Fat32Plan& p, int64_t size) {
    // Widened to 64 bits so that the products below cannot wrap and let a wrong plan pass. For 64
    // MiB, b = 512, c = 1, f = 1016 and n = 129,008: the FAT has 1016 * 512 / 4 = 130,048 entries
    // for 129,010 needed, and 32 + 2 * 1016 + 129,008 = 131,072 sectors, exactly the volume.
    const uint64_t b = p.bytes_per_sector, c = p.sectors_per_cluster, f = p.fat_sectors, n = p.cluster_count;
    EXPECT_EQ(uint64_t{p.total_sectors}, static_cast<uint64_t>(size) / b);
    // An entry takes 4 bytes. At 18,876,416 sectors a FAT of 9,208 sectors would have 1,178,624
    // entries but leave room for 1,178,623 clusters, which need 1,178,625. With 9,216 sectors
    // there are 1,179,648 entries for 1,178,622 clusters.
    EXPECT_GE(f * b / 4, n + 2) << "the FAT lacks entries";
    EXPECT_LE(32 + 2 * f + n * c, uint64_t{p.total_sectors}) << "the clusters run past the volume";
    // With 32 reserved sectors and two FATs of a multiple of 8, the first cluster also starts at a
    // multiple of 8 sectors.
    EXPECT_EQ(f % 8, 0u);
    // The lower bound decides the smallest volume: 66,581 sectors less 32 and two FATs of 512
    // leave 65,525 clusters of one sector, and one sector less leaves 65,524, which is refused.
    EXPECT_GE(n, uint64_t{kFat32MinClusters});
    EXPECT_LE(n, uint64_t{kFat32MaxClusters});
    // A power of two has a single bit set, so c & (c - 1) is 0; c > 0 is asked for as well because
    // 0 would pass that test.
    EXPECT_TRUE(c > 0 && (c & (c - 1)) == 0 && c * b <= 32768) << c;
}

TEST(Fat32Geometry, EdgeRows) {
    for (const GeometryRow& row : kGeometry) {
        SCOPED_TRACE(row.what);
        if (row.refusal != Refusal::None) {
            // Only the error matters here, so the lambda drops the plan.
            Error e = test::catch_error([&] { plan_fat32(row.size, row.sector, u"X"); });
            EXPECT_EQ(e.code, kNotSupported);
            EXPECT_EQ(e.message, refusal_text(row.refusal));
            continue;
        }
        const Fat32Plan p = plan_fat32(row.size, row.sector, u"X");
        expect_sound(p, row.size);
        EXPECT_EQ(p.bytes_per_sector, row.sector);
        // Compared without a guard, unlike the two below, as each accepted row gives its cluster
        // size.
        EXPECT_EQ(p.cluster_bytes(), row.cluster_bytes);
        if (row.fat_sectors) {
            EXPECT_EQ(p.fat_sectors, row.fat_sectors);
        }
        if (row.clusters) {
            EXPECT_EQ(p.cluster_count, row.clusters);
        }
    }
}

TEST(Fat32Geometry, RefusedSectorSizes) {
    // Zero, a power of two below the range, two sizes that are no powers of two, and one above the
    // range. 3072 is a multiple of 512 and must still be refused.
    for (uint32_t sector : {0u, 256u, 513u, 3072u, 8192u}) {
        Error e = test::catch_error([&] { plan_fat32(kGiB, sector, u""); });
        EXPECT_EQ(e.code, static_cast<int32_t>(ErrorCode::InvalidArgument)) << sector;
        // Part of the message is enough: the full text also names the sector size that was given,
        // as the Vietnamese one below shows for 0.
        EXPECT_NE(e.message.find(u"512, 1024, 2048 or 4096"), std::u16string::npos);
    }
    set_vietnamese(true);
    Error e = test::catch_error([&] { plan_fat32(kGiB, 0, u""); });
    set_vietnamese(false);
    EXPECT_EQ(e.message, u"FAT32 cần sector 512, 1024, 2048 hoặc 4096 byte; ổ này có 0.");
}

TEST(Fat32Geometry, RefusalsInVietnamese) {
    set_vietnamese(true);
    // 2 TiB in sectors of 512 bytes is 2^32 sectors, one more than the 32-bit sector count in the
    // boot sector can hold.
    EXPECT_EQ(test::catch_error([] { plan_fat32(2 * kTiB, 512, u""); }).message,
              u"Ổ quá lớn cho FAT32 (giới hạn 2 TB). Hãy dùng NTFS hoặc exFAT.");
    EXPECT_EQ(test::catch_error([] { plan_fat32(kMiB, 512, u""); }).message, u"Ổ quá nhỏ cho FAT32.");
    // Here the sector count, 2^32 - 1, still fits. Even the largest clusters, 32 KiB or 8 sectors,
    // would number about 2^29, though, while FAT32 numbers clusters with 28 bits.
    EXPECT_EQ(test::catch_error([] { plan_fat32(16 * kTiB - 4096, 4096, u""); }).message,
              u"Quá nhiều cluster cho FAT32.");
    set_vietnamese(false);
}

// A plan whose FAT covers its clusters and whose clusters fit the volume,
// or a refusal as too small (with `any_refusal`, any refusal of the Part).
::testing::AssertionResult sound_or_refused(int64_t size, uint32_t sector, bool any_refusal) {
    // Returns a result instead of checking by itself, so that the caller can stop the sweep at the
    // first bad size, with that size in the message. Errors of other types pass through and fail
    // the test.
    try {
        const Fat32Plan p = plan_fat32(size, sector, u"");
        const uint64_t f = p.fat_sectors, n = p.cluster_count;
        if (f * sector / 4 < n + 2) return ::testing::AssertionFailure() << size << ": the FAT lacks entries";
        if (32 + 2 * f + n * p.sectors_per_cluster > p.total_sectors)
            return ::testing::AssertionFailure() << size << ": the clusters run past the volume";
    } catch (const Error& e) {
        // The code must be NotSupported in both modes. Without any_refusal the text must also be
        // the one for too small, since the sizes swept that way are far from the upper limits.
        if (e.code != kNotSupported || (!any_refusal && e.message != refusal_text(Refusal::TooSmall)))
            return ::testing::AssertionFailure() << size << ": refused with " << e.code;
    }
    return ::testing::AssertionSuccess();
}

// Every size from the smallest volume up past the first halving steps, then
// sizes spread over the whole range in both sector sizes, evenly and by
// their powers of two, so that every cluster size is met often.
TEST(Fat32Geometry, SweepKeepsEveryVolumeSound) {
    // Starts below the smallest volume of 66,581 sectors, so the step from refused to accepted is
    // crossed too.
    for (int64_t sectors = 66000; sectors <= 300000; ++sectors) ASSERT_TRUE(sound_or_refused(sectors * 512, 512, false));
    // A fixed seed, and plain remainders instead of a library distribution, give the same sizes on
    // each run and with each standard library, so a failure can be repeated.
    std::mt19937_64 random(17);
    for (uint32_t sector : {512u, 4096u}) {
        for (int i = 0; i < 200000; ++i) {
            // From 0 up to and including 0xFFFFFFFF sectors, the largest count a 32-bit field
            // holds.
            const int64_t size = static_cast<int64_t>(random() % (uint64_t{0xFFFFFFFF} * sector + 1));
            ASSERT_TRUE(sound_or_refused(size, sector, true));
            // The exponent runs from 25 to 43, so sizes start at 32 MiB and end just below 16 TiB.
            // With 512-byte sectors those from 2 TiB up are refused, which any_refusal allows.
            const int64_t power = int64_t{1} << (25 + random() % 19);
            ASSERT_TRUE(sound_or_refused(power + static_cast<int64_t>(random() % power), sector, true));
        }
    }
}

class Fat32Volumes : public test::TempDirTest {
protected:
    void SetUp() override {
        QVX_REQUIRE_TOOL("fsck.fat");
        QVX_REQUIRE_TOOL("minfo");
        QVX_REQUIRE_TOOL("mlabel");
    }
};

// minfo's own view of the boot sector and FSInfo.
std::string minfo_value(const std::string& output, const std::string& key) {
    // The line break in front ties the key to the start of a line. For "sector size: ", 13
    // characters long, the value starts 14 after the match and ends at the next line break, giving
    // "512 bytes".
    const size_t at = output.find("\n" + key);
    // The marker equals no expected value and shows up in the failure message, naming the key.
    if (at == std::string::npos) return "<no " + key + ">";
    const size_t start = at + 1 + key.size();
    // Without a further line break, find gives npos and the count is so large that substr takes
    // all that is left.
    return output.substr(start, output.find('\n', start) - start);
}

TEST_F(Fat32Volumes, EveryFormattedRowPassesFsck) {
    for (const GeometryRow& row : kGeometry) {
        if (!row.format) continue;
        SCOPED_TRACE(row.what);
        const auto image = tmp / "volume.img";
        const Fat32Plan p = test::format_sparse_fat32(image, row.size, row.sector, u"Row");
        EXPECT_TRUE(test::fsck_fat_clean(image));
        const test::ToolRun info = test::run_mtools("minfo", image, {"::"});
        ASSERT_EQ(info.exit_code, 0) << info.output;
        EXPECT_EQ(minfo_value(info.output, "sector size: "), std::to_string(row.sector) + " bytes");
        // minfo shows the cluster size in sectors, not bytes, so it is compared with the plan's
        // sectors per cluster.
        EXPECT_EQ(minfo_value(info.output, "cluster size: "), std::to_string(p.sectors_per_cluster) + " sectors");
        EXPECT_EQ(minfo_value(info.output, "big size: "), std::to_string(p.total_sectors) + " sectors");
        EXPECT_EQ(minfo_value(info.output, "Big fatlen="), std::to_string(p.fat_sectors));
        // One cluster is in use on a fresh volume: the root folder's.
        EXPECT_EQ(minfo_value(info.output, "free clusters="), std::to_string(p.cluster_count - 1));
        // The raw field of 11 bytes: the label in capitals, filled up with spaces.
        EXPECT_EQ(minfo_value(info.output, "disk label="), "\"ROW        \"");
        EXPECT_EQ(test::mlabel_of(image), "ROW");
        std::filesystem::remove(image);
    }
}

struct LabelRow {
    const char16_t* given;
    const char* label;  // the 11 bytes
};

// Small letters become capitals, and characters a label cannot hold become "_". A character
// outside the BMP is two UTF-16 units but gives one "_". Longer text is cut at 11, and empty or
// blank text becomes "NO NAME".
const LabelRow kLabels[] = {
    {u"my usb:1", "MY USB_1   "},
    {u"ÄBC", "_BC        "},
    {u"abcdefghijklmn", "ABCDEFGHIJK"},
    {u"", "NO NAME    "},
    {u"   ", "NO NAME    "},
    {u"a\"*+,./:;<=>?[\\]|", "A__________"},
    {u"tab\there", "TAB_HERE   "},
    {u"\U0001F600 x", "_ X        "},
    {u"USB-2024", "USB-2024   "},
};

TEST(Fat32Label, FromTheGivenText) {
    for (const LabelRow& row : kLabels) {
        const auto label = fat32_label(row.given);
        EXPECT_EQ(std::string(label.begin(), label.end()), row.label);
    }
}

TEST_F(Fat32Volumes, LabelsPassFsckAndMtoolsAgrees) {
    for (const LabelRow& row : kLabels) {
        SCOPED_TRACE(row.label);
        const auto image = tmp / "label.img";
        test::format_sparse_fat32(image, 64 * kMiB, 512, row.given);
        EXPECT_TRUE(test::fsck_fat_clean(image));
        // mlabel_of gives the label without its padding. The loop that strips it cannot empty the
        // string, since no row's label is all spaces.
        std::string shown = row.label;
        while (shown.back() == ' ') shown.pop_back();
        EXPECT_EQ(test::mlabel_of(image), shown);
        const test::ToolRun info = test::run_mtools("minfo", image, {"::"});
        EXPECT_EQ(minfo_value(info.output, "disk label="), "\"" + std::string(row.label) + "\"");
    }
}

TEST(Fat32Serial, FromTheClock) {
    test::FakeClock clock(0x123456789ULL, 0x01D0000012345678LL);
    // The second value shifted right by 16 ends in 0x00001234, the first in 0x23456789; combined
    // and cut to 32 bits they give 0x234575BD.
    const uint32_t expected = static_cast<uint32_t>((uint64_t{0x01D0000012345678ULL} >> 16) ^ 0x123456789ULL);
    EXPECT_EQ(fat32_serial(), expected);
    // The clock stands still, so the plan takes the same serial as the direct call.
    EXPECT_EQ(plan_fat32(64 * kMiB, 512, u"").serial, expected);
}

}  // namespace
}  // namespace qvx
