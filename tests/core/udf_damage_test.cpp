// Damaged and hostile UDF volumes: the reader keeps what it can, never
// loops, and stays within bounds of time and memory.
#include "engine/core/udf_reader.h"

#include "tests/support/plain_source.h"
#include "tests/support/log_capture.h"
#include "tests/support/print_u16.h"
#include "tests/support/temp_dir.h"
#include "tests/support/udf_builder.h"
#include "tests/support/udf_tree.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

namespace qvx {
namespace {

using test::udf_file;
using test::udf_folder;
using test::UdfFilePlan;
using test::UdfImagePlan;

class UdfDamageTest : public test::TempDirTest {};

// Byte offset of the File Identifier Descriptor that names `name` (8-bit).
size_t fid_of(const std::vector<uint8_t>& image, const std::string& name) {
    // An 8-bit name is stored behind the compression byte 8, and that byte is part of the stored
    // length. It starts at byte 38 when the descriptor has no implementation use data, which is
    // why the search starts there and steps back 38 bytes on a match.
    std::string needle = std::string(1, '\x08') + name;
    for (size_t at = 38; at + needle.size() <= image.size(); ++at) {
        if (std::memcmp(image.data() + at, needle.data(), needle.size()) != 0) continue;
        const uint8_t* fid = image.data() + at - 38;
        // Tag 257 is the bytes 1 and 1. The length test keeps a short name from matching the start
        // of a longer one: "d6" needs a length of 3, while "d60" has 4.
        if (fid[0] == 257 % 256 && fid[1] == 1 && fid[19] == needle.size()) return at - 38;
    }
    // This marks the test as failed but does not stop it, so the caller goes on with offset 0.
    ADD_FAILURE() << "no identifier for " << name;
    return 0;
}

// Points the identifier of `name` at another block and partition.
void repoint(std::vector<uint8_t>& image, const std::string& name, uint32_t block, uint16_t ref) {
    // The descriptor's pointer to its file entry begins at byte 20 with a length, which stays; the
    // block is at 24 and the partition reference at 28. The tag carries a CRC of the descriptor,
    // so it is sealed after both writes.
    size_t fid = fid_of(image, name);
    test::udf_put32(image, fid + 24, block);
    test::udf_put16(image, fid + 28, ref);
    test::udf_seal_tag(image, fid);
}

// Lists one level only, in the order the reader produced, so comparing it with a literal list
// checks order as well as missing and extra entries.
std::vector<std::u16string> names(const FsNode& node) {
    std::vector<std::u16string> out;
    for (const FsNode& c : node.children) out.push_back(c.name);
    return out;
}

TEST_F(UdfDamageTest, AnchorsAndSequences) {
    UdfImagePlan plan;
    plan.root.children = {udf_file("a.txt", 100)};
    const test::UdfImage built = test::build_udf(plan);
    const int64_t last = built.anchors.back();
    // Both numbers count whole sectors of 2048 bytes, and first is counted from the start of the
    // image.
    auto zero_sectors = [](std::vector<uint8_t>& image, int64_t first, int64_t count) {
        std::fill(image.begin() + first * 2048, image.begin() + (first + count) * 2048, 0);
    };
    // The anchor at the last sector leads to the reserve sequence alone.
    auto last_to_reserve = [&](std::vector<uint8_t>& image) {
        // Bytes 16 to 23 of an anchor hold the length and start sector of its main sequence. Only
        // the start changes here, so the reader follows the reserve sequence as if it were the
        // main one.
        test::udf_put32(image, static_cast<size_t>(last * 2048 + 20), static_cast<uint32_t>(built.reserve_sequence));
        test::udf_seal_tag(image, static_cast<size_t>(last * 2048));
    };
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        bool ok;
    } cases[] = {
        {"intact", [](std::vector<uint8_t>&) {}, true},
        {"anchor at 256 gone, the last one used", [&](std::vector<uint8_t>& i) { zero_sectors(i, 256, 1); }, true},
        {"anchor at 256 leads to a wiped sequence; the others are not tried",
         [&](std::vector<uint8_t>& i) {
             // The last anchor could still lead to a good sequence, but the anchor at 256 is
             // intact and is taken first, so the read fails. The next case differs only in wiping
             // sector 256, and succeeds.
             last_to_reserve(i);
             zero_sectors(i, built.main_sequence, 6);
         },
         false},
        {"first anchor gone, the last one leads to the reserve sequence",
         [&](std::vector<uint8_t>& i) {
             last_to_reserve(i);
             zero_sectors(i, built.main_sequence, 6);
             zero_sectors(i, 256, 1);
         },
         true},
        {"no anchor at all", [&](std::vector<uint8_t>& i) { zero_sectors(i, 256, 1), zero_sectors(i, last, 1); },
         false},
        {"no logical volume", [&](std::vector<uint8_t>& i) { zero_sectors(i, built.main_sequence + 3, 1); }, false},
        {"no partition", [&](std::vector<uint8_t>& i) { zero_sectors(i, built.main_sequence + 2, 1); }, false},
        {"blocks of 4096 bytes",
         [&](std::vector<uint8_t>& i) {
             // Byte 212 of the logical volume descriptor is the logical block size; the descriptor
             // is the fourth sector of the main sequence, the partition descriptor the third.
             test::udf_put32(i, static_cast<size_t>((built.main_sequence + 3) * 2048 + 212), 4096);
         },
         false},
        {"a sequence length beyond reason is capped",
         [&](std::vector<uint8_t>& i) { test::udf_put32(i, 256 * 2048 + 16, 0xFFFFFFFF); }, true},
        {"a sequence beyond the image",
         [&](std::vector<uint8_t>& i) { test::udf_put32(i, 256 * 2048 + 20, 0xFFFFFFF0); }, false},
        {"a partition that starts near 2^32",
         [&](std::vector<uint8_t>& i) {
             // Byte 188 is the partition's first sector. At 0xFFFFFFF0, adding a block number of
             // 16 or more would wrap in 32 bits.
             test::udf_put32(i, static_cast<size_t>((built.main_sequence + 2) * 2048 + 188), 0xFFFFFFF0);
         },
         false},
        {"a file set descriptor that is not one",
         [&](std::vector<uint8_t>& i) { zero_sectors(i, built.partition_start, 1); }, false},
    };
    for (const Case& c : cases) {
        // Each case damages a fresh copy, so damage does not add up from row to row.
        std::vector<uint8_t> image = built.bytes;
        c.damage(image);
        test::UdfRead read = test::read_udf(tmp / "a.img", image);
        EXPECT_EQ(read.ok, c.ok) << c.what;
        // The tree is compared only after a successful read; a failed one is not checked for what
        // it leaves behind.
        if (c.ok) {
            EXPECT_EQ(names(read.tree.root), (std::vector<std::u16string>{u"a.txt"})) << c.what;
        }
    }
}

TEST_F(UdfDamageTest, ImagesTooSmallOrBlank) {
    // The sizes are nothing, one byte less than a sector, one sector, and 600 sectors, which is
    // long enough for sector 256 to exist but holds no anchor.
    for (size_t size : {size_t{0}, size_t{2047}, size_t{2048}, size_t{600 * 2048}}) {
        test::UdfRead read = test::read_udf(tmp / "b.img", std::vector<uint8_t>(size, 0));
        EXPECT_FALSE(read.ok) << size;
    }
}

TEST_F(UdfDamageTest, MetadataPartition) {
    UdfImagePlan plan;
    plan.revision = 0x0250;
    plan.extended_entries = true;
    plan.metadata_partition = true;
    // The metadata file is recorded for blocks 0 to 3, then has a hole of three blocks, 4 to 6,
    // before the rest.
    plan.metadata_split_at = 4;
    plan.metadata_hole_blocks = 3;
    plan.root.children = {udf_file("victim", 10), udf_file("kept", 10)};
    const test::UdfImage built = test::build_udf(plan);

    test::UdfRead read = test::read_udf(tmp / "m.img", built.bytes);
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(names(read.tree.root), (std::vector<std::u16string>{u"victim", u"kept"}));

    // A block in the metadata file's unrecorded piece maps nowhere.
    std::vector<uint8_t> image = built.bytes;
    // Reference 1 selects the metadata partition, and block 5 lies inside the hole. Only the entry
    // that points there is lost.
    repoint(image, "victim", 5, 1);
    read = test::read_udf(tmp / "m.img", image);
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(names(read.tree.root), (std::vector<std::u16string>{u"kept"}));

    image = built.bytes;
    // Without the metadata file's own entry no metadata block can be turned into a sector, not
    // even the root folder's, so the whole read fails.
    std::fill_n(image.begin() + built.metadata_file_sector * 2048, 2048, 0);
    EXPECT_FALSE(test::read_udf(tmp / "m.img", image).ok);
}

TEST_F(UdfDamageTest, LoopsAndDepth) {
    UdfImagePlan plan;
    UdfFilePlan chain = udf_folder("d1", {});
    // The pointer walks down as the chain grows. It stays valid because each children vector is
    // assigned once, before the pointer moves into it. The chain is copied into the plan only when
    // it is complete.
    UdfFilePlan* at = &chain;
    for (int i = 2; i <= 66; ++i) {
        at->children = {udf_folder("d" + std::to_string(i), {})};
        at = &at->children[0];
    }
    plan.root.children = {udf_folder("loop", {}), udf_folder("folder", {udf_file("in.txt", 5)}),
                          udf_folder("again", {}), chain};
    const test::UdfImage built = test::build_udf(plan);
    std::vector<uint8_t> image = built.bytes;
    // Identifiers store blocks counted from the partition start, while the builder reports sectors
    // of the image, so the start is subtracted.
    auto block_of = [&](const std::string& path) {
        return static_cast<uint32_t>(built.entry_sectors.at(path) - built.partition_start);
    };
    // One folder now leads back up to the root, the other to a folder that is also reached by its
    // own name.
    repoint(image, "loop", block_of("/"), 0);
    repoint(image, "again", block_of("/folder"), 0);
    test::UdfRead read = test::read_udf(tmp / "l.img", image);
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(names(read.tree.root), (std::vector<std::u16string>{u"loop", u"folder", u"again", u"d1"}));
    // A folder that was already visited keeps its name but gets no children. Directory order
    // decides who wins: "folder" comes before "again", so it holds in.txt.
    EXPECT_TRUE(test::find_node(read.tree.root, "loop")->children.empty());
    EXPECT_TRUE(test::find_node(read.tree.root, "again")->children.empty());
    EXPECT_NE(test::find_node(read.tree.root, "folder/in.txt"), nullptr);

    // d65 lies 65 levels below the root: kept, but empty.
    std::string path = "d1";
    // The image goes one level further, to d66, so the empty d65 below shows the depth limit and
    // not the end of the chain.
    for (int i = 2; i <= 65; ++i) path += "/d" + std::to_string(i);
    const FsNode* d65 = test::find_node(read.tree.root, path);
    ASSERT_NE(d65, nullptr);
    EXPECT_TRUE(d65->is_folder);
    EXPECT_TRUE(d65->children.empty());
}

TEST_F(UdfDamageTest, SelfReferencingContinuationFinishesAtOnce) {
    UdfImagePlan plan;
    UdfFilePlan looped = udf_file("looped", 3 * 2048);
    looped.continuations = 1;
    plan.root.children = {looped, udf_file("kept", 10)};
    const test::UdfImage built = test::build_udf(plan);
    std::vector<uint8_t> image = built.bytes;
    // The continuation extent fills up with continuations to itself: read
    // as a tree, that is 250 to the 32nd power sector reads.
    const int64_t sector = built.continuation_sectors.at("/looped").at(0);
    const uint32_t block = static_cast<uint32_t>(sector - built.partition_start);
    const size_t aed = static_cast<size_t>(sector * 2048);
    // An Allocation Extent Descriptor has the byte length of its list at 20 and the list itself
    // from 24. 250 entries of 8 bytes end at 2024, within the sector of 2048.
    test::udf_put32(image, aed + 20, 250 * 8);
    for (size_t i = 0; i < 250; ++i) {
        // The top two bits of the length word are the kind, and 3 means a continuation. The other
        // 30 bits are the length, here one sector.
        test::udf_put32(image, aed + 24 + i * 8, 3u << 30 | 2048);
        test::udf_put32(image, aed + 28 + i * 8, block);
    }
    test::udf_seal_tag(image, aed);

    // The clock starts after the image is built, so building does not count against the limit.
    auto start = std::chrono::steady_clock::now();
    test::UdfRead read = test::read_udf(tmp / "c.img", image);
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(read.ok);
    // The file whose list cannot be followed is left out, and its neighbour is still read.
    EXPECT_EQ(names(read.tree.root), (std::vector<std::u16string>{u"kept"}));
    EXPECT_LT(took, std::chrono::seconds(2));
}

int64_t peak_rss_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The kernel reports the peak resident size in KiB. The conversion skips the blanks after
        // the colon and stops at the unit. Without such a line the result is -1, and the caller
        // then leaves out its memory check.
        if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6));
    }
    return -1;
}

TEST_F(UdfDamageTest, DeepChainOfHugeUnrecordedDirectoriesStaysSmall) {
    // Each level's directory is 64 MiB, almost all of it unrecorded ahead
    // of its identifiers; held while recursing, 64 levels would take 4 GiB.
    UdfImagePlan plan;
    UdfFilePlan* at = &plan.root;
    for (int i = 1; i <= 64; ++i) {
        at->children = {udf_folder("level" + std::to_string(i), {})};
        at = &at->children[0];
        // The hole leaves one block of 2048 bytes for the identifiers, which brings the directory
        // to 64 MiB.
        at->hole_bytes = (64 << 20) - 2048;
    }
    at->children = {udf_file("bottom.txt", 9)};
    const test::UdfImage built = test::build_udf(plan);
    test::write_file(tmp / "deep.img", built.bytes);
    { std::ofstream("/proc/self/clear_refs") << "5"; }  // resets the peak

    // Taken with the built image already in memory, so the difference is what the read itself adds
    // to the peak.
    int64_t before = peak_rss_kib();
    test::UdfRead read = test::read_udf(tmp / "deep.img");
    int64_t after = peak_rss_kib();
    ASSERT_TRUE(read.ok);
    std::string path = "level1";
    for (int i = 2; i <= 64; ++i) path += "/level" + std::to_string(i);
    // The file lies 65 levels down, and the folder that holds it is the deepest one whose contents
    // are still read.
    EXPECT_NE(test::find_node(read.tree.root, path + "/bottom.txt"), nullptr);
    if (before > 0) {
        // The limit is 1 GiB in KiB: room for sixteen such directories at once, but not for 64.
        EXPECT_LT(after - before, 1024 * 1024) << "peak KiB before " << before << ", after " << after;
    }
}

TEST_F(UdfDamageTest, WorkBudgetStopsTheRead) {
    UdfImagePlan plan;
    for (int i = 0; i < 20; ++i) plan.root.children.push_back(udf_file("f" + std::to_string(i), 10));
    const test::UdfImage built = test::build_udf(plan);
    test::write_file(tmp / "w.img", built.bytes);
    auto source = test::plain_source(tmp / "w.img");
    // The reader is made by hand because the second pass needs its members.
    UdfReader reader{source.get(), nullptr};
    UdfTree tree;
    ASSERT_TRUE(reader.open_volume(tree));
    EXPECT_EQ(tree.root.children.size(), 20u);

    // Capturing starts after the full read, so the message must come from the second pass.
    test::LogCapture log;
    FsNode again;
    again.is_folder = true;
    // The first read has marked the root as visited; without this the second pass would treat it
    // as a repeat and find nothing, whatever the budget.
    reader.visited.clear();
    reader.work_left = 12;
    const uint32_t root = static_cast<uint32_t>(built.entry_sectors.at("/") - built.partition_start);
    // Running out of budget is not a failure: the call succeeds and keeps the children found so
    // far.
    EXPECT_TRUE(reader.read_folder(again, 0, root, 0));
    EXPECT_LT(again.children.size(), 20u);
    EXPECT_TRUE(log.contains(u"UDF: the volume asks for far more reading"));
    // Once spent, nothing more is read.
    reader.work_left = 1000;
    // The budget has just been filled up again, so the refusal must come from a remembered state
    // and not from the count.
    EXPECT_FALSE(reader.spend(1));
}

TEST_F(UdfDamageTest, BadFileEntriesAreLeftOut) {
    UdfImagePlan plan;
    plan.root.children = {udf_file("victim", 3000), udf_file("kept", 10)};
    const test::UdfImage built = test::build_udf(plan);
    const size_t entry = static_cast<size_t>(built.entry_sectors.at("/victim") * 2048);
    // In a plain file entry the low three bits of byte 34 are the descriptor kind, bytes 56 to 63
    // the information length, and byte 168 starts the length of the extended attributes, which
    // begin at 176. With 2000 bytes of them the descriptors would start at 2176, past the sector's
    // 2048. The plan's file has none, so its first descriptor is at 176 with its block 4 bytes in.
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
    } cases[] = {
        {"reserved descriptor kind 4", [&](std::vector<uint8_t>& i) { i[entry + 34] = 4; }},
        {"reserved descriptor kind 7", [&](std::vector<uint8_t>& i) { i[entry + 34] = 7; }},
        {"information length with the top bit", [&](std::vector<uint8_t>& i) { i[entry + 63] = 0x80; }},
        {"descriptors past the sector", [&](std::vector<uint8_t>& i) { test::udf_put32(i, entry + 168, 2000); }},
        {"a data block outside the image",
         [&](std::vector<uint8_t>& i) { test::udf_put32(i, entry + 176 + 4, 0x7FFFFFFF); }},
        {"not an entry", [&](std::vector<uint8_t>& i) { test::udf_put16(i, entry, 262); }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image = built.bytes;
        c.damage(image);
        // Sealed after the damage, so the tag matches the new bytes and the entry is refused for
        // the damaged field, not for a wrong CRC.
        test::udf_seal_tag(image, entry);
        test::UdfRead read = test::read_udf(tmp / "e.img", image);
        ASSERT_TRUE(read.ok) << c.what;
        EXPECT_EQ(names(read.tree.root), (std::vector<std::u16string>{u"kept"})) << c.what;
    }
}

}  // namespace
}  // namespace qvx
