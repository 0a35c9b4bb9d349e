// Reading the content of file items and boot images: from disk files, from
// extents of a source image, from runs of zeros.
#include "engine/core/image_project.h"

#include "engine/core/error.h"
#include "engine/core/text.h"
#include "tests/support/catch_error.h"
#include "tests/support/fake_clock.h"
#include "tests/support/peer_tools.h"
#include "tests/support/plain_source.h"
#include "tests/support/temp_dir.h"


#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <regex>

namespace qvx {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
// The parent id under which add_path places the disk files.
constexpr int32_t kRoot = 1;
constexpr size_t kMiB = 1 << 20;


// Pieces of expected content: bytes of `from` at an offset, or zeros.
struct Piece {
    int64_t offset;  // negative: zeros
    size_t count;
};

// Builds the wanted bytes piece by piece: {{9990, 10}, {-1, 90}} gives 10 bytes of `from` followed
// by 90 zeros. Offsets are not checked, so each piece must lie inside `from`.
Bytes expected(const Bytes& from, std::initializer_list<Piece> pieces) {
    Bytes out;
    for (const Piece& piece : pieces) {
        if (piece.offset < 0) out.insert(out.end(), piece.count, 0);
        else out.insert(out.end(), from.begin() + piece.offset, from.begin() + piece.offset + piece.count);
    }
    return out;
}

// Makes a node that belongs to no project tree, which is enough because read_node and
// copy_node_content take the node itself. The size is the sum of all extent lengths, zero runs
// included.
ProjectNode image_item(std::vector<Extent> extents) {
    ProjectNode n;
    n.origin = NodeOrigin::FromImage;
    n.extents = std::move(extents);
    for (const Extent& e : n.extents) n.size += e.length;
    return n;
}

// Reached through the `user` pointer of Progress, so it must outlive the copy that reports to it.
struct Counter {
    int calls = 0;
    int cancel_at = 0;  // 0: never
};

int32_t count_reports(void* user, int64_t, int64_t, const char16_t*) {
    auto* counter = static_cast<Counter*>(user);
    ++counter->calls;
    // A result of 1 asks for cancellation. Comparing with >= keeps the answer the same for any
    // report after the chosen one.
    return counter->cancel_at != 0 && counter->calls >= counter->cancel_at ? 1 : 0;
}

// `content` holds the bytes of the disk file added last and `image` those of the source, so tests
// can compare what they read with what was written.
class ContentTest : public test::TempDirTest {
protected:
    // A disk file item of `size` pattern bytes.
    int32_t add_disk_file(const std::string& name, size_t size) {
        // Each call overwrites `content`; a test that needs the earlier bytes must copy them
        // first. The file is written before add_path, which needs it to exist and takes its size.
        content = test::pattern_bytes(size, 5);
        test::write_file(tmp / name, content);
        return p.add_path(kRoot, tmp.u16(name), false);
    }
    // A stand-in image of pattern bytes as the project's source.
    void use_pattern_source(size_t size) {
        image = test::pattern_bytes(size, 9);
        test::write_file(tmp / "source.iso", image);
        p.source = test::plain_source(tmp / "source.iso");
    }
    Bytes read(const ProjectNode& n, int64_t offset, size_t count) {
        // The 0xCC filling shows bytes that read_node left alone. With a zeroed buffer, a missing
        // zero tail would go unnoticed.
        Bytes out(count, 0xCC);
        p.read_node(n, offset, out.data(), out.size());
        return out;
    }
    Bytes copy(const ProjectNode& n, Progress& progress) {
        {
            // The inner block closes the output before it is read back. If the copy throws,
            // out.bin stays on disk with whatever was written.
            DiskFile out = DiskFile::create(tmp.u16("out.bin"));
            p.copy_node_content(n, out, progress);
        }
        return test::read_file(tmp / "out.bin");
    }

    test::FakeClock clock;
    ImageProject p;
    Bytes content;
    Bytes image;
};

TEST_F(ContentTest, DiskFileRanges) {
    const ProjectNode& n = p.node(add_disk_file("data.bin", 10000));
    struct Case {
        int64_t offset;
        size_t count;
        std::initializer_list<Piece> pieces;
    };
    // A range past the end is not an error: at 9990 there are 10 bytes left and 90 zeros follow,
    // and at 20000 all 16 bytes are zeros.
    const Case cases[] = {
        {0, 100, {{0, 100}}},
        {9950, 50, {{9950, 50}}},
        {9990, 100, {{9990, 10}, {-1, 90}}},
        {20000, 16, {{-1, 16}}},
        {5, 0, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(read(n, c.offset, c.count), expected(content, c.pieces)) << c.offset;
}

TEST_F(ContentTest, CopyOfADiskFileMovesItInPieces) {
    // Not a multiple of the 4 MiB step that the cancel test below observes, so the last piece is a
    // short one.
    const size_t size = 9 * kMiB + 5;
    const ProjectNode& n = p.node(add_disk_file("big.bin", size));
    Counter counter;
    Progress progress{};
    progress.callback = count_reports;
    progress.user = &counter;
    EXPECT_EQ(copy(n, progress), content);
    EXPECT_EQ(progress.done, static_cast<int64_t>(size));
    EXPECT_GE(counter.calls, 1);
}

TEST_F(ContentTest, ADiskFileThatChangedInSizeIsRefused) {
    struct Case {
        const char* what;
        size_t new_size;
    };
    const Case cases[] = {{"shrunk", 100}, {"grown", 3001}, {"emptied", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImageProject fresh;
        // Every case starts with an empty project; the previous one moves into `fresh` and goes
        // away at the end of the round.
        std::swap(p, fresh);
        const ProjectNode& n = p.node(add_disk_file("file.bin", 3000));
        // Rewritten after add_path, so the size the project recorded, 3000, no longer matches. One
        // byte more is enough to be refused.
        test::write_file(tmp / "file.bin", test::pattern_bytes(c.new_size, 2));
        std::u16string message = u"File changed on disk since it was added: " + tmp.u16("file.bin");
        Error read_error = test::catch_error([&] { read(n, 0, 10); });
        EXPECT_EQ(read_error.code, -4);
        EXPECT_EQ(read_error.message, message);
        Progress progress{};
        Error copy_error = test::catch_error([&] { copy(n, progress); });
        EXPECT_EQ(copy_error.code, -4);
        EXPECT_EQ(copy_error.message, message);
        // The output had already been created when the copy was refused. Its length of 0 shows
        // that the size is checked before anything is written.
        EXPECT_EQ(fs::file_size(tmp / "out.bin"), 0u);
    }
}

// Size is the one thing compared: new content of equal length is accepted and returned as it
// stands on disk.
TEST_F(ContentTest, ADiskFileChangedButOfTheSameSizeIsReadAsItIsNow) {
    const ProjectNode& n = p.node(add_disk_file("same.bin", 4000));
    Bytes now = test::pattern_bytes(4000, 77);
    test::write_file(tmp / "same.bin", now);
    EXPECT_EQ(read(n, 0, 4000), now);
}

TEST_F(ContentTest, CancelInTheMiddleOfACopy) {
    const ProjectNode& n = p.node(add_disk_file("big.bin", 12 * kMiB));
    Counter counter;
    // Cancels at the first report, which comes after the first piece has been written.
    counter.cancel_at = 1;
    Progress progress{};
    progress.callback = count_reports;
    progress.user = &counter;
    Error e = test::catch_error([&] {
        // Declared inside the lambda so that the exception closes the file before the test reads
        // it.
        DiskFile out = DiskFile::create(tmp.u16("out.bin"));
        p.copy_node_content(n, out, progress);
    });
    EXPECT_EQ(e.code, -2);
    EXPECT_EQ(e.message, u"Operation cancelled.");
    // The piece written before the cancellation counts as done, and the file holds exactly those 4
    // MiB.
    EXPECT_EQ(progress.done, static_cast<int64_t>(4 * kMiB));
    Bytes written = test::read_file(tmp / "out.bin");
    EXPECT_EQ(written, Bytes(content.begin(), content.begin() + 4 * kMiB));
}

TEST_F(ContentTest, ExtentRanges) {
    use_pattern_source(64 * 1024);
    struct Case {
        std::vector<Extent> extents;
        int64_t offset;
        size_t count;
        std::initializer_list<Piece> pieces;
    };
    // In the second case, offset 4000 is 1952 bytes into the second extent, which is 10240 + 1952
    // = 12192 in the image. The node ends 96 bytes later, so 104 zeros follow. A negative extent
    // offset is a run of zeros, and an extent of length 0 is passed over.
    const Case cases[] = {
        // 48 bytes from the end of the first extent, 52 from the second.
        {{{0, 2048}, {10240, 2048}}, 2000, 100, {{2000, 48}, {10240, 52}}},
        {{{0, 2048}, {10240, 2048}}, 4000, 200, {{12192, 96}, {-1, 104}}},
        {{{0, 2048}, {10240, 2048}}, 0, 2048, {{0, 2048}}},
        {{{-1, 3000}, {4096, 100}}, 2990, 20, {{-1, 10}, {4096, 10}}},
        {{{0, 0}, {2048, 10}}, 0, 10, {{2048, 10}}},
        {{{6144, 500}}, 5000, 10, {{-1, 10}}},
        {{}, 0, 8, {{-1, 8}}},
    };
    for (const Case& c : cases) {
        ProjectNode n = image_item(c.extents);
        EXPECT_EQ(read(n, c.offset, c.count), expected(image, c.pieces)) << c.offset;
    }
}

TEST_F(ContentTest, CopyOfExtentsAndZeroRuns) {
    use_pattern_source(64 * 1024);
    // The sizes add up to 3000 + 100 + 0 + 5000 = 8100. Offset 0 is a real place in the image; the
    // negative offset is what marks zeros.
    ProjectNode n = image_item({{-1, 3000}, {4096, 100}, {0, 0}, {0, 5000}});
    Progress progress{};
    EXPECT_EQ(copy(n, progress), expected(image, {{-1, 3000}, {4096, 100}, {0, 5000}}));
    EXPECT_EQ(progress.done, 8100);
}

// The project has no source here. Zero runs are produced without one, while a placed extent fails
// with the same error whether it is read or copied.
TEST_F(ContentTest, ZeroRunsNeedNoSourceButExtentsDo) {
    ProjectNode zeros = image_item({{-1, 5 * kMiB}});
    Progress progress{};
    EXPECT_EQ(copy(zeros, progress), Bytes(5 * kMiB, 0));
    EXPECT_EQ(read(zeros, 100, 4), Bytes(4, 0));

    ProjectNode placed = image_item({{2048, 10}});
    Error read_error = test::catch_error([&] { read(placed, 0, 4); });
    Error copy_error = test::catch_error([&] { copy(placed, progress); });
    for (const Error& e : {read_error, copy_error}) {
        EXPECT_EQ(e.code, -4);
        EXPECT_EQ(e.message, u"The source image is not open.");
    }
}

// The extents of a file in an image made by xorriso give that file's bytes.
TEST_F(ContentTest, ExtentsOfAFileInARealImage) {
    QVX_REQUIRE_TOOL("xorriso");
    fs::create_directories(tmp / "in");
    Bytes data = test::pattern_bytes(5000, 11);
    test::write_file(tmp / "in/f.bin", data);
    test::write_file(tmp / "in/other.txt", std::string(3000, 'o'));
    test::ToolRun made = test::run_tool(
        "xorriso", {"-as", "mkisofs", "-quiet", "-o", (tmp / "t.iso").string(), (tmp / "in").string()});
    ASSERT_EQ(made.exit_code, 0) << made.output;
    test::ToolRun lba = test::run_tool(
        "xorriso", {"-indev", (tmp / "t.iso").string(), "-find", "/f.bin", "-exec", "report_lba", "--"});
    std::smatch m;
    // The line lists the extent number, then its start block. The pattern accepts extent 0 and
    // captures the block.
    ASSERT_TRUE(std::regex_search(lba.output, m, std::regex(R"(File data lba:\s*0\s*,\s*(\d+)\s*,)"))) << lba.output;
    // Blocks are 2048 bytes, so block 100 would start at byte 204800.
    int64_t start = std::stoll(m[1]) * 2048;

    p.source = test::plain_source(tmp / "t.iso");
    ProjectNode n = image_item({{start, 5000}});
    EXPECT_EQ(read(n, 0, 5000), data);
    // The file fills 5000 of the 6144 bytes in its three blocks. Reading stops at the node's size
    // and gives zeros from there, whatever the image holds next.
    EXPECT_EQ(read(n, 4990, 20), expected(data, {{4990, 10}, {-1, 10}}));
    Progress progress{};
    EXPECT_EQ(copy(n, progress), data);
}

// Covers the three places a boot image can come from. For a node or a disk file the present size
// counts, and for extents the size in the entry does.
TEST_F(ContentTest, BootImageData) {
    use_pattern_source(64 * 1024);
    int32_t disk_item = add_disk_file("boot.bin", 3000);
    // Copied so that the bytes stay available independently of the fixture's `content`.
    Bytes boot_file = content;
    test::write_file(tmp / "grown.img", test::pattern_bytes(100, 4));

    struct Case {
        const char* what;
        BootEntry entry;
        Bytes want;
    };
    BootEntry by_node;
    by_node.node_id = disk_item;
    by_node.size = 1;  // the node's own size counts
    BootEntry by_disk;
    by_disk.disk_path = tmp.u16("grown.img");
    by_disk.size = 50;  // the file has grown since
    BootEntry by_extents;
    by_extents.size = 5000;
    // The extents hold 11000 bytes but the entry says 5000: 1000 zeros come first, then 4000 bytes
    // from offset 2048, and the rest is cut off.
    by_extents.extents = {{-1, 1000}, {0, 0}, {2048, 10000}};
    BootEntry short_extents;
    short_extents.size = 3000;
    // The opposite case: 1000 bytes for an entry of 3000, so the remaining 2000 are zeros.
    short_extents.extents = {{4096, 1000}};
    const Case cases[] = {
        {"node", by_node, boot_file},
        {"disk file", by_disk, test::pattern_bytes(100, 4)},
        {"extents", by_extents, expected(image, {{-1, 1000}, {2048, 4000}})},
        {"short extents", short_extents, expected(image, {{4096, 1000}, {-1, 2000}})},
    };
    for (const Case& c : cases) {
        // Starts with 7 foreign bytes, so the comparison fails if the call appends to the vector
        // instead of replacing its content.
        Bytes out(7, 0xEE);
        p.boot_image_data(c.entry, out);
        EXPECT_EQ(out, c.want) << c.what;
        // Written in pieces, the boot image is the same bytes.
        {
            Progress progress{};
            // Closed at the end of this block, before boot.out is read back.
            DiskFile file = DiskFile::create(tmp.u16("boot.out"));
            p.copy_boot_image(c.entry, file, progress);
            EXPECT_EQ(progress.done, static_cast<int64_t>(c.want.size())) << c.what;
        }
        EXPECT_EQ(test::read_file(tmp / "boot.out"), c.want) << c.what;
    }

    // The entry refers to its node by id, so it can outlive the node. The lookup then fails with
    // -6 and does not fall back on the size in the entry.
    p.delete_node(disk_item);
    Bytes out;
    Error e = test::catch_error([&] { p.boot_image_data(by_node, out); });
    EXPECT_EQ(e.code, -6);
    EXPECT_EQ(e.message, u"Item not found in the image.");
}

}  // namespace
}  // namespace qvx
