// The layout of whole images (which sector holds what for each choice of
// file systems), its limits, the size estimate and its cache, and how a
// build fails: a changed disk file, a full disk, a cancel.
#include "engine/core/image_writer.h"

#include "engine/core/disk_file.h"
#include "engine/core/error.h"
#include "engine/core/image_project.h"
#include "engine/core/progress.h"
#include "engine/core/text.h"
#include "engine/core/udf_structures.h"
#include "tests/support/catch_error.h"
#include "tests/support/fake_clock.h"
#include "tests/support/image_checks.h"
#include "tests/support/print_u16.h"
#include "tests/support/progress_recorder.h"
#include "tests/support/project_tree.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qvx {
namespace {

namespace fs = std::filesystem;
// The project's own id for the root folder, given as the parent of added items. The writer's table
// holds the root at index 0 instead, so ids and table indexes must not be mixed.
constexpr int32_t kRoot = 1;
constexpr int64_t kBuildTime = 133855383678900000LL;  // 2025-03-04 05:06:07.890 UTC

// Fixture with one project per test. A test fills p, then either inspects the plan through
// laid_out or produces a real file through write; both take the same flag bits, so plan and image
// can be compared.
class BuildImageTest : public test::TempDirTest {
protected:
    // Stops after the layout, so sector numbers can be checked without an output. Layout errors
    // leave here as Error.
    ImageWriter laid_out(int32_t flags) {
        ImageWriter w = prepare_writer(p, flags);
        w.layout();
        return w;
    }
    // Writes the image and returns its size as build_image gives it.
    int64_t write(const fs::path& image, int32_t flags, Progress* progress = nullptr) {
        // The output is created before the build starts, so it exists on disk even when
        // build_image throws; the cancel test relies on that.
        DiskFile out = DiskFile::create(test::u16(image));
        return build_image(p, &out, flags, progress);
    }
    std::vector<uint8_t> sector(const fs::path& image, int64_t lba) {
        std::vector<uint8_t> bytes = test::read_file(image);
        auto at = bytes.begin() + static_cast<std::ptrdiff_t>(lba * 2048);
        return std::vector<uint8_t>(at, at + 2048);
    }
    // Gives a file a size without writing its bytes, which lets the tests reach terabytes. An
    // empty path means the size was refused, and callers then skip.
    fs::path sparse_file(const std::string& name, int64_t size) {
        fs::path path = tmp / name;
        fs::create_directories(path.parent_path());
        test::write_file(path, std::string());
        std::error_code e;
        fs::resize_file(path, static_cast<uintmax_t>(size), e);
        if (e) return {};
        return path;
    }

    test::FakeClock clock{1000, kBuildTime};
    ImageProject p;
};

// Every combination of the three flags on an empty project: which sector
// holds which structure, and what sits there in the written image.
TEST_F(BuildImageTest, EmptyProjectSectorMapsForEveryFlagCombination) {
    // One row of expected sector numbers. A 0 means the structure is absent for these flags, which
    // is unambiguous because sector 0 belongs to the system area.
    struct Map {
        int32_t flags;
        int64_t svd, terminator, vrs, iso_l, iso_m, iso_root, joliet_l, joliet_m, joliet_root, end_anchor, total;
    };
    // For flags 0 the descriptors take 16 and 17, the path tables 18 and 19 and the root 20; 150
    // closing sectors from 21 on give 171. For 2 one more descriptor and three Joliet sectors give
    // 25 + 150 = 175. For 4 the trees start at 261, behind the UDF structures, so the closing
    // anchor lands on 264 + 150 = 414.
    const Map maps[] = {
        {0, 0, 17, 0, 18, 19, 20, 0, 0, 0, 0, 171},
        {1, 0, 17, 0, 18, 19, 20, 0, 0, 0, 0, 171},
        {2, 17, 18, 0, 19, 20, 21, 22, 23, 24, 0, 175},
        {3, 17, 18, 0, 19, 20, 21, 22, 23, 24, 0, 175},
        {4, 0, 17, 18, 261, 262, 263, 0, 0, 0, 414, 415},
        {5, 0, 17, 18, 261, 262, 263, 0, 0, 0, 414, 415},
        {6, 17, 18, 19, 261, 262, 263, 264, 265, 266, 417, 418},
        {7, 17, 18, 19, 261, 262, 263, 264, 265, 266, 417, 418},
    };
    for (const Map& m : maps) {
        SCOPED_TRACE(m.flags);
        ImageWriter w = laid_out(m.flags);
        const bool udf = (m.flags & kFsUdf) != 0;
        const bool joliet = (m.flags & kFsJoliet) != 0;
        EXPECT_EQ(w.udf, udf);
        EXPECT_EQ(w.joliet, joliet);
        EXPECT_EQ(w.pvd_lba, 16);
        EXPECT_EQ(w.boot_record_lba, 0);
        EXPECT_EQ(w.svd_lba, m.svd);
        EXPECT_EQ(w.terminator_lba, m.terminator);
        EXPECT_EQ(w.vrs_lba, m.vrs);
        EXPECT_EQ(w.iso_path_l_lba, m.iso_l);
        EXPECT_EQ(w.iso_path_m_lba, m.iso_m);
        EXPECT_EQ(w.nodes[0].iso_lba, m.iso_root);
        EXPECT_EQ(w.joliet_path_l_lba, m.joliet_l);
        EXPECT_EQ(w.joliet_path_m_lba, m.joliet_m);
        EXPECT_EQ(w.nodes[0].joliet_lba, m.joliet_root);
        EXPECT_EQ(w.end_anchor_lba, m.end_anchor);
        EXPECT_EQ(w.total_sectors, m.total);
        if (udf) {
            // Blocks count from the partition start at sector 257, so blocks 2 and 3 are sectors
            // 259 and 260, whose tags are checked below.
            EXPECT_EQ(w.nodes[0].udf_fe_block, 2);
            EXPECT_EQ(w.nodes[0].udf_dir_block, 3);
            // An empty folder still holds the entry for its parent: 38 fixed bytes without a name,
            // padded to a multiple of 4, make 40.
            EXPECT_EQ(w.nodes[0].udf_dir_size, 40);
            EXPECT_EQ(w.udf_partition_length, static_cast<uint32_t>(m.end_anchor - 257));
            EXPECT_EQ(w.folder_count, 1);
            EXPECT_EQ(w.file_count, 0);
            // Ids for items start at 16 and the root takes none of them, so an empty project
            // leaves the counter there.
            EXPECT_EQ(w.next_unique_id, 16);
        }

        const fs::path image = tmp / ("empty" + std::to_string(m.flags) + ".iso");
        EXPECT_EQ(write(image, m.flags), m.total * 2048);
        ASSERT_EQ(fs::file_size(image), static_cast<uintmax_t>(m.total * 2048));
        const std::vector<uint8_t> bytes = test::read_file(image);
        auto at = [&](int64_t lba, size_t offset) { return bytes[static_cast<size_t>(lba * 2048) + offset]; };
        for (size_t i = 0; i < 16 * 2048; ++i) ASSERT_EQ(bytes[i], 0) << "system area byte " << i;
        EXPECT_EQ(at(16, 0), 1);
        EXPECT_EQ(at(m.terminator, 0), 255);
        if (joliet) {
            EXPECT_EQ(at(m.svd, 0), 2);
        }
        if (udf) {
            // The identifier starts at byte 1 of each sector; the letters are the first ones of
            // BEA01, NSR and TEA01, which must come in this order to mark a UDF volume.
            for (int i = 0; i < 3; ++i) EXPECT_EQ(at(m.vrs + i, 1), "BNT"[i]);
            // A descriptor tag is a 16-bit little-endian number at the start of its sector, so tag
            // 261 shows as 5 in byte 0 (261 - 256).
            EXPECT_EQ(at(32, 0), 1);    // Primary Volume Descriptor
            EXPECT_EQ(at(48, 0), 1);
            EXPECT_EQ(at(64, 0), 9);    // integrity
            EXPECT_EQ(at(256, 0), 2);   // anchor
            EXPECT_EQ(at(257, 0), 0);   // File Set Descriptor, tag 256
            EXPECT_EQ(at(257, 1), 1);
            EXPECT_EQ(at(259, 0), 5);   // File Entry, tag 261
            EXPECT_EQ(at(260, 0), 1);   // the root's parent identifier, tag 257
            EXPECT_EQ(at(m.end_anchor, 0), 2);
        }
        // Nothing but zeros between the last structure and the closing anchor.
        const int64_t last = udf ? m.end_anchor : m.total;
        // For flags 0 these are sectors 21 to 170, up to the end of the image; for flags 4 they
        // are 264 to 413, just before the anchor. One byte in 64 is sampled.
        for (int64_t lba = last - 150; lba < last; ++lba) {
            for (size_t i = 0; i < 2048; i += 64) ASSERT_EQ(at(lba, i), 0) << "sector " << lba;
        }
        test::expect_sound_image(image, {.joliet = joliet, .udf = udf, .file_data = false});
    }
}

// The sizes sit on the edges of sector rounding: 1 byte still takes a whole sector, 0 bytes take
// none, and 4097 = 2 * 2048 + 1 bytes need a third.
TEST_F(BuildImageTest, FilesFollowTheTreesInTableOrderFromSectorBoundaries) {
    int32_t docs = test::add_item(p, kRoot, u"docs", true);
    int32_t a = test::add_item(p, docs, u"a.txt", false, 1);
    int32_t empty = test::add_item(p, kRoot, u"empty.bin", false, 0);
    int32_t b = test::add_item(p, kRoot, u"b.bin", false, 4097);
    ImageWriter w = laid_out(7);
    auto node = [&](int32_t id) -> const WriterNode& {
        for (const WriterNode& n : w.nodes) {
            if (n.project_id == id) return n;
        }
        throw std::logic_error("no node");
    };
    // Table order: docs, a.txt, then the root's files.
    EXPECT_EQ(node(a).data_lba, w.nodes[0].joliet_lba + 2);  // after the Joliet root and docs
    EXPECT_EQ(node(b).data_lba, node(a).data_lba + 1);
    EXPECT_EQ(node(empty).data_lba, 0);
    EXPECT_EQ(w.data_end_lba, node(b).data_lba + 3);
    EXPECT_EQ(w.end_anchor_lba, w.data_end_lba + 150);
    // Unique ids in table order; entries and directories in between.
    EXPECT_EQ(node(docs).unique_id, 16);
    EXPECT_EQ(node(a).unique_id, 17);
    // docs has 16 and a.txt 17; the two files in the root take 18 and 19, which leaves 20.
    EXPECT_EQ(w.next_unique_id, 20);
    // The root uses blocks 2 and 3, so docs has its entry in 4 and its directory in 5, and a.txt
    // follows in 6.
    EXPECT_EQ(node(docs).udf_fe_block, 4);
    EXPECT_EQ(node(docs).udf_dir_block, 5);
    EXPECT_EQ(node(a).udf_fe_block, 6);
    EXPECT_EQ(w.file_count, 3);
    EXPECT_EQ(w.folder_count, 2);
}

// Identifiers follow each other with no gap, so a folder's directory data
// is the exact sum of its entries and the layout sizes it the same way.
TEST_F(BuildImageTest, FolderDirectoryDataIsSizedBackToBack) {
    for (int i = 0; i < 50; ++i) test::add_item(p, kRoot, u"file number " + test::u16(std::to_string(i)) + u".dat", false, 1);
    ImageWriter w = laid_out(4);
    // Starts from the 40 bytes of the parent entry and adds each child's own length. With no gaps
    // allowed for, an entry may cross a block boundary.
    int64_t expected = 40;
    for (int32_t child : w.nodes[0].children) expected += udf_fid_length(w.nodes[child].udf_ident);
    EXPECT_EQ(w.nodes[0].udf_dir_size, expected);
    EXPECT_GT(expected, 2048) << "the entries should need more than one block";
    EXPECT_EQ(w.nodes[1].udf_fe_block, w.nodes[0].udf_dir_block + 2);
    std::vector<uint8_t> data = write_udf_directory(w, 0);
    // The written data is padded to whole blocks, 2 * 2048, while udf_dir_size keeps the exact
    // sum.
    EXPECT_EQ(data.size(), 4096u);
}

TEST_F(BuildImageTest, UdfFileSizeLimitIs234Pieces) {
    // A UDF extent length has 30 bits, so a piece of whole sectors holds at most 1073739776 bytes.
    // 233 of them reach 250181367808, so this size needs a 234th.
    const int64_t largest = 251255105536LL;
    fs::path ok = sparse_file("largest.bin", largest);
    fs::path big = sparse_file("too_big.bin", largest + 1);
    if (ok.empty() || big.empty()) GTEST_SKIP() << "this file system takes no sparse files that large";
    p.add_path(kRoot, test::u16(ok), false);
    ImageWriter w = laid_out(7);
    EXPECT_EQ(w.nodes[1].size, largest);
    // An ISO-only image holds it too, in pieces of 4 GiB.
    EXPECT_GT(build_image(p, nullptr, 1, nullptr), largest);
    p.add_path(kRoot, test::u16(big), false);
    Error e = test::catch_error([&] { laid_out(7); });
    EXPECT_EQ(e.code, -8);
    EXPECT_EQ(e.message, u"File is too large for UDF: \\too_big.bin");
    // Without UDF the same file fits in ISO 9660 pieces.
    EXPECT_NO_THROW(laid_out(3));
}

TEST_F(BuildImageTest, ImagesOverEightTerabytesAreRefusedBeforeAnythingIsWritten) {
    // One ISO-only file; how far its data starts depends on how many
    // records its pieces take, so a first layout finds that out.
    const int64_t probe_size = 2048 * 0xFFFFF800LL + 1;  // as many pieces as the largest
    // The probe is 2048 pieces of 0xFFFFF800 bytes plus one byte, so it takes 2049 directory
    // records. The data start read from its layout holds for the real files only if they need as
    // many.
    int32_t probe = test::add_item(p, kRoot, u"big.bin", false, probe_size);
    const int64_t data_lba = laid_out(1).nodes[1].data_lba;
    p.delete_node(probe);
    // Data start, file data and the 150 closing sectors must add up to 0xFFFFFFFF sectors, the
    // largest count that fits in 32 bits.
    const int64_t largest = (0xFFFFFFFFLL - 150 - data_lba) * 2048;
    // Guards the use of data_lba: another number of pieces could move the data start. Both sides
    // are 2048 as long as the data starts no later than sector 1897.
    ASSERT_EQ(largest / 0xFFFFF800LL, probe_size / 0xFFFFF800LL);
    // Both files share the probe's name, since the name's length is part of each record's size;
    // the folder only keeps them apart on disk.
    fs::path ok = sparse_file("ok/big.bin", largest);
    fs::path big = sparse_file("big.bin", largest + 1);
    if (ok.empty() || big.empty()) GTEST_SKIP() << "this file system takes no sparse files that large";
    int32_t id = p.add_path(kRoot, test::u16(ok), false);
    EXPECT_EQ(build_image(p, nullptr, 1, nullptr), 0xFFFFFFFFLL * 2048);
    p.delete_node(id);
    p.add_path(kRoot, test::u16(big), false);
    const fs::path image = tmp / "out.iso";
    DiskFile out = DiskFile::create(test::u16(image));
    Error e = test::catch_error([&] { build_image(p, &out, 1, nullptr); });
    EXPECT_EQ(e.code, -8);
    EXPECT_EQ(e.message, u"The image is too large (over 8 TB).");
    out.close();
    // A size of 0 shows that the limit is checked before the output is even given its final size.
    EXPECT_EQ(fs::file_size(image), 0u);
}

TEST_F(BuildImageTest, EstimateKeepsOneValueForTheFlagsAsGiven) {
    test::add_item(p, kRoot, u"a.bin", false, 10000);
    const int64_t first = p.estimate_size(7);
    EXPECT_EQ(first, build_image(p, nullptr, 7, nullptr));
    EXPECT_EQ(p.cached_size, first);
    EXPECT_EQ(p.cached_size_flags, 7);
    // The tree grows behind the cache's back: only a computation sees it.
    test::add_item(p, kRoot, u"b.bin", false, 2048 * 100);
    EXPECT_EQ(p.estimate_size(7), first) << "the second estimate for 7 comes from the cache";
    // Asking for 1 replaces the value kept for 7. That is why the next call for 7 computes again
    // and sees both b.bin and c.bin.
    const int64_t iso_only = p.estimate_size(1);
    EXPECT_EQ(iso_only, build_image(p, nullptr, 1, nullptr));
    test::add_item(p, kRoot, u"c.bin", false, 2048 * 100);
    const int64_t again = p.estimate_size(7);
    EXPECT_NE(again, first) << "7 after 1 computes again";
    EXPECT_EQ(again, build_image(p, nullptr, 7, nullptr));
    // Flags are compared as given: 0 and 1 make the same image, but 0 is
    // not 1 for the cache.
    EXPECT_EQ(p.estimate_size(0), build_image(p, nullptr, 1, nullptr));
    EXPECT_NE(p.estimate_size(0), iso_only);
    EXPECT_EQ(p.cached_size_flags, 0);
}

TEST_F(BuildImageTest, EstimateFailsAsTheBuildWould) {
    test::add_item(p, kRoot, u"huge.bin", false, 251255105537LL);
    Error e = test::catch_error([&] { p.estimate_size(4); });
    EXPECT_EQ(e.code, -8);
    // -1 marks an empty cache. A failed estimate must leave it so, or a later call with the same
    // flags could return a size for an image that cannot be built.
    EXPECT_EQ(p.cached_size, -1);
    EXPECT_GT(p.estimate_size(1), 251255105537LL);
}

TEST_F(BuildImageTest, AFileChangedInSizeSinceItWasAddedFailsTheWrite) {
    test::write_file(tmp / "data.bin", test::pattern_bytes(5000));
    p.add_path(kRoot, tmp.u16("data.bin"), false);
    // add_path recorded 5000 bytes and the layout plans with that number, so one byte more on disk
    // makes the write fail, while the estimate, which does not look at the file, still succeeds.
    test::write_file(tmp / "data.bin", test::pattern_bytes(5001));
    Error e = test::catch_error([&] { write(tmp / "out.iso", 7); });
    EXPECT_EQ(e.code, -4);
    EXPECT_EQ(e.message, u"File changed on disk since it was added: " + tmp.u16("data.bin"));
    // The size estimate only counts the recorded size.
    EXPECT_NO_THROW(p.estimate_size(7));
}

TEST_F(BuildImageTest, AFileChangedOnlyInContentIsWrittenAsItIsNow) {
    fs::create_directories(tmp / "src");
    test::write_file(tmp / "src" / "data.bin", test::pattern_bytes(5000, 1));
    p.add_path(kRoot, tmp.u16("src/data.bin"), false);
    // Same length, other bytes: this does not count as a change, and what is on disk at build time
    // goes into the image.
    test::write_file(tmp / "src" / "data.bin", test::pattern_bytes(5000, 2));
    write(tmp / "out.iso", 7);
    test::expect_sound_image(tmp / "out.iso", {}, {"/data.bin"});
    test::expect_7z_extracts(tmp / "out.iso", "udf", tmp / "src", tmp / "x");
}

TEST_F(BuildImageTest, AFifoInPlaceOfADiskFileIsRefusedNotWaitedFor) {
    test::write_file(tmp / "data.bin", test::pattern_bytes(10));
    p.add_path(kRoot, tmp.u16("data.bin"), false);
    // The name is added as an ordinary file and swapped afterwards, so the refusal has to come
    // when the build opens it. A plain open of a FIFO for reading would wait for a writer, and
    // none comes.
    fs::remove(tmp / "data.bin");
    ASSERT_EQ(mkfifo((tmp / "data.bin").c_str(), 0600), 0);
    Error e = test::catch_error([&] { write(tmp / "out.iso", 1); });
    EXPECT_EQ(e.code, -3);
    EXPECT_TRUE(e.message.starts_with(u"Cannot open file: " + tmp.u16("data.bin"))) << e.message;
}

TEST_F(BuildImageTest, ABootImageFromDiskIsPlacedAfterTheCatalog) {
    test::write_file(tmp / "boot.img", test::pattern_bytes(3000));
    BootEntry entry;
    entry.disk_path = tmp.u16("boot.img");
    entry.size = 3000;
    p.boot_entries.push_back(entry);
    test::add_item(p, kRoot, u"a.bin", false, 10);
    ImageWriter w = laid_out(3);
    EXPECT_EQ(w.boot_record_lba, 17);
    EXPECT_EQ(w.svd_lba, 18);
    EXPECT_EQ(w.terminator_lba, 19);
    // The 3000 bytes of the boot image need two sectors: with the catalog at C, the image takes C
    // + 1 and C + 2, and the first file's data starts at C + 3.
    EXPECT_EQ(w.catalog_lba, w.nodes[0].joliet_lba + 1);
    ASSERT_EQ(w.boot_placements.size(), 1u);
    EXPECT_EQ(w.boot_placements[0].entry_index, 0);
    EXPECT_EQ(w.boot_placements[0].lba, w.catalog_lba + 1);
    EXPECT_EQ(w.boot_placements[0].size, 3000);
    EXPECT_EQ(w.nodes[1].data_lba, w.catalog_lba + 3);

    ImageWriter u = laid_out(7);
    EXPECT_EQ(u.boot_record_lba, 17);
    EXPECT_EQ(u.svd_lba, 18);
    EXPECT_EQ(u.vrs_lba, 20);
}

TEST_F(BuildImageTest, ABootImageFromDiskThatIsGoneOrChangedFailsTheLayout) {
    test::write_file(tmp / "boot.img", test::pattern_bytes(3000));
    BootEntry entry;
    entry.disk_path = tmp.u16("boot.img");
    // Differs from the 3000 bytes on disk. Unlike project files, boot images are looked up on disk
    // during the layout, so even a size estimate can fail on them.
    entry.size = 2048;
    p.boot_entries.push_back(entry);
    Error changed = test::catch_error([&] { laid_out(1); });
    EXPECT_EQ(changed.code, -4);
    EXPECT_EQ(changed.message, u"File changed on disk since it was added: " + tmp.u16("boot.img"));

    p.boot_entries[0].disk_path = tmp.u16("missing.img");
    Error gone = test::catch_error([&] { p.estimate_size(1); });
    EXPECT_EQ(gone.code, -6);
    EXPECT_TRUE(gone.message.starts_with(u"Boot image not found: " + tmp.u16("missing.img") + u"\r\n"))
        << gone.message;
}

TEST_F(BuildImageTest, ACancelledBuildFailsWithMinusTwoAndLeavesWhatItWrote) {
    test::add_item(p, kRoot, u"a.bin", false, 20 << 20);
    test::RunningClock running;
    test::Recorder rec;
    // Returning 1 asks the build to stop. It happens at the first report past 8 MiB, inside the
    // data of the 20 MiB file.
    rec.answer = [](const test::Recorder::Call& c) { return c.done > (8 << 20) ? 1 : 0; };
    Progress progress = rec.progress();
    Error e = test::catch_error([&] { write(tmp / "out.iso", 7, &progress); });
    EXPECT_EQ(e.code, -2);
    EXPECT_TRUE(fs::exists(tmp / "out.iso"));
    ASSERT_FALSE(rec.calls.empty());
    EXPECT_EQ(rec.calls.front().text, u"Writing image...");
    EXPECT_EQ(rec.calls.front().total, laid_out(7).total_sectors * 2048);
}

TEST_F(BuildImageTest, ProgressCountsEveryByteAndNamesEveryFile) {
    test::add_item(p, kRoot, u"a.bin", false, 5 << 20);
    int32_t docs = test::add_item(p, kRoot, u"docs", true);
    test::add_item(p, docs, u"b.txt", false, 3);
    test::add_item(p, docs, u"empty", false, 0);
    test::RunningClock running;
    test::Recorder rec;
    Progress progress = rec.progress();
    const int64_t size = write(tmp / "out.iso", 7, &progress);
    ASSERT_FALSE(rec.calls.empty());
    EXPECT_EQ(rec.calls.back().done, size);
    EXPECT_EQ(rec.calls.back().total, size);
    std::vector<std::u16string> texts;
    for (const auto& c : rec.calls) {
        if (!c.text.empty()) texts.push_back(c.text);
    }
    // The order is that of the data in the image: the content of docs comes before the root's
    // files, though a.bin was added first. The empty file has no data to write and gets no text.
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"Writing image...", u"Writing \\docs\\b.txt", u"Writing \\a.bin"}));
}

TEST_F(BuildImageTest, WithoutAProgressTheImageIsStillWritten) {
    fs::create_directories(tmp / "src");
    test::write_file(tmp / "src" / "a.bin", test::pattern_bytes(70000));
    p.add_path(kRoot, tmp.u16("src/a.bin"), false);
    write(tmp / "silent.iso", 7);
    test::Recorder rec;
    Progress progress = rec.progress();
    write(tmp / "loud.iso", 7, &progress);
    EXPECT_FALSE(rec.calls.empty());
    EXPECT_EQ(test::read_file(tmp / "silent.iso"), test::read_file(tmp / "loud.iso"));
    test::expect_7z_extracts(tmp / "silent.iso", "udf", tmp / "src", tmp / "x");
}

// /dev/null takes every write but cannot be sized: the failed pre-sizing is
// ignored and the image is written from byte 0 all the same.
TEST_F(BuildImageTest, AnOutputThatCannotBeSizedIsWrittenAllTheSame) {
    test::add_item(p, kRoot, u"a.bin", false, 3 << 20);
    const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    DiskFile out = DiskFile::adopt(fd, u"/dev/null");
    test::RunningClock running;
    test::Recorder rec;
    Progress progress = rec.progress();
    const int64_t size = build_image(p, &out, 7, &progress);
    // The count still reaches the full size, so the failed sizing does not shorten the build.
    EXPECT_EQ(rec.calls.back().done, size);
}

// The output's file system fills up halfway (here the file-size limit of a
// child process): the build stops with the system's error.
TEST_F(BuildImageTest, AWriteThatRunsOutOfSpaceFailsWithTheSystemsError) {
    test::add_item(p, kRoot, u"a.bin", false, 8 << 20);
    const fs::path image = tmp / "full.iso";
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    // The limit is set in a child because it would otherwise stay in force for the tests that
    // follow in this process.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipe_fds[0]);
        // Passing the limit raises SIGXFSZ, which ends a process by default. With the signal
        // ignored, the write returns an error that the build can report.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{1 << 20, 1 << 20};
        setrlimit(RLIMIT_FSIZE, &limit);
        Error e{0, {}};
        try {
            DiskFile out = DiskFile::create(test::u16(image));
            build_image(p, &out, 7, nullptr);
        } catch (const Error& caught) {
            e = caught;
        }
        std::string text = std::to_string(e.code) + " " + wide_to_utf8(e.message);
        ssize_t ignored = ::write(pipe_fds[1], text.data(), text.size());
        (void)ignored;
        // Leaves without running the exit handlers and static destructors inherited from the test
        // runner.
        _exit(0);
    }
    // The loop below ends only when no write end is open any more, so the parent has to drop its
    // own copy first or it would wait forever.
    close(pipe_fds[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(text.starts_with("-10 Write error: " + image.string())) << text;
    // The pre-sizing failed at the limit too, and the image was still
    // written from its first byte on.
    ASSERT_EQ(fs::file_size(image), 1u << 20);
    const std::vector<uint8_t> written = test::read_file(image);
    // Offset 16 * 2048 + 1 = 32769 is the identifier of the primary descriptor, well inside the
    // first MiB.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(written.data()) + 16 * 2048 + 1, 5), "CD001");
}

}  // namespace
}  // namespace qvx
