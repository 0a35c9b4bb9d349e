// Sizes, speeds, durations and dates on every edge that matters, dates
// under fixed time zones.
#include "app/ui/fmt.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

namespace Quorvantilexis::Ui {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kKB = 1024;
constexpr int64_t kTB = kKB * kKB * kKB * kKB;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct SizeCase {
    int64_t bytes;
    const char* text;
};

TEST(FmtSize, Table) {
    const SizeCase cases[] = {
        {kMin, "?"},
        {-1, "?"},
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.00 KB"},
        {1152, "1.13 KB"},  // exactly 1.125: a half goes away from zero
        {1536, "1.50 KB"},
        {10239, "10.00 KB"},  // pattern chosen on 9.999, before the digits are cut
        {10240, "10.0 KB"},
        {10496, "10.3 KB"},  // exactly 10.25
        {102359, "100.0 KB"},
        {102400, "100 KB"},
        {102912, "101 KB"},   // exactly 100.5
        {1048575, "1024 KB"},  // not 1.00 MB
        {1048576, "1.00 MB"},
        {kKB * kKB * kKB * 3 / 2, "1.50 GB"},
        {kTB, "1.00 TB"},
        {2048 * kTB, "2048 TB"},  // nothing above TB
        {kMax, "8388608 TB"},
    };
    for (const SizeCase& c : cases) EXPECT_EQ(Fmt::Size(c.bytes), QString::fromUtf8(c.text)) << c.bytes;
}

struct SpeedCase {
    double rate;
    const char* text;
};

TEST(FmtSpeed, Table) {
    const SpeedCase cases[] = {
        {kNaN, "0 B/s"},
        {0.9, "0 B/s"},
        {-0.5, "0 B/s"},  // cut toward zero first, so not negative
        {-1, "?/s"},
        {1536.9, "1.50 KB/s"},
        {9223372036854775808.0, "8388608 TB/s"},  // 2^63: the largest count
        {1e300, "8388608 TB/s"},
        {kInf, "8388608 TB/s"},
        {-1e300, "?/s"},
        {-kInf, "?/s"},
    };
    for (const SpeedCase& c : cases) EXPECT_EQ(Fmt::Speed(c.rate), QString::fromUtf8(c.text)) << c.rate;
}

struct DurationCase {
    double seconds;
    const char* text;
};

TEST(FmtDuration, Table) {
    const DurationCase cases[] = {
        {0, "0:00"},
        {7, "0:07"},
        {59.9, "0:59"},  // cut, never carried up
        {59 * 60 + 59.9, "59:59"},
        {3600, "1:00:00"},
        {3600 + 61, "1:01:01"},
        {25 * 3600, "25:00:00"},  // a day or more shows its total hours
        {100 * 3600 + 59 * 60 + 59, "100:59:59"},
        {-0.5, "0:00"},
        {-3600, "0:00"},
        {-kInf, "0:00"},
        {kNaN, "?"},
        {kInf, "?"},
        {1e12, "?"},  // more 100 ns units than 64 bits hold
    };
    for (const DurationCase& c : cases)
        EXPECT_EQ(Fmt::Duration(std::chrono::duration<double>(c.seconds)), QString::fromUtf8(c.text)) << c.seconds;
}

TEST(FmtDuration, TakesAnyChronoDuration) {
    EXPECT_EQ(Fmt::Duration(std::chrono::milliseconds(61500)), QStringLiteral("1:01"));
    EXPECT_EQ(Fmt::Duration(std::chrono::hours(2)), QStringLiteral("2:00:00"));
}

// Holds TZ at a POSIX zone (no history, no daylight saving) for a test.
class FixedZone {
public:
    explicit FixedZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) saved_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~FixedZone() {
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    FixedZone(const FixedZone&) = delete;
    FixedZone& operator=(const FixedZone&) = delete;

private:
    std::optional<std::string> saved_;
};

// FILETIME values (100 ns since 1601-01-01 UTC).
constexpr int64_t kUnixEpoch = 116444736000000000;
constexpr int64_t k2001 = 126256467060000000;         // 2001-02-03 04:05:06 UTC
constexpr int64_t kLastOf9999 = 2650467743999999999;  // 9999-12-31 23:59:59.9999999 UTC
constexpr int64_t kTicksPerHour = 36000000000;

struct DateCase {
    const char* zone;
    int64_t fileTime;
    const char* text;
};

TEST(FmtDate, TableUnderFixedZones) {
    const DateCase cases[] = {
        {"UTC0", 0, ""},
        {"UTC0", -1, ""},
        {"UTC0", kMin, ""},
        {"UTC0", kMax, ""},
        {"UTC0", k2001, "2001-02-03 04:05"},
        {"ICT-7", k2001, "2001-02-03 11:05"},
        {"EST5", k2001, "2001-02-02 23:05"},
        // One tick before 1970 is still 23:59 of the day before.
        {"UTC0", kUnixEpoch - 1, "1969-12-31 23:59"},
        {"UTC0", 1, "1601-01-01 00:00"},
        {"ICT-7", 1, "1601-01-01 07:00"},
        {"EST5", 1, ""},  // local time before 1601
        {"EST5", 5 * kTicksPerHour, "1601-01-01 00:00"},
        {"UTC0", kLastOf9999, "9999-12-31 23:59"},
        {"EST5", kLastOf9999, "9999-12-31 18:59"},
        {"ICT-7", kLastOf9999, ""},  // local time past 9999
        {"UTC0", kLastOf9999 + 1, ""},
    };
    for (const DateCase& c : cases) {
        FixedZone zone(c.zone);
        EXPECT_EQ(Fmt::Date(c.fileTime), QString::fromUtf8(c.text)) << c.zone << " " << c.fileTime;
    }
}

}  // namespace
}  // namespace Quorvantilexis::Ui
