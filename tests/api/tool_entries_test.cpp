// The checksum entry: its text out, its progress and its cancellation.
#include "engine/api/qvx.h"
#include "engine/core/checksum_report.h"
#include "engine/core/progress.h"

#include "tests/api/entry_support.h"
#include "tests/support/print_u16.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace qvx {
namespace {

using test::last_error;

class HashTest : public test::TempDirTest {
protected:
    void SetUp() override { test::write_file(tmp / "digits.txt", std::string("123456789")); }
    std::u16string path() const { return tmp.u16("digits.txt"); }
};

TEST_F(HashTest, TheReportArrivesWholeOrCutWithItsFullLength) {
    Progress progress{};
    const std::u16string report = checksum_report(path(), progress);
    ASSERT_NE(report.find(u"CRC32:   cbf43926\r\n"), std::u16string::npos) << report;
    const int32_t length = static_cast<int32_t>(report.size());

    for (int32_t capacity : {-1, 0, 1, 10, length, length + 1}) {
        SCOPED_TRACE(testing::Message() << "capacity " << capacity);
        std::u16string buffer(static_cast<size_t>(length) + 2, u'#');
        test::CallbackLog log;
        EXPECT_EQ(qvx_hash(path().c_str(), buffer.data(), capacity, test::log_callback, &log), length);
        EXPECT_EQ(last_error(), u"");
        EXPECT_GT(log.calls, 0);  // the status line at least
        std::u16string expected(buffer.size(), u'#');
        if (capacity > 0) {
            size_t kept = std::min(report.size(), static_cast<size_t>(capacity - 1));
            expected.replace(0, kept + 1, report.substr(0, kept) + u'\0');
        }
        EXPECT_EQ(buffer, expected);
    }
    EXPECT_EQ(qvx_hash(path().c_str(), nullptr, 0, nullptr, nullptr), length);
}

TEST_F(HashTest, ACallbackThatCancelsEndsItWithMinusTwo) {
    char16_t buffer[8] = {u'#'};
    for (bool vietnamese : {false, true}) {
        test::Language language(vietnamese);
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
    EXPECT_EQ(last_error().substr(0, 18), u"Cannot open file: ");
}

}  // namespace
}  // namespace qvx
