// Which image files may be written raw onto a disk: plain images and files
// without a disc image container, never descriptors, raw CD sectors, NRG,
// device nodes or empty files.
#include "engine/devices/plain_image.h"

#include "tests/support/catch_error.h"
#include "tests/support/iso_maker.h"
#include "tests/support/peer_tools.h"
#include "tests/support/print_u16.h"
#include "tests/support/raw_image.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace qvx {
namespace {

class PlainImageTest : public test::TempDirTest {
protected:
    // A small ISO made by xorriso.
    std::vector<uint8_t> plain_iso() {
        test::make_sample_tree(tmp / "tree");
        EXPECT_TRUE(test::make_plain_iso(tmp / "tree", tmp / "plain.iso"));
        return test::read_file(tmp / "plain.iso");
    }
};

TEST_F(PlainImageTest, TakesPlainIsoAndDiskImages) {
    QVX_REQUIRE_TOOL("xorriso");
    const std::vector<uint8_t> iso = plain_iso();
    EXPECT_EQ(open_plain_image(tmp.u16("plain.iso")).size, static_cast<int64_t>(iso.size()));
    // An ISO as any other name, a bare disk image and a disk image whose
    // partition holds a file system of 2048-byte sectors.
    test::write_file(tmp / "copy.IMG", iso);
    EXPECT_EQ(open_plain_image(tmp.u16("copy.IMG")).size, static_cast<int64_t>(iso.size()));
    test::write_file(tmp / "stick.bin", test::pattern_bytes(70000));
    EXPECT_EQ(open_plain_image(tmp.u16("stick.bin")).size, 70000);
    std::vector<uint8_t> disk(1 << 20, 0);
    disk.insert(disk.end(), iso.begin(), iso.end());
    test::write_file(tmp / "partitioned.img", disk);
    EXPECT_EQ(open_plain_image(tmp.u16("partitioned.img")).size, static_cast<int64_t>(disk.size()));
}

TEST_F(PlainImageTest, RefusesContainersWhoseBytesAreNoDisks) {
    QVX_REQUIRE_TOOL("xorriso");
    const std::vector<uint8_t> iso = plain_iso();
    test::write_file(tmp / "raw.bin", test::wrap_plain_image(iso, test::RawOptions{}));
    test::RawOptions mode2;
    mode2.kind = test::SectorKind::Mode2Form1_2336;
    test::write_file(tmp / "image.iso", test::wrap_plain_image(iso, mode2));
    std::vector<uint8_t> nrg = iso;
    for (char c : std::string("NER5")) nrg.push_back(static_cast<uint8_t>(c));
    nrg.resize(nrg.size() + 8, 0);
    test::write_file(tmp / "nero.iso", nrg);
    test::write_file(tmp / "sheet.cue", std::string("FILE \"raw.bin\" BINARY\r\n  TRACK 01 MODE1/2352\r\n"));
    for (const char* name : {"image.MDS", "image.ccd", "image.nrg"}) test::write_file(tmp / name, iso);

    for (const char* name : {"raw.bin", "image.iso", "nero.iso", "sheet.cue", "image.MDS", "image.ccd", "image.nrg"}) {
        Error e = test::catch_error([&] { open_plain_image(tmp.u16(name)); });
        EXPECT_EQ(e.code, -8) << name;
        EXPECT_NE(e.message.find(u"Convert this image to ISO first."), std::u16string::npos) << e.message;
    }
}

TEST_F(PlainImageTest, RefusesWhatIsNoRegularFileAndEmptyFiles) {
    test::write_file(tmp / "empty.iso", std::vector<uint8_t>{});
    std::filesystem::create_directory(tmp / "folder.iso");
    Error empty = test::catch_error([&] { open_plain_image(tmp.u16("empty.iso")); });
    EXPECT_EQ(empty.code, -3);
    EXPECT_EQ(empty.message, u"The image file is empty: " + tmp.u16("empty.iso"));
    EXPECT_EQ(test::catch_error([&] { open_plain_image(tmp.u16("folder.iso")); }).code, -3);
    // A device node would name a disk by a path on no disk at all.
    EXPECT_EQ(test::catch_error([&] { open_plain_image(u"/dev/null"); }).code, -3);
    EXPECT_EQ(test::catch_error([&] { open_plain_image(tmp.u16("missing.iso")); }).code, -6);
}

}  // namespace
}  // namespace qvx
