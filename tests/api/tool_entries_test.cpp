// The information report, checksum and conversion entries: text out,
// progress, cancellation, and their arguments checked before any work.
#include "engine/api/qvx.h"
#include "engine/core/checksum_report.h"
#include "engine/core/image_tools.h"
#include "engine/core/progress.h"

#include "tests/api/entry_support.h"
#include "tests/support/iso_maker.h"
#include "tests/support/peer_tools.h"
#include "tests/support/print_u16.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qvx {
namespace {

using test::last_error;

// Checks the entries that describe, hash and convert a file through their return value, error text
// and the caller's buffer. The report tests first build the text with the engine's own function,
// then call the entry at capacities around its length and compare the whole buffer, so a unit too
// many or too few shows. A '#' placed in a buffer beforehand tells what was left alone. The
// conversion tests look at the files on disk instead, the source included.
class HashTest : public test::TempDirTest {
protected:
    // The digits 1 to 9 are the usual check input for CRCs, and their CRC-32 is cbf43926, so the
    // report can be held against a known value and not just against itself.
    void SetUp() override { test::write_file(tmp / "digits.txt", std::string("123456789")); }
    std::u16string path() const { return tmp.u16("digits.txt"); }
};

TEST_F(HashTest, TheReportArrivesWholeOrCutWithItsFullLength) {
    Progress progress{};
    const std::u16string report = checksum_report(path(), progress);
    ASSERT_NE(report.find(u"CRC32:   cbf43926\r\n"), std::u16string::npos) << report;
    const int32_t length = static_cast<int32_t>(report.size());

    // With a report of L units these give no room (-1 and 0), room for the NUL alone (1), a cut
    // text (10 keeps 9 units), a text short by its last unit (L) and the first size that holds it
    // whole (L + 1).
    for (int32_t capacity : {-1, 0, 1, 10, length, length + 1}) {
        SCOPED_TRACE(testing::Message() << "capacity " << capacity);
        // Two units longer than the report, so even at capacity L + 1 one '#' must survive behind
        // the NUL, and a write past the capacity is seen.
        std::u16string buffer(static_cast<size_t>(length) + 2, u'#');
        test::CallbackLog log;
        // The result is the full length whatever the capacity, which is how a caller learns that
        // its text was cut.
        EXPECT_EQ(qvx_hash(path().c_str(), buffer.data(), capacity, test::log_callback, &log), length);
        EXPECT_EQ(last_error(), u"");
        EXPECT_GT(log.calls, 0);  // the status line at least
        std::u16string expected(buffer.size(), u'#');
        if (capacity > 0) {
            // One unit of the capacity goes to the NUL: capacity 10 keeps 9 units and ends them at
            // index 9. Text and NUL replace as many units as they hold, so the size of expected
            // stays the same.
            size_t kept = std::min(report.size(), static_cast<size_t>(capacity - 1));
            expected.replace(0, kept + 1, report.substr(0, kept) + u'\0');
        }
        EXPECT_EQ(buffer, expected);
    }
    // A null buffer with no capacity only asks for the length, and the callback may be null too.
    EXPECT_EQ(qvx_hash(path().c_str(), nullptr, 0, nullptr, nullptr), length);
}

TEST_F(HashTest, ACallbackThatCancelsEndsItWithMinusTwo) {
    // Only the first unit is '#', the others are zero. One is enough, since even an empty text
    // would put its NUL there.
    char16_t buffer[8] = {u'#'};
    for (bool vietnamese : {false, true}) {
        test::Language language(vietnamese);
        // Set up this way the callback cancels on its first call; the count of 1 below shows that
        // it is not called again afterwards.
        test::CallbackLog log{0, 1};
        EXPECT_EQ(qvx_hash(path().c_str(), buffer, 8, test::log_callback, &log), -2);
        EXPECT_EQ(log.calls, 1);
        EXPECT_EQ(last_error(), vietnamese ? u"Đã huỷ thao tác." : u"Operation cancelled.");
        EXPECT_EQ(buffer[0], u'#');
    }
}

TEST_F(HashTest, AMissingFileFailsWithItsPath) {
    char16_t buffer[8];
    EXPECT_LT(qvx_hash(tmp.u16("missing.bin").c_str(), buffer, 8, nullptr, nullptr), 0);
    // The prefix is 18 units long with its closing space. What follows is left out because it
    // depends on the temporary folder.
    EXPECT_EQ(last_error().substr(0, 18), u"Cannot open file: ");
}

TEST_F(HashTest, AFifoIsRefusedWithMinusThree) {
    const std::string fifo = (tmp / "pipe").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A writer that never writes: the open does not block, the read would.
    const int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    char16_t buffer[8] = {u'#'};
    EXPECT_EQ(qvx_hash(tmp.u16("pipe").c_str(), buffer, 8, nullptr, nullptr), -3);
    EXPECT_EQ(last_error(), u"Cannot open file: " + tmp.u16("pipe") + u"\r\nThe name exists and is not a regular file.");
    EXPECT_EQ(buffer[0], u'#');
    ::close(writer);
}

class DescribeEntryTest : public test::TempDirTest {};

TEST_F(DescribeEntryTest, TheReportArrivesWholeOrCutWithItsFullLength) {
    QVX_REQUIRE_TOOL("xorriso");
    QVX_REQUIRE_TOOL("genisoimage");
    QVX_REQUIRE_TOOL("mkudffs");
    test::write_file(tmp / "in.iso", test::sample_images().iso);
    const std::u16string path = tmp.u16("in.iso");
    for (bool vietnamese : {false, true}) {
        test::Language language(vietnamese);
        const std::u16string report = describe_image(path);
        // Both openings are four units long, so one comparison serves both languages and proves
        // that the switch took hold.
        ASSERT_EQ(report.substr(0, 4), vietnamese ? u"Tệp:" : u"File");
        // Taken anew for each language, because the wording and so the length differ.
        const int32_t length = static_cast<int32_t>(report.size());
        for (int32_t capacity : {-1, 0, 1, 10, length, length + 1}) {
            SCOPED_TRACE(testing::Message() << "capacity " << capacity << (vietnamese ? " vi" : " en"));
            std::u16string buffer(static_cast<size_t>(length) + 2, u'#');
            EXPECT_EQ(qvx_describe(path.c_str(), buffer.data(), capacity), length);
            EXPECT_EQ(last_error(), u"");
            std::u16string expected(buffer.size(), u'#');
            if (capacity > 0) {
                size_t kept = std::min(report.size(), static_cast<size_t>(capacity - 1));
                expected.replace(0, kept + 1, report.substr(0, kept) + u'\0');
            }
            EXPECT_EQ(buffer, expected);
        }
        // A null buffer counts as no room even when the capacity claims 100 units: the length
        // still comes back.
        EXPECT_EQ(qvx_describe(path.c_str(), nullptr, 100), length);
    }
}

TEST_F(DescribeEntryTest, NullPathAndBadImagesFailWithTheirCodes) {
    char16_t buffer[8] = {u'#'};
    EXPECT_EQ(qvx_describe(nullptr, buffer, 8), -3);
    EXPECT_EQ(last_error(), u"Invalid argument.");
    EXPECT_EQ(buffer[0], u'#');

    test::write_file(tmp / "blank.iso", std::vector<uint8_t>(64 * 2048, 0));
    EXPECT_EQ(qvx_describe(tmp.u16("blank.iso").c_str(), buffer, 8), -5);
    EXPECT_EQ(last_error(), u"No ISO 9660 / UDF file system was found in this image.");
    EXPECT_EQ(qvx_describe(tmp.u16("missing.iso").c_str(), buffer, 8), -6);
    // The same buffer went through the three failures, so a '#' still here shows that none of them
    // wrote to it.
    EXPECT_EQ(buffer[0], u'#');
}

class ConvertEntryTest : public test::TempDirTest {};

TEST_F(ConvertEntryTest, NullArgumentsFailBeforeAnyWork) {
    const std::u16string out = tmp.u16("out.iso");
    EXPECT_EQ(qvx_convert(nullptr, out.c_str(), 0, nullptr, nullptr), -3);
    EXPECT_EQ(last_error(), u"Invalid argument.");
    EXPECT_EQ(qvx_convert(out.c_str(), nullptr, 0, nullptr, nullptr), -3);
    // The path was the destination of the first call and the source of the second, so its absence
    // covers both refusals.
    EXPECT_FALSE(std::filesystem::exists(tmp / "out.iso"));
}

TEST_F(ConvertEntryTest, ConvertsToBinCueAndRefusesToOverwriteItsSource) {
    QVX_REQUIRE_TOOL("xorriso");
    QVX_REQUIRE_TOOL("genisoimage");
    QVX_REQUIRE_TOOL("mkudffs");
    test::write_file(tmp / "in.iso", test::sample_images().iso);
    const std::u16string in = tmp.u16("in.iso");
    // Given without an extension: for format 1 the entry adds .bin and .cue to this name itself.
    const std::u16string out = tmp.u16("disc");
    test::CallbackLog log;
    EXPECT_EQ(qvx_convert(in.c_str(), out.c_str(), 1, test::log_callback, &log), 0) << last_error();
    // The bin equals the source byte for byte, so its sectors keep their size and are not widened
    // to raw frames.
    EXPECT_EQ(test::read_file(tmp / "disc.bin"), test::sample_images().iso);
    EXPECT_TRUE(std::filesystem::exists(tmp / "disc.cue"));
    EXPECT_GT(log.calls, 0);

    EXPECT_EQ(qvx_convert(in.c_str(), in.c_str(), 0, nullptr, nullptr), -3);
    EXPECT_EQ(last_error(), u"Source and destination are the same file.");
    // The refusal has to come before the destination is opened for writing, which would have
    // emptied the source.
    EXPECT_EQ(test::read_file(tmp / "in.iso"), test::sample_images().iso);
}

}  // namespace
}  // namespace qvx
