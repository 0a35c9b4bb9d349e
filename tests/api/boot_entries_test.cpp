// The boot entry entries: their records, removal, and extraction of a boot
// image to a file.
#include "engine/api/qvx.h"
#include "engine/core/boot_entry.h"
#include "engine/core/image_project.h"
#include "engine/core/image_source.h"

#include "tests/api/entry_support.h"
#include "tests/support/plain_source.h"
#include "tests/support/print_u16.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace qvx {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using test::last_error;
// Exercises the C entries for boot records against a project whose engine object the tests can
// also reach directly. A test plants BootEntry values in the project or sets them through the C
// call, then compares the returned code, the last error text and either a QvxBootInfo record or
// the bytes of an extracted file. Files and images live in the test's temporary folder, and their
// content on disk matters after they are added, because sizes and extraction depend on it.
constexpr int32_t kRoot = 1;
constexpr size_t kMiB = 1 << 20;

// Leaves the other fields at the defaults of BootEntry, and the tests lean on these: the first
// record is expected to show emulation 0 although nothing here sets it.
BootEntry entry_of(int32_t platform) {
    BootEntry entry;
    entry.platform = platform;
    return entry;
}

// The handle goes to the C entries while project() reaches the same project from C++, so a test
// can plant states such as extents or a cached size and then watch what the C side makes of them.
class BootTest : public test::TempDirTest {
protected:
    ImageProject& project() { return p.engine(); }
    // Returns the id of the new node. The file stays in the temporary folder under the same name,
    // so a test can rewrite it later to make the node out of date.
    int32_t add_file(const std::string& name, const Bytes& bytes) {
        test::write_file(tmp / name, bytes);
        return project().add_path(kRoot, tmp.u16(name), false);
    }
    // The record is filled with 0xAB first, so a field or a text unit that the call leaves
    // unwritten shows up as garbage instead of passing as zero.
    QvxBootInfo info_at(int32_t index) {
        QvxBootInfo info;
        std::memset(&info, 0xAB, sizeof info);
        EXPECT_EQ(qvx_project_boot_entry(p.handle, index, &info), 0) << last_error();
        return info;
    }

    test::ProjectHandle p;
};

TEST_F(BootTest, RecordsSayWhereEachBootImageComesFrom) {
    int32_t node = add_file("isolinux.bin", Bytes(2048, 1));
    test::write_file(tmp / "efi.img", Bytes(1234, 2));
    // At 600 units this is longer than a file name may be on Linux, so the file cannot exist, and
    // it is also longer than the record's source text can hold.
    const std::u16string long_path = tmp.u16(std::string(600, 'p'));

    BootEntry by_node = entry_of(0);
    by_node.node_id = node;
    by_node.load_segment = 0x7C0;
    by_node.load_sectors = 4;
    by_node.patch_boot_info_table = true;
    by_node.size = 99;  // the node's own size counts
    BootEntry by_disk = entry_of(0xEF);
    by_disk.emulation = 0;
    by_disk.disk_path = tmp.u16("efi.img");
    by_disk.size = 5;  // the file's current size counts
    BootEntry gone = entry_of(1);
    gone.disk_path = long_path;
    gone.size = 7;
    BootEntry hidden = entry_of(2);
    hidden.emulation = 2;
    // An extent is a byte offset and a length. Offset 20 * 2048 = 40960 is sector 20, which is the
    // LBA expected in the text below.
    hidden.extents = {{20 * 2048, 1474560}};
    hidden.size = 1474560;
    // With neither node, path nor extent there is no position to report, and the text is expected
    // to fall back to LBA 0.
    BootEntry no_extent = entry_of(0);
    no_extent.emulation = 4;
    no_extent.size = 512;
    // The order here fixes the indexes used below, 0 for the node up to 4 for the entry without
    // extents.
    project().boot_entries = {by_node, by_disk, gone, hidden, no_extent};
    EXPECT_EQ(qvx_project_boot_count(p.handle), 5);

    QvxBootInfo info = info_at(0);
    EXPECT_EQ(info.platform, 0);
    EXPECT_EQ(info.emulation, 0);
    EXPECT_EQ(info.loadSegment, 0x7C0);
    EXPECT_EQ(info.loadSectors, 4);
    EXPECT_EQ(info.patchBootInfoTable, 1);
    EXPECT_EQ(info.nodeId, node);
    EXPECT_EQ(info.size, 2048);
    EXPECT_EQ(std::u16string(info.source), u"\\isolinux.bin");
    // The path takes units 0 to 12 and its terminator unit 13, so unit 14 is the first that only
    // clearing the record can have set.
    EXPECT_EQ(info.source[14], 0);  // zeroed before filling

    info = info_at(1);
    EXPECT_EQ(info.platform, 0xEF);
    EXPECT_EQ(info.nodeId, 0);
    EXPECT_EQ(info.patchBootInfoTable, 0);
    EXPECT_EQ(info.size, 1234);
    EXPECT_EQ(std::u16string(info.source), tmp.u16("efi.img"));

    info = info_at(2);
    EXPECT_EQ(info.size, 0);  // the file cannot be looked at
    // The source text holds 520 units. A longer path is cut to 519 so that the terminator still
    // fits.
    EXPECT_EQ(std::u16string(info.source), long_path.substr(0, 519));

    const struct {
        bool vietnamese;
        int32_t index;
        std::u16string text;
    } hidden_texts[] = {
        {false, 3, u"[hidden in source image] LBA 20"},
        {true, 3, u"[ẩn trong ảnh nguồn] LBA 20"},
        {false, 4, u"[hidden in source image] LBA 0"},
    };
    for (const auto& c : hidden_texts) {
        test::Language language(c.vietnamese);
        info = info_at(c.index);
        EXPECT_EQ(std::u16string(info.source), c.text);
        // Nothing on disk or in the tree can be measured for these two entries, so the stored
        // sizes, 1474560 and 512, are the ones reported.
        EXPECT_EQ(info.size, project().boot_entries[c.index].size);
        EXPECT_EQ(info.emulation, project().boot_entries[c.index].emulation);
    }

    // A boot file deleted from the tree keeps its content in the entry.
    ASSERT_EQ(qvx_project_delete(p.handle, node), 0);
    info = info_at(0);
    EXPECT_EQ(info.nodeId, 0);
    EXPECT_EQ(std::u16string(info.source), tmp.u16("isolinux.bin"));
}

TEST_F(BootTest, AnIndexOutsideTheEntriesIsNotFoundInBothLanguages) {
    // Two entries make 0 and 1 the valid indexes, so 2 is the first one past the end and -1 tests
    // the lower bound.
    project().boot_entries = {entry_of(0), entry_of(0xEF)};
    QvxBootInfo info;
    for (bool vietnamese : {false, true}) {
        test::Language language(vietnamese);
        for (int32_t index : {-1, 2, 1000}) {
            SCOPED_TRACE(testing::Message() << "index " << index << (vietnamese ? ", Vietnamese" : ""));
            EXPECT_EQ(qvx_project_boot_entry(p.handle, index, &info), -6);
            // The English text is expected under both language settings.
            EXPECT_EQ(last_error(), u"Boot entry not found.");
            EXPECT_EQ(qvx_project_remove_boot(p.handle, index), -6);
            EXPECT_EQ(last_error(), u"Boot entry not found.");
            EXPECT_EQ(qvx_project_extract_boot(p.handle, index, tmp.u16("out.img").c_str()), -6);
            EXPECT_EQ(last_error(), u"Boot entry not found.");
        }
    }
    EXPECT_EQ(project().boot_entries.size(), 2u);
    // The index has to be checked before the destination is created, or a refused call would leave
    // an empty file.
    EXPECT_FALSE(fs::exists(tmp / "out.img"));
    EXPECT_FALSE(project().modified);
}

TEST_F(BootTest, RemovingMovesTheLaterEntriesUpAndMarksTheProject) {
    project().boot_entries = {entry_of(0), entry_of(1), entry_of(0xEF)};
    // A planted value other than -1, so that finding -1 after the removal proves the cached size
    // was dropped.
    project().cached_size = 1 << 20;
    ASSERT_EQ(qvx_project_remove_boot(p.handle, 1), 0);
    ASSERT_EQ(qvx_project_boot_count(p.handle), 2);
    EXPECT_EQ(info_at(0).platform, 0);
    // The entry with platform 0xEF was at index 2 and has moved into the gap at 1.
    EXPECT_EQ(info_at(1).platform, 0xEF);
    EXPECT_TRUE(project().modified);
    EXPECT_EQ(project().cached_size, -1);
    EXPECT_EQ(qvx_project_remove_boot(p.handle, 1), 0);
    EXPECT_EQ(qvx_project_remove_boot(p.handle, 0), 0);
    EXPECT_EQ(qvx_project_boot_count(p.handle), 0);
}

TEST_F(BootTest, ExtractionWritesTheBootImageWhereverItLives) {
    // Larger than one 4 MiB piece, so that it is written in several.
    const Bytes big = test::pattern_bytes(4 * kMiB + 1000, 3);
    int32_t node = add_file("big.img", big);
    const Bytes efi = test::pattern_bytes(3000, 4);
    test::write_file(tmp / "efi.img", efi);
    const Bytes image = test::pattern_bytes(64 * 1024, 5);
    test::write_file(tmp / "source.iso", image);
    project().source = test::plain_source(tmp / "source.iso");

    BootEntry by_node = entry_of(0);
    by_node.node_id = node;
    BootEntry by_disk = entry_of(0xEF);
    by_disk.disk_path = tmp.u16("efi.img");
    BootEntry by_extents = entry_of(2);
    // The extents hold 4096 + 100 bytes but the size is 4000, so extraction has to stop inside the
    // first one and not reach the second, whose offset -1 stands for zeros.
    by_extents.extents = {{10 * 2048, 4096}, {-1, 100}};
    by_extents.size = 4000;  // the stored size counts
    project().boot_entries = {by_node, by_disk, by_extents};
    // Cleared by hand, so that the check after the loop shows whether extraction itself marks the
    // project.
    project().modified = false;

    Bytes from_image(image.begin() + 10 * 2048, image.begin() + 10 * 2048 + 4000);
    const struct {
        int32_t index;
        const Bytes& want;
    } cases[] = {{0, big}, {1, efi}, {2, from_image}};
    for (const auto& c : cases) {
        // 5 MiB is more than the largest case, 4 MiB + 1000 bytes, so a leftover tail would make
        // the comparison fail.
        SCOPED_TRACE(c.index);
        // An existing, longer file is replaced whole.
        test::write_file(tmp / "out.img", Bytes(5 * kMiB, 0xEE));
        ASSERT_EQ(qvx_project_extract_boot(p.handle, c.index, tmp.u16("out.img").c_str()), 0) << last_error();
        EXPECT_EQ(last_error(), u"");
        EXPECT_TRUE(test::read_file(tmp / "out.img") == c.want);
    }
    EXPECT_FALSE(project().modified);
}

TEST_F(BootTest, AFailedExtractionLeavesNoPartialFile) {
    // Four MiB of zeros are written before the read from the source, which
    // is not open, fails.
    BootEntry entry = entry_of(0);
    // The first 4 MiB piece is zeros alone. The remaining 1 MiB + 2048 bytes include the extent at
    // offset 0, which needs the source image.
    entry.extents = {{-1, 5 * kMiB}, {0, 2048}};
    entry.size = 5 * kMiB + 2048;
    project().boot_entries = {entry};
    EXPECT_EQ(qvx_project_extract_boot(p.handle, 0, tmp.u16("out.img").c_str()), -4);
    EXPECT_EQ(last_error(), u"The source image is not open.");
    EXPECT_FALSE(fs::exists(tmp / "out.img"));

    // A file that changed since it was added is refused before anything is
    // written, and the new file goes again.
    int32_t node = add_file("boot.bin", Bytes(100, 1));
    // The node was added at 100 bytes and the file now has 50, which is the change that extraction
    // must notice.
    test::write_file(tmp / "boot.bin", Bytes(50, 1));
    project().boot_entries[0].node_id = node;
    EXPECT_EQ(qvx_project_extract_boot(p.handle, 0, tmp.u16("out.img").c_str()), -4);
    EXPECT_FALSE(fs::exists(tmp / "out.img"));
}

TEST_F(BootTest, ADestinationThatCannotBeCreatedIsLeftAlone) {
    project().boot_entries = {entry_of(0)};
    fs::create_directory(tmp / "folder");
    EXPECT_EQ(qvx_project_extract_boot(p.handle, 0, tmp.u16("folder").c_str()), -3);
    // Only the fixed 20 units at the front are compared, since what follows depends on the run.
    EXPECT_EQ(last_error().substr(0, 20), u"Cannot create file: ");
    EXPECT_TRUE(fs::is_directory(tmp / "folder"));
    // Here the parent folder is absent. The test asks only for some negative code, together with
    // the same opening text.
    EXPECT_LT(qvx_project_extract_boot(p.handle, 0, tmp.u16("missing/out.img").c_str()), 0);
    EXPECT_EQ(last_error().substr(0, 20), u"Cannot create file: ");
}

// Creating the destination would empty the very file the boot image or the
// project is read from.
TEST_F(BootTest, TheFilesBeingReadAreNeverTheDestination) {
    const Bytes boot = test::pattern_bytes(3000, 6);
    int32_t node = add_file("boot.bin", boot);
    const Bytes efi = test::pattern_bytes(2000, 7);
    test::write_file(tmp / "efi.img", efi);
    const Bytes image = test::pattern_bytes(32 * 1024, 8);
    test::write_file(tmp / "source.iso", image);
    // A hard link is the same file under a second path, so comparing path texts would not catch
    // it.
    fs::create_hard_link(tmp / "source.iso", tmp / "link.iso");
    project().source = test::plain_source(tmp / "source.iso");

    BootEntry by_node = entry_of(0);
    by_node.node_id = node;
    BootEntry by_disk = entry_of(0xEF);
    by_disk.disk_path = tmp.u16("efi.img");
    project().boot_entries = {by_node, by_disk};
    const struct {
        int32_t index;
        // The first two rows aim at the file the entry itself reads. The last two aim at the
        // project's source image, which is refused although these entries take nothing from it.
        std::string destination;
    } cases[] = {{0, "boot.bin"}, {1, "efi.img"}, {0, "source.iso"}, {1, "link.iso"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.destination);
        EXPECT_EQ(qvx_project_extract_boot(p.handle, c.index, tmp.u16(c.destination).c_str()), -3);
        EXPECT_EQ(last_error(), u"Source and destination are the same file.");
    }
    EXPECT_TRUE(test::read_file(tmp / "boot.bin") == boot);
    EXPECT_TRUE(test::read_file(tmp / "efi.img") == efi);
    EXPECT_TRUE(test::read_file(tmp / "source.iso") == image);
}

TEST_F(BootTest, SetBootThroughTheEntryAddsAndReplacesByPlatform) {
    EXPECT_EQ(qvx_project_set_boot(nullptr, 0, nullptr, 0, 0, 4, 1), -3);
    EXPECT_EQ(last_error(), u"Invalid argument.");

    test::write_file(tmp / "bios.img", Bytes(4 * 2048, 0x11));
    const std::u16string bios = tmp.u16("bios.img");
    // The return value is the index of the entry, so 0 here, 1 for the next platform, and 0 again
    // when the first entry is replaced in place.
    EXPECT_EQ(qvx_project_set_boot(p.handle, 0, bios.c_str(), 0, 0, 4, 1), 0) << last_error();
    const int32_t efi = add_file("efi.img", Bytes(1440 * 1024, 0x22));
    EXPECT_EQ(qvx_project_set_boot(p.handle, 0xEF, nullptr, efi, 0, 0, 0), 1) << last_error();
    EXPECT_EQ(qvx_project_boot_count(p.handle), 2);

    QvxBootInfo first = info_at(0);
    EXPECT_EQ(first.platform, 0);
    EXPECT_EQ(first.loadSectors, 4);
    EXPECT_EQ(first.patchBootInfoTable, 1);
    EXPECT_EQ(first.size, 4 * 2048);
    QvxBootInfo second = info_at(1);
    EXPECT_EQ(second.platform, 0xEF);
    EXPECT_EQ(second.nodeId, efi);

    // A second BIOS entry replaces the first rather than adding a third.
    EXPECT_EQ(qvx_project_set_boot(p.handle, 0, nullptr, efi, 0, 4, 0), 0) << last_error();
    EXPECT_EQ(qvx_project_boot_count(p.handle), 2);
    EXPECT_EQ(info_at(0).nodeId, efi);

    // The catalog's 32 entries are the most a project takes.
    for (int32_t platform = 1; qvx_project_boot_count(p.handle) < 32; ++platform) {
        ASSERT_GE(qvx_project_set_boot(p.handle, platform, bios.c_str(), 0, 0, 0, 0), 0) << last_error();
    }
    // Platform 0x80 (128) is not in the list yet, so the call cannot count as a replacement and
    // has to be refused.
    EXPECT_EQ(qvx_project_set_boot(p.handle, 0x80, bios.c_str(), 0, 0, 0, 0), -8);
    EXPECT_EQ(last_error(), u"An image holds at most 32 boot entries.");
    EXPECT_EQ(qvx_project_boot_count(p.handle), 32);
}

}  // namespace
}  // namespace qvx
