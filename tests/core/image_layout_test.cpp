// Finding the sector layout of an image from its volume descriptors.
#include "engine/core/disk_file.h"
#include "engine/core/image_layout.h"

#include "tests/support/iso_maker.h"
#include "tests/support/peer_tools.h"
#include "tests/support/raw_image.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qvx {
namespace {

using test::SectorKind;

// Puts a real ISO image into different sector layouts and checks that the start, raw sector size
// and user data offset are recovered from the bytes. LayoutTest keeps the plain image; raw wraps
// it, while find and probe write the bytes to a file and run the search or the check of one given
// layout on it. Headers made by descriptor test is_volume_descriptor alone and later act as decoys
// for the scan.
std::vector<uint8_t> bytes8(const char* text) {
    std::vector<uint8_t> b(8, 0);
    std::memcpy(b.data(), text, std::min<size_t>(std::strlen(text), 8));
    return b;
}

// The type is byte 0, the identifier bytes 1 to 5 and the version byte 6; byte 7 stays zero. Five
// characters are copied whatever the string holds, so id must be at least that long.
std::vector<uint8_t> descriptor(uint8_t type, const char* id, uint8_t version = 1) {
    std::vector<uint8_t> b(8, 0);
    b[0] = type;
    std::memcpy(b.data() + 1, id, 5);
    b[6] = version;
    return b;
}

TEST(VolumeDescriptor, RecognisesIso9660AndEcma167Headers) {
    struct Case {
        std::vector<uint8_t> bytes;
        bool expected;
    };
    // "CD001" passes with type 0, 1, 2 or 255, the other accepted identifiers only with type 0.
    // The version must be 1 in each case, and letter case matters.
    const Case cases[] = {
        {descriptor(0, "CD001"), true},    {descriptor(1, "CD001"), true},    {descriptor(2, "CD001"), true},
        {descriptor(255, "CD001"), true},  {descriptor(3, "CD001"), false},   {descriptor(4, "CD001"), false},
        {descriptor(1, "CD001", 2), false}, {descriptor(1, "CD001", 0), false}, {descriptor(0, "BEA01"), true},
        {descriptor(0, "NSR02"), true},    {descriptor(0, "NSR03"), true},    {descriptor(0, "TEA01"), false},
        {descriptor(0, "BOOT2"), false},   {descriptor(1, "BEA01"), false},   {descriptor(0, "NSR03", 2), false},
        {descriptor(1, "cd001"), false},   {bytes8(""), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_volume_descriptor(c.bytes.data()), c.expected)
            << int(c.bytes[0]) << " " << std::string(c.bytes.begin() + 1, c.bytes.begin() + 6) << " " << int(c.bytes[6]);
    }
}

class LayoutTest : public test::TempDirTest {
protected:
    // The tools are required before the sample images are asked for. iso only points at the shared
    // sample, so a test that changes bytes has to work on a copy.
    void SetUp() override {
        QVX_REQUIRE_TOOL("xorriso");
        QVX_REQUIRE_TOOL("genisoimage");
        QVX_REQUIRE_TOOL("mkudffs");
        iso = &test::sample_images().iso;
    }

    // The hint is a byte offset at which the volume may start. Each call overwrites image.bin, so
    // one test can look at many images in turn.
    std::optional<ImageLayout> find(const std::vector<uint8_t>& image, int64_t hint = 0) {
        test::write_file(tmp / "image.bin", image);
        DiskFile file = DiskFile::open_read(tmp.u16("image.bin"));
        return find_image_layout(file, file.size(), hint);
    }

    bool probe(const std::vector<uint8_t>& image, const ImageLayout& layout) {
        test::write_file(tmp / "image.bin", image);
        DiskFile file = DiskFile::open_read(tmp.u16("image.bin"));
        return probe_image_layout(file, file.size(), layout);
    }

    // The prefix is a run of zero bytes before the first raw sector, which moves the whole image
    // by that many bytes.
    std::vector<uint8_t> raw(SectorKind kind, size_t prefix = 0, bool real_edc = true) {
        test::RawOptions options;
        options.kind = kind;
        options.prefix.assign(prefix, 0);
        options.real_edc = real_edc;
        return test::wrap_plain_image(*iso, options);
    }

    const std::vector<uint8_t>* iso = nullptr;
};

TEST_F(LayoutTest, ProbesSectorsSixteenAndSeventeen) {
    std::vector<uint8_t> mode1 = raw(SectorKind::Mode1_2352);
    // The three numbers of a layout are the byte where sector 0 starts, the size of a raw sector
    // and the offset of the user data inside it.
    EXPECT_TRUE(probe(*iso, {0, 2048, 0}));
    EXPECT_FALSE(probe(*iso, {0, 2352, 16}));
    EXPECT_FALSE(probe(*iso, {-1, 2048, 0}));
    EXPECT_TRUE(probe(*iso, {2048, 2048, 0}));  // sectors 17 and 18: Joliet and terminator
    // From 4096 on, the probe sees the real sectors 18 and 19. The terminator at 18 is not
    // followed by another descriptor, so the layout is refused.
    EXPECT_FALSE(probe(*iso, {4096, 2048, 0}));
    EXPECT_TRUE(probe(mode1, {0, 2352, 16}));
    EXPECT_FALSE(probe(mode1, {0, 2352, 24}));
    // The file ends inside the bytes that sector 17's descriptor needs.
    std::vector<uint8_t> cut(iso->begin(), iso->begin() + 17 * 2048 + 7);
    // A header takes eight bytes. With 17 * 2048 + 7 = 34823 bytes only seven of them are there;
    // the byte appended next completes it, and the same layout is accepted.
    EXPECT_FALSE(probe(cut, {0, 2048, 0}));
    cut.push_back((*iso)[17 * 2048 + 7]);
    EXPECT_TRUE(probe(cut, {0, 2048, 0}));
    // Adding 16 * 2048 to this start would exceed the range of int64_t, so the probe has to refuse
    // it without forming a wrapped offset.
    EXPECT_FALSE(probe(*iso, {INT64_MAX - 100, 2048, 0}));
}

TEST_F(LayoutTest, ARawSectorNeedsItsSyncField) {
    std::vector<uint8_t> mode1 = raw(SectorKind::Mode1_2352);
    for (size_t sector : {16, 17}) {
        SCOPED_TRACE(sector);
        std::vector<uint8_t> broken = mode1;
        // Byte 5 lies in the 12-byte sync field at the start of a raw sector, where it should be
        // 0xFF. The descriptor stays intact, so the refusal can only come from the sync field.
        broken[sector * 2352 + 5] = 0;
        EXPECT_FALSE(probe(broken, {0, 2352, 16}));
    }
}

TEST_F(LayoutTest, SeventeenMayBeZeroOnlyWhereSyncFieldsVouchForTheLayout) {
    std::vector<uint8_t> plain = *iso;
    // A plain image has no sync fields, so without a descriptor at sector 17 nothing backs up the
    // one at sector 16.
    std::fill(plain.begin() + 17 * 2048, plain.begin() + 18 * 2048, 0);
    EXPECT_FALSE(probe(plain, {0, 2048, 0}));
    std::vector<uint8_t> mode1 = raw(SectorKind::Mode1_2352);
    // Only the 2048 bytes of user data are cleared. The sync field in the 16 bytes before them
    // remains, and that is enough for the layout to be accepted.
    std::fill(mode1.begin() + 17 * 2352 + 16, mode1.begin() + 17 * 2352 + 16 + 2048, 0);
    EXPECT_TRUE(probe(mode1, {0, 2352, 16}));
    std::vector<uint8_t> mode2 = raw(SectorKind::Mode2Form1_2336);
    // Sectors of 2336 bytes start at the subheader and carry no sync field, so they are held to
    // the same rule as plain ones.
    std::fill(mode2.begin() + 17 * 2336 + 8, mode2.begin() + 17 * 2336 + 8 + 2048, 0);
    EXPECT_FALSE(probe(mode2, {0, 2336, 8}));
}

TEST_F(LayoutTest, FindsEachKindAtTheHintAndByScanning) {
    for (SectorKind kind : {SectorKind::Mode1_2352, SectorKind::Mode2Form1_2352, SectorKind::Mode2Form1_2336,
                            SectorKind::Mode1_2448, SectorKind::Mode2Form1_2448}) {
        // 2353 is one more than a 2352-byte raw sector, so together with 1 it covers starts that
        // are not aligned to a sector.
        for (size_t prefix : {size_t{0}, size_t{1}, size_t{2353}, size_t{307200}}) {
            for (bool real_edc : {true, false}) {
                SCOPED_TRACE(::testing::Message() << static_cast<int>(kind) << " prefix " << prefix << " edc " << real_edc);
                test::RawFormat format = test::raw_format(kind);
                ImageLayout expected{static_cast<int64_t>(prefix), format.raw_sector_size, format.user_data_offset};
                std::vector<uint8_t> image = raw(kind, prefix, real_edc);
                EXPECT_EQ(find(image, 0), expected);
                // A negative hint can be no start, so this result has to come from the scan even
                // when the prefix is 0.
                EXPECT_EQ(find(image, -1), expected);
                EXPECT_EQ(find(image, static_cast<int64_t>(prefix)), expected);
            }
        }
    }
}

TEST_F(LayoutTest, APlainImageAnywhere) {
    for (size_t prefix : {size_t{0}, size_t{1}, size_t{2352}, size_t{307200}}) {
        SCOPED_TRACE(prefix);
        std::vector<uint8_t> image(prefix, 0);
        image.insert(image.end(), iso->begin(), iso->end());
        ImageLayout expected{static_cast<int64_t>(prefix), 2048, 0};
        EXPECT_EQ(find(image, 0), expected);
        EXPECT_EQ(find(image, static_cast<int64_t>(prefix)), expected);
    }
}

TEST_F(LayoutTest, TheHintComesFirst) {
    // Two volumes: the hint picks the second, the scan would find the first.
    std::vector<uint8_t> image = *iso;
    const int64_t second = static_cast<int64_t>(image.size());
    std::vector<uint8_t> raw2 = raw(SectorKind::Mode1_2352);
    image.insert(image.end(), raw2.begin(), raw2.end());
    EXPECT_EQ(find(image, second), (ImageLayout{second, 2352, 16}));
    EXPECT_EQ(find(image, 0), (ImageLayout{0, 2048, 0}));
    // No volume starts at 12345. A wrong hint is not an error: the scan takes over and finds the
    // first volume.
    EXPECT_EQ(find(image, 12345), (ImageLayout{0, 2048, 0}));
}

TEST_F(LayoutTest, StrayDescriptorsDoNotStopTheScan) {
    // Each is a descriptor header that some candidate places at sector 16,
    // with nothing behind it at sector 17.
    std::vector<uint8_t> image(100000, 0);
    // For example, 40000 is sector 16 of a plain image starting at 40000 - 32768 = 7232. Its
    // sector 17 would be at 42048, where there are only zeros, so the scan must drop this
    // candidate and go on.
    for (size_t at : {size_t{40000}, size_t{50001}, size_t{77777}}) {
        std::vector<uint8_t> d = at == 50001 ? descriptor(0, "BEA01") : descriptor(1, "CD001");
        std::copy(d.begin(), d.end(), image.begin() + at);
    }
    image.insert(image.end(), iso->begin(), iso->end());
    EXPECT_EQ(find(image, 0), (ImageLayout{100000, 2048, 0}));
}

TEST_F(LayoutTest, TheScanReachesEightMebibytes) {
    const int64_t limit = 8 * 1024 * 1024;
    // Sector 16's descriptor ends exactly at the limit, then one byte beyond.
    for (int64_t shift : {int64_t{0}, int64_t{1}}) {
        SCOPED_TRACE(shift);
        // With shift 0 the prefix is 8388608 - 8 - 32768 = 8355832, which puts the eight header
        // bytes at 8388600 to 8388607, the last ones below the limit.
        const size_t prefix = static_cast<size_t>(limit - 8 - 16 * 2048 + shift);
        std::vector<uint8_t> image(prefix, 0);
        image.insert(image.end(), iso->begin(), iso->end());
        std::optional<ImageLayout> found = find(image, 0);
        if (shift == 0) EXPECT_EQ(found, (ImageLayout{static_cast<int64_t>(prefix), 2048, 0}));
        else EXPECT_FALSE(found.has_value());
        // The limit binds only the scan; a hint finds the volume on either side of it.
        EXPECT_EQ(find(image, static_cast<int64_t>(prefix)), (ImageLayout{static_cast<int64_t>(prefix), 2048, 0}));
    }
}

TEST_F(LayoutTest, ShortAndEmptyFilesHaveNoLayout) {
    EXPECT_FALSE(find({}, 0).has_value());
    // The file has 32775 bytes, one short of a complete header at sector 16.
    EXPECT_FALSE(find(std::vector<uint8_t>(iso->begin(), iso->begin() + 16 * 2048 + 7), 0).has_value());
}

}  // namespace
}  // namespace qvx
