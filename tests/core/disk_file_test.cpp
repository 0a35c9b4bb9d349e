/*
 * Runs DiskFile against real files in a temporary folder and checks what ends up on disk as well
 * as what the calls return. Reads name their own offset, while writes and copies go to a position
 * that the open file keeps and moves on. The creation tests cover what may be opened, truncated or
 * refused, and a refusal must leave existing data as it was. Failures arrive as Error exceptions,
 * which failure_code turns into a number and a message to compare. A last test covers the
 * alignment and the empty case of IoBuffer.
 */
#include "engine/core/disk_file.h"
#include "engine/core/error.h"
#include "engine/core/io_buffer.h"

#include "tests/support/print_u16.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace qvx {
namespace {

class DiskFileTest : public test::TempDirTest {};

// Returns 0 when the action throws nothing, so a test can also expect success through it; message
// is then left as it was. Only Error is caught: another exception goes on to the test framework
// and fails the test.
int32_t failure_code(const std::function<void()>& action, std::u16string* message = nullptr) {
    try {
        action();
    } catch (const Error& e) {
        if (message) *message = e.message;
        return e.code;
    }
    return 0;
}

TEST_F(DiskFileTest, ReadPastTheEndReturnsShortCountAndZeros) {
    std::vector<uint8_t> content = test::pattern_bytes(10000);
    test::write_file(tmp / "f", content);
    DiskFile f = DiskFile::open_read(tmp.u16("f"));
    EXPECT_EQ(f.size(), 10000);
    // Filled with 0xEE so that the zeros checked below must come from read_at. Of the 4,096 bytes
    // asked for at 9,000 only 1,000 exist; the other 3,096 must be cleared, not left alone.
    std::vector<uint8_t> buffer(4096, 0xEE);
    EXPECT_EQ(f.read_at(9000, buffer.data(), buffer.size()), 1000u);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 1000, content.begin() + 9000));
    EXPECT_TRUE(std::all_of(buffer.begin() + 1000, buffer.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(f.read_at(20000, buffer.data(), 16), 0u);
}

// In the kernel from a page boundary, through memory from elsewhere; either
// way appended at the output's position and short only at the input's end.
TEST_F(DiskFileTest, CopyFromAppendsAtThePosition) {
    const std::vector<uint8_t> content = test::pattern_bytes(3 * 131072 + 5000, 7);
    test::write_file(tmp / "in", content);
    DiskFile in = DiskFile::open_read(tmp.u16("in"));
    struct CopyCase {
        int64_t offset;
        size_t count;
        size_t copied;
    };
    // The input is 398,216 bytes long. Asking for that many from offset 2,048 can give only
    // 396,168; starting at the very end gives 0, without an error.
    for (const CopyCase& c : {CopyCase{0, content.size(), content.size()}, CopyCase{4096, 300000, 300000},
                              CopyCase{2048, 300000, 300000}, CopyCase{2048, content.size(), content.size() - 2048},
                              CopyCase{8192, 10, 10}, CopyCase{static_cast<int64_t>(content.size()), 10, 0},
                              CopyCase{1, 0, 0}}) {
        SCOPED_TRACE(c.offset);
        // The same name is used in each round, so this also empties the output of the round
        // before.
        DiskFile out = DiskFile::create(tmp.u16("out"));
        // "head" puts the position at 4, which would show a copy that started at 0. "tail" shows
        // that the position moved on by the number copied; when that is 0 the file must read
        // "headtail".
        out.write("head", 4);
        EXPECT_EQ(out.copy_from(in, c.offset, c.count), c.copied);
        out.write("tail", 4);
        out.close();
        std::vector<uint8_t> expected = {'h', 'e', 'a', 'd'};
        expected.insert(expected.end(), content.begin() + c.offset, content.begin() + c.offset + c.copied);
        expected.insert(expected.end(), {'t', 'a', 'i', 'l'});
        EXPECT_EQ(test::read_file(tmp / "out"), expected);
    }
}

TEST_F(DiskFileTest, CreateTruncatesWritesZerosAndResizes) {
    test::write_file(tmp / "f", std::string(5000, 'x'));
    {
        DiskFile f = DiskFile::create(tmp.u16("f"));
        EXPECT_EQ(f.size(), 0);
        f.write("abc", 3);
        f.write_zeros(70000);
        // A count of zero or below writes nothing, so the size stays at 3 + 70,000.
        f.write_zeros(0);
        f.write_zeros(-5);
        EXPECT_EQ(f.size(), 70003);
        // Shrinking also has to bring the position back from 70,003 to the new end: "Z" is
        // expected at byte 10, making 11 bytes in all.
        f.set_size(10);
        f.write("Z", 1);
        f.flush();
    }
    std::vector<uint8_t> got = test::read_file(tmp / "f");
    ASSERT_EQ(got.size(), 11u);
    EXPECT_EQ(std::string(got.begin(), got.begin() + 3), "abc");
    EXPECT_EQ(got[10], 'Z');
    EXPECT_EQ(got[5], 0);
}

TEST_F(DiskFileTest, CreateRefusesLinksAndNonRegularNames) {
    test::write_file(tmp / "target", std::string("keep me"));
    std::filesystem::create_symlink(tmp / "target", tmp / "link");
    ASSERT_EQ(mkfifo((tmp / "fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(tmp / "folder");

    // For a link any failure code will do, but its target must keep its 7 bytes, so the refusal
    // has to come before any truncation.
    EXPECT_NE(failure_code([&] { DiskFile::create(tmp.u16("link")); }), 0);
    EXPECT_EQ(test::read_file(tmp / "target").size(), 7u) << "the link's target was truncated";
    std::u16string message;
    // The FIFO has no reader, and an ordinary blocking open for writing would wait for one; create
    // must come back with an error instead.
    EXPECT_EQ(failure_code([&] { DiskFile::create(tmp.u16("fifo")); }, &message), -3);
    EXPECT_TRUE(message.starts_with(u"Cannot create file: ")) << message;
    EXPECT_EQ(failure_code([&] { DiskFile::create(tmp.u16("folder")); }), -3);
}

TEST_F(DiskFileTest, SecondWriterIsRefusedAndTheFirstKeepsItsData) {
    DiskFile first = DiskFile::create(tmp.u16("f"));
    first.write("data", 4);
    // The first writer is still open. Its 4 bytes must survive the refused attempt, so create may
    // not truncate until it knows that it is the only writer.
    EXPECT_EQ(failure_code([&] { DiskFile::create(tmp.u16("f")); }), -7);
    EXPECT_EQ(first.size(), 4);
    // Readers are never refused.
    DiskFile reader = DiskFile::open_read(tmp.u16("f"));
    char got[4];
    EXPECT_EQ(reader.read_at(0, got, 4), 4u);
    first.close();
    EXPECT_EQ(failure_code([&] { DiskFile::create(tmp.u16("f")); }), 0);
}

TEST_F(DiskFileTest, CreateNewRefusesAnExistingName) {
    test::write_file(tmp / "f", std::string("x"));
    // Unlike create, which empties an existing file, create_new fails when the name is taken.
    EXPECT_EQ(failure_code([&] { DiskFile::create_new(tmp.u16("f")); }), -9);
    EXPECT_EQ(failure_code([&] { DiskFile::create_new(tmp.u16("g")); }), 0);
}

TEST_F(DiskFileTest, MessagesCarryPrefixPathAndSystemText) {
    struct Case {
        bool vietnamese;
        std::u16string prefix;
    } cases[] = {{false, u"Cannot open file: "}, {true, u"Không mở được tệp: "}};
    // The message is prefix and path, a line break, then the system's text and its error number in
    // hexadecimal; 2 is ENOENT, no such file. The code stays -6 in both languages.
    for (const Case& c : cases) {
        set_vietnamese(c.vietnamese);
        std::u16string message;
        EXPECT_EQ(failure_code([&] { DiskFile::open_read(tmp.u16("none")); }, &message), -6);
        set_vietnamese(false);
        EXPECT_TRUE(message.starts_with(c.prefix + tmp.u16("none") + u"\r\n")) << message;
        EXPECT_TRUE(message.ends_with(u" (0x00000002)")) << message;
    }
}

TEST_F(DiskFileTest, MoveLeavesTheSourceClosed) {
    DiskFile a = DiskFile::create(tmp.u16("f"));
    DiskFile b = std::move(a);
    EXPECT_FALSE(a.is_open());
    EXPECT_TRUE(b.is_open());
    EXPECT_EQ(b.path(), tmp.u16("f"));
    DiskFile& self = b;
    // Moves b onto itself through a reference. A move assignment that closed its own file before
    // taking over the other's would leave b closed here.
    b = std::move(self);
    EXPECT_TRUE(b.is_open());
    DiskFile c;
    EXPECT_FALSE(c.is_open());
    // A second handle opened by name must give the same identity, so it belongs to the file and
    // not to the handle.
    EXPECT_EQ(b.identity(), *std::optional<FileIdentity>(DiskFile::open_read(tmp.u16("f")).identity()));
}

TEST(IoBufferTest, PageAlignedAndWritable) {
    IoBuffer buffer(1 << 20);
    ASSERT_NE(buffer.data(), nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.data()) % 4096, 0u);
    // The last byte is written to show that the whole 1 MiB can be used, not just its first page.
    // A size of 0 gives a null pointer, so data() must not be dereferenced then.
    buffer.data()[buffer.size() - 1] = 7;
    IoBuffer empty(0);
    EXPECT_EQ(empty.data(), nullptr);
}

}  // namespace
}  // namespace qvx
