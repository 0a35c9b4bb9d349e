// The result check, the progress frame and the log callback, through the
// real libqvx.so.
#include "app/core/iso_core.h"
#include "app/ui/language.h"

#include "tests/support/app/modal_script.h"
#include "tests/support/app/qt_path.h"
#include "tests/support/temp_dir.h"

#include "qvx.h"

#include <QCryptographicHash>
#include <QThread>

#include <gtest/gtest.h>

#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace Quorvantilexis::Core {
namespace {

using qvx::test::TempDir;
using qvx::test::ToQ;

// Leaves a known text as the thread's last engine error.
void FailOnce() { qvx_project_info(nullptr, nullptr); }

// The interface and the engine each have a language switch; both are set so that the expected
// texts do not depend on which tests ran before.
class EnglishTest : public ::testing::Test {
protected:
    void SetUp() override {
        L::SetVietnamese(false);
        qvx_set_vietnamese(0);
    }
};

using CheckTest = EnglishTest;

// Zero and the largest value are the edges of success. Both widths are tried because the engine
// answers in 32 and in 64 bits.
TEST_F(CheckTest, NonNegativeResultsComeBackUnchanged) {
    for (int32_t value : {0, 5, std::numeric_limits<int32_t>::max()}) EXPECT_EQ(IsoCore::Check(value), value);
    for (int64_t value : {int64_t{0}, int64_t{5}, std::numeric_limits<int64_t>::max()})
        EXPECT_EQ(IsoCore::Check(value), value);
}

// One failure is raised before each code, so the same text is expected for all ten: the message
// comes from the thread's last error and not from the number. Only -2 counts as a cancel.
TEST_F(CheckTest, EveryCodeThrowsWithTheThreadsLastError) {
    for (int32_t code = -1; code >= -10; --code) {
        FailOnce();
        try {
            IsoCore::Check(code);
            // Reached only when Check returns, which would let a failed call pass as a result.
            ADD_FAILURE() << code << " did not throw";
        } catch (const CoreException& e) {
            EXPECT_EQ(e.Code(), code);
            EXPECT_EQ(e.Message(), QStringLiteral("Invalid argument."));
            EXPECT_STREQ(e.what(), "Invalid argument.");
            EXPECT_EQ(e.Cancelled(), code == -2) << code;
        }
    }
}

// A 64-bit result and the 32-bit code that the exception must carry.
struct WideCase {
    int64_t result;
    int32_t code;
};

// A value that fits in 32 bits keeps its number, down to the smallest one. Anything below becomes
// -1: the last row is -4294967294, whose low half alone is 2 and would pass for success.
TEST_F(CheckTest, WideResultsKeepTheirCodeAndNeverBecomeSuccess) {
    const WideCase cases[] = {
        {-1, -1},
        {-2, -2},
        {-10, -10},
        {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min()},
        // Not a code the engine widens: its low 32 bits would read as 0 or
        // as a positive number.
        {std::numeric_limits<int64_t>::min(), -1},
        {-(int64_t{1} << 32) + 2, -1},
    };
    for (const WideCase& c : cases) {
        try {
            IsoCore::Check(c.result);
            ADD_FAILURE() << c.result << " did not throw";
        } catch (const CoreException& e) {
            EXPECT_EQ(e.Code(), c.code) << c.result;
        }
    }
}

// Only the interface's switch is changed here, and the text must follow it. The UTF-8 form from
// what() has to agree with the QString, accents included.
TEST_F(CheckTest, TheMessageIsTheEnginesInTheUsersLanguage) {
    L::SetVietnamese(true);
    FailOnce();
    try {
        IsoCore::Check(-3);
        FAIL();
    } catch (const CoreException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Tham số không hợp lệ."));
        EXPECT_EQ(QString::fromUtf8(e.what()), e.Message());
    }
    L::SetVietnamese(false);
}

TEST(WithProgress, NoSinkPassesNullAndTheCallbackAnswersGoOn) {
    // Starts as a non-null value, so finding null afterwards proves that the call received null
    // and did not merely leave the variable alone.
    void* seen = reinterpret_cast<void*>(1);
    EXPECT_EQ(IsoCore::WithProgress(nullptr,
                                    [&](void* user) {
                                        seen = user;
                                        return 7;
                                    }),
              7);
    EXPECT_EQ(seen, nullptr);
    // Without a sink there is nobody to report to or to cancel, and 0 tells the engine to carry
    // on.
    EXPECT_EQ(IsoCore::OnProgress(nullptr, 1, 2, u"text"), 0);
}

TEST(WithProgress, ANegativeResultThrows) {
    auto sink = std::make_shared<ProgressSink>();
    // The callback's result goes through the same check as a direct engine call. The sink has no
    // Report function, which is allowed.
    EXPECT_THROW(IsoCore::WithProgress(sink, [](void*) { return -4; }), CoreException);
}

// A file to hash: big enough for several progress reports.
class HashJob : public EnglishTest {
protected:
    void SetUp() override {
        // The base setup is called by hand because this override replaces it; without it the
        // status text could arrive in the other language.
        EnglishTest::SetUp();
        // 9437184 bytes, so the work is reported in more than one step.
        bytes = qvx::test::pattern_bytes(9u << 20);
        qvx::test::write_file(tmp / "data.bin", bytes);
        path = ToQ(tmp / "data.bin");
    }
    // A second opinion on the digest from Qt, computed over the bytes in memory and not read back
    // from the file.
    QString Sha256() const {
        return QString::fromLatin1(
            QCryptographicHash::hash(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())),
                                     QCryptographicHash::Sha256)
                .toHex());
    }
    TempDir tmp;
    std::vector<uint8_t> bytes;
    QString path;
};

TEST_F(HashJob, TheSinkSeesStatusAndBytesAndTheReportComesBack) {
    auto sink = std::make_shared<ProgressSink>();
    std::vector<std::optional<QString>> texts;
    // Negative starting values cannot be mistaken for a report of zero bytes.
    int64_t lastDone = -1, lastTotal = -1;
    sink->Report = [&](int64_t done, int64_t total, const std::optional<QString>& text) {
        lastDone = done;
        lastTotal = total;
        texts.push_back(text);
    };
    const QString report = IsoCore::Hash(path, sink);
    EXPECT_TRUE(report.contains(Sha256(), Qt::CaseInsensitive)) << report.toStdString();
    EXPECT_EQ(lastDone, static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(lastTotal, static_cast<int64_t>(bytes.size()));
    // The three checks build on each other: the list must have entries before front is read, and
    // the first entry must hold a text before it is dereferenced.
    ASSERT_FALSE(texts.empty());
    ASSERT_TRUE(texts.front().has_value()) << "the status text arrives as a text";
    EXPECT_EQ(*texts.front(), QStringLiteral("Computing checksums of data.bin..."));
    EXPECT_FALSE(texts.back().has_value()) << "a byte count without a text stays without one";
}

TEST_F(HashJob, ACancellingSinkEndsTheJobAsCancelled) {
    auto sink = std::make_shared<ProgressSink>();
    // Set before the job starts, and no Report is given: the flag alone must be enough to end the
    // job.
    sink->Cancel = true;
    try {
        IsoCore::Hash(path, sink);
        FAIL() << "not cancelled";
    } catch (const CoreException& e) {
        EXPECT_TRUE(e.Cancelled());
        EXPECT_EQ(e.Message(), QStringLiteral("Operation cancelled."));
    }
}

TEST_F(HashJob, CancelSetDuringTheJobStopsIt) {
    auto sink = std::make_shared<ProgressSink>();
    int calls = 0;
    sink->Report = [&](int64_t, int64_t, const std::optional<QString>&) {
        // The flag is set from inside the second report, and exactly two calls are expected. The
        // flag must therefore be read after the report has run, so that this same callback already
        // answers 1.
        if (++calls == 2) sink->Cancel = true;
    };
    try {
        IsoCore::Hash(path, sink);
        FAIL() << "not cancelled";
    } catch (const CoreException& e) {
        EXPECT_TRUE(e.Cancelled());
    }
    EXPECT_EQ(calls, 2) << "the engine stops at the first answer of 1";
}

// The engine calls back through a C interface, which an exception must not cross. The throw is
// swallowed, the answer stays "go on", and the digest still comes out right.
TEST_F(HashJob, AThrowingReportNeitherStopsNorCrashesTheEngine) {
    auto sink = std::make_shared<ProgressSink>();
    int calls = 0;
    sink->Report = [&](int64_t, int64_t, const std::optional<QString>&) {
        ++calls;
        throw std::runtime_error("report failed");
    };
    EXPECT_TRUE(IsoCore::Hash(path, sink).contains(Sha256(), Qt::CaseInsensitive));
    EXPECT_GT(calls, 1);
}

TEST_F(HashJob, AThrowingReportStillLetsCancelThrough) {
    auto sink = std::make_shared<ProgressSink>();
    sink->Cancel = true;
    // Throws an int, which a handler for std::exception would miss. The cancel must still be
    // answered although the report did not finish.
    sink->Report = [](int64_t, int64_t, const std::optional<QString>&) { throw 42; };
    try {
        IsoCore::Hash(path, sink);
        FAIL() << "not cancelled";
    } catch (const CoreException& e) {
        EXPECT_TRUE(e.Cancelled());
    }
}

TEST_F(HashJob, TheFrameKeepsTheSinkAliveWhenItsOwnerLetsGo) {
    auto owner = std::make_shared<ProgressSink>();
    // A weak pointer watches the sink without holding it, so it can tell when the last owner is
    // gone.
    std::weak_ptr<ProgressSink> watch = owner;
    int calls = 0;
    // The owner drops the sink in the middle of the job; the engine's later
    // calls must still reach a live sink (AddressSanitizer would see it).
    owner->Report = [&](int64_t, int64_t, const std::optional<QString>&) {
        // Drops the test's only reference while the sink's own function is running. Without
        // another owner in the call, both the sink and this function would be destroyed under it.
        if (++calls == 1) owner.reset();
    };
    IsoCore::Hash(path, owner);
    EXPECT_GT(calls, 1);
    EXPECT_TRUE(watch.expired()) << "the frame lets go when the call ends";
}

// Registers the facade's log callback for one test and takes it away after.
class LogTest : public HashJob {
protected:
    void SetUp() override {
        HashJob::SetUp();
        qvx_set_log_callback(&IsoCore::OnLog, nullptr);
    }
    // The callback is set for the whole library, so leaving it registered would carry log lines of
    // later tests to the facade.
    void TearDown() override { qvx_set_log_callback(nullptr, nullptr); }
};

// The worker only raises the signal. Because the connection is queued, the listener runs later in
// the thread that owns the window, which is this test's thread, so the list needs no lock.
TEST_F(LogTest, ALineRaisedOnAWorkerArrivesOnTheUiThread) {
    QObject window;
    std::vector<QString> lines;
    bool allOnUiThread = true;
    QObject::connect(
        &IsoCore::instance(), &IsoCore::LogLine, &window,
        [&](const QString& line) {
            lines.push_back(line);
            allOnUiThread = allOnUiThread && QThread::currentThread() == window.thread();
        },
        Qt::QueuedConnection);
    std::thread worker([&] { IsoCore::Hash(path, nullptr); });
    worker.join();
    // Join guarantees that the lines were raised, not that they arrived: they wait in the event
    // queue until it is run here.
    ASSERT_TRUE(qvx::test::WaitUntil([&] { return !lines.empty(); }));
    EXPECT_EQ(lines.front(), QStringLiteral("Computing checksums of data.bin..."));
    EXPECT_TRUE(allOnUiThread);
}

// A direct connection runs the listener inside the emitting call, with the engine's frames below
// it on the stack. The exception therefore has to be caught in the callback itself.
TEST_F(LogTest, AThrowingListenerDoesNotReachTheEngine) {
    QObject listener;
    int heard = 0;
    QObject::connect(
        &IsoCore::instance(), &IsoCore::LogLine, &listener,
        [&](const QString&) {
            ++heard;
            throw std::runtime_error("listener failed");
        },
        Qt::DirectConnection);
    EXPECT_NO_THROW(IsoCore::Hash(path, nullptr));
    // Proves that the listener ran and threw; with no line at all, the check above would pass for
    // nothing.
    EXPECT_GE(heard, 1);
}

}  // namespace
}  // namespace Quorvantilexis::Core
