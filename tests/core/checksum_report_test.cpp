/*
 * Checks the checksum report for a file: its exact text, its values against other tools, its
 * progress calls, and the errors for cancelled, shrinking, missing or unsuitable input. Most tests
 * write a file into the temporary directory and run checksum_report on it, either through
 * report_of, whose text parse_report splits into a Sums, or through error_of, which hands back the
 * Error thrown. A Recorder behind the Progress notes the calls and can also act during them, by
 * cancelling or by truncating the file. The language is state shared by the tests, so whoever
 * switches it to Vietnamese must have it switched back. The Hasher tests at the end check the
 * digest class directly.
 */
#include "engine/core/checksum_report.h"

#include "engine/core/error.h"
#include "engine/core/hasher.h"
#include "engine/core/text.h"
#include "tests/support/log_capture.h"
#include "tests/support/peer_tools.h"
#include "tests/support/progress_recorder.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qvx {
namespace {

constexpr size_t kMiB = 1u << 20;

// A sum whose line is missing from the report stays empty, so comparing it with a real digest
// fails.
struct Sums {
    std::string crc32, md5, sha1, sha256;
};

// The report's values, parsed back from its lines.
Sums parse_report(const std::u16string& report) {
    std::istringstream lines(wide_to_utf8(report));
    Sums sums;
    std::string line;
    while (std::getline(lines, line)) {
        // Report lines end in CR LF and getline removes only the LF; a CR left in place would
        // become part of the value.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The labels include their padding and are 9 characters long, so the value is what follows
        // from position 9. They are the same in both languages, which lets one parser serve both.
        auto value = [&](const std::string& label) { return line.rfind(label, 0) == 0 ? line.substr(label.size()) : ""; };
        if (line.rfind("CRC32:   ", 0) == 0) sums.crc32 = value("CRC32:   ");
        if (line.rfind("MD5:     ", 0) == 0) sums.md5 = value("MD5:     ");
        if (line.rfind("SHA-1:   ", 0) == 0) sums.sha1 = value("SHA-1:   ");
        if (line.rfind("SHA-256: ", 0) == 0) sums.sha256 = value("SHA-256: ");
    }
    return sums;
}

// Tools such as md5sum print the digest before the file name. Without a separator find_first_of
// gives npos, and the whole text comes back.
std::string first_word(const std::string& text) { return text.substr(0, text.find_first_of(" \t\n")); }

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> all;
    for (std::string w; in >> w;) all.push_back(w);
    return all;
}

std::string lower(std::string text) {
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

using test::Recorder;
using test::RunningClock;

class ChecksumReport : public test::TempDirTest {
protected:
    // Runs after a failed assertion too, so a test that switched to Vietnamese cannot change the
    // texts the next one expects.
    void TearDown() override { set_vietnamese(false); }

    std::u16string report_of(const std::string& name) {
        // An empty Progress has no receiver, so the report is made silently.
        Progress p{};
        return checksum_report(tmp.u16(name), p);
    }
    // Takes the caller's Progress so that a Recorder can watch or steer the failing run. If
    // nothing is thrown, the test is marked as failed and an empty Error is returned, so callers
    // need no check of their own.
    Error error_of(const std::u16string& path, Progress& p) {
        try {
            checksum_report(path, p);
        } catch (const Error& e) {
            return e;
        }
        ADD_FAILURE() << "no error";
        return {};
    }
};

TEST_F(ChecksumReport, ExactTextInBothLanguages) {
    struct Case {
        std::string content;
        bool vietnamese;
        std::u16string file_label, size_label, size, crc, md5, sha1, sha256;
    };
    // The empty input covers a file without a single byte to hash, where the CRC is 0. For
    // \"123456789\" cbf43926 is the well-known CRC-32 check value.
    const Case cases[] = {
        {"", false, u"File:    ", u"Size:    ", u"0", u"00000000", u"d41d8cd98f00b204e9800998ecf8427e",
         u"da39a3ee5e6b4b0d3255bfef95601890afd80709",
         u"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"", true, u"Tệp:    ", u"Cỡ:     ", u"0", u"00000000", u"d41d8cd98f00b204e9800998ecf8427e",
         u"da39a3ee5e6b4b0d3255bfef95601890afd80709",
         u"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"123456789", false, u"File:    ", u"Size:    ", u"9", u"cbf43926", u"25f9e794323b453885f5181f1b624d0b",
         u"f7c3bc1d808e04732adf679965ccc34ca7ae3441",
         u"15e2b0d3c33891ebb0f1ef609ec419420c20e320ce94c65fbc8c3312448eb225"},
        {"123456789", true, u"Tệp:    ", u"Cỡ:     ", u"9", u"cbf43926", u"25f9e794323b453885f5181f1b624d0b",
         u"f7c3bc1d808e04732adf679965ccc34ca7ae3441",
         u"15e2b0d3c33891ebb0f1ef609ec419420c20e320ce94c65fbc8c3312448eb225"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content + (c.vietnamese ? " vi" : " en"));
        test::write_file(tmp / "file name.dat", c.content);
        // Set before the report is made, because the labels are chosen while the text is put
        // together.
        set_vietnamese(c.vietnamese);
        std::u16string path = tmp.u16("file name.dat");
        std::u16string expected = c.file_label + path + u"\r\n" + c.size_label + c.size + u" bytes\r\n" +
                                  u"CRC32:   " + c.crc + u"\r\nMD5:     " + c.md5 + u"\r\nSHA-1:   " + c.sha1 +
                                  u"\r\nSHA-256: " + c.sha256 + u"\r\n";
        Progress p{};
        EXPECT_EQ(checksum_report(path, p), expected);
    }
}

// Sizes around the 4 MiB piece and across both read buffers.
TEST_F(ChecksumReport, AgreesWithPeerTools) {
    QVX_REQUIRE_TOOL("md5sum");
    QVX_REQUIRE_TOOL("sha1sum");
    QVX_REQUIRE_TOOL("sha256sum");
    QVX_REQUIRE_TOOL("rhash");
    QVX_REQUIRE_TOOL("7z");
    // 4 MiB - 1 is a single short piece, 4 MiB a full one with nothing after it, and 4 MiB + 1
    // leaves one byte for a second piece. The last size takes three full pieces and a fourth of 1
    // MiB + 12345 bytes, so buffers are used again.
    for (size_t size : {size_t{0}, size_t{1}, 4 * kMiB - 1, 4 * kMiB, 4 * kMiB + 1, 8 * kMiB, 13 * kMiB + 12345}) {
        SCOPED_TRACE(size);
        std::string file = (tmp / "data.bin").string();
        test::write_file(file, test::pattern_bytes(size, static_cast<uint32_t>(size)));
        Sums ours = parse_report(report_of("data.bin"));

        EXPECT_EQ(ours.md5, first_word(test::run_tool("md5sum", {file}).output));
        EXPECT_EQ(ours.sha1, first_word(test::run_tool("sha1sum", {file}).output));
        EXPECT_EQ(ours.sha256, first_word(test::run_tool("sha256sum", {file}).output));

        // rhash prints the name, then the sums in the order asked.
        std::vector<std::string> r = words(test::run_tool("rhash", {"--crc32", "--md5", "--sha1", "--sha256", file}).output);
        // The sums are taken from the end of the output, so it does not matter how many words the
        // file name makes.
        ASSERT_GE(r.size(), 4u);
        EXPECT_EQ(ours.crc32, r[r.size() - 4]);
        EXPECT_EQ(ours.md5, r[r.size() - 3]);
        EXPECT_EQ(ours.sha1, r[r.size() - 2]);
        EXPECT_EQ(ours.sha256, r[r.size() - 1]);

        std::string seven = test::run_tool("7z", {"h", "-scrcCRC32", file}).output;
        size_t at = seven.find("CRC32  for data:");
        ASSERT_NE(at, std::string::npos) << seven;
        // The label is 16 characters long, so the digits start in the text behind it. The case is
        // evened out because the report uses lower-case digits.
        EXPECT_EQ(ours.crc32, lower(words(seven.substr(at + 16))[0]));
    }
}

TEST_F(ChecksumReport, ProgressCountsEveryPieceOnce) {
    RunningClock clock;
    test::LogCapture log;
    const size_t size = 9 * kMiB + 7;
    test::write_file(tmp / "big.bin", test::pattern_bytes(size));
    set_vietnamese(true);
    Recorder rec;
    Progress p = rec.progress();
    checksum_report(tmp.u16("big.bin"), p);

    ASSERT_GE(rec.calls.size(), 2u);
    EXPECT_EQ(rec.calls.front().text, u"Đang tính mã kiểm tra của big.bin...");
    EXPECT_EQ(rec.calls.front().done, 0);
    EXPECT_TRUE(log.contains(u"Đang tính mã kiểm tra của big.bin..."));
    std::vector<int64_t> dones;
    // Call 0 is the status with its text and a count of 0; the calls after it carry counts and no
    // text.
    for (size_t i = 1; i < rec.calls.size(); ++i) {
        EXPECT_EQ(rec.calls[i].total, static_cast<int64_t>(size));
        EXPECT_TRUE(rec.calls[i].text.empty());
        dones.push_back(rec.calls[i].done);
    }
    // Three pieces, then the forced final report.
    EXPECT_EQ(dones, (std::vector<int64_t>{4 * kMiB, 8 * kMiB, static_cast<int64_t>(size), static_cast<int64_t>(size)}));
}

TEST_F(ChecksumReport, StatusTextInEnglish) {
    test::write_file(tmp / "a.iso", "x");
    Recorder rec;
    Progress p = rec.progress();
    checksum_report(tmp.u16("a.iso"), p);
    ASSERT_FALSE(rec.calls.empty());
    // The status shows only the last part of the path, not the folder.
    EXPECT_EQ(rec.calls.front().text, u"Computing checksums of a.iso...");
}

TEST_F(ChecksumReport, CancellationStopsWithMinusTwo) {
    test::write_file(tmp / "big.bin", test::pattern_bytes(12 * kMiB));
    struct Case {
        const char* when;
        std::function<int32_t(const Recorder::Call&)> answer;
        int64_t last_done;
    };
    // The first case stops at the status, before a byte is counted. The second stops at the report
    // for the first piece, so 4 MiB stays the last count and no second piece is reported.
    const Case cases[] = {
        {"at the status", [](const Recorder::Call& c) { return c.text.empty() ? 0 : 1; }, 0},
        {"after the first piece", [](const Recorder::Call& c) { return c.done > 0 ? 1 : 0; }, 4 * kMiB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        RunningClock clock;
        Recorder rec;
        rec.answer = c.answer;
        Progress p = rec.progress();
        Error e = error_of(tmp.u16("big.bin"), p);
        EXPECT_EQ(e.code, -2);
        EXPECT_EQ(e.message, u"Operation cancelled.");
        ASSERT_FALSE(rec.calls.empty());
        EXPECT_EQ(rec.calls.back().done, c.last_done);
    }
}

// Hashing the zeros a short read leaves behind would report a checksum of
// data the file never held.
TEST_F(ChecksumReport, FileThatShrinksWhileReadFailsWithMinusFour) {
    // With 0 the very first read comes back empty, with 5 MiB the second piece ends after 1 MiB,
    // and with 8 MiB the file ends exactly between two pieces, so the third read gives nothing.
    for (size_t keep : {size_t{0}, 5 * kMiB, 8 * kMiB}) {
        SCOPED_TRACE(keep);
        test::write_file(tmp / "shrinks.bin", test::pattern_bytes(12 * kMiB));
        std::string native = (tmp / "shrinks.bin").string();
        Recorder rec;
        rec.answer = [&](const Recorder::Call& c) {
            // Cuts the file during the status call. The size has been taken by then; otherwise the
            // shorter file would simply be reported as complete.
            if (!c.text.empty()) {
                EXPECT_EQ(::truncate(native.c_str(), static_cast<off_t>(keep)), 0);
            }
            return 0;
        };
        Progress p = rec.progress();
        Error e = error_of(tmp.u16("shrinks.bin"), p);
        EXPECT_EQ(e.code, -4);
        EXPECT_EQ(e.message, u"Read error: " + tmp.u16("shrinks.bin") +
                                 u"\r\nThe file became shorter while it was being read.");
    }
}

TEST_F(ChecksumReport, ShrinkMessageInVietnamese) {
    test::write_file(tmp / "s.bin", test::pattern_bytes(kMiB));
    std::string native = (tmp / "s.bin").string();
    set_vietnamese(true);
    Recorder rec;
    // Truncating again on later calls changes nothing. If it fails, the answer 1 cancels the run,
    // and the code would be -2 instead of the expected -4.
    rec.answer = [&](const Recorder::Call&) { return ::truncate(native.c_str(), 10) == 0 ? 0 : 1; };
    Progress p = rec.progress();
    Error e = error_of(tmp.u16("s.bin"), p);
    EXPECT_EQ(e.code, -4);
    EXPECT_EQ(e.message, u"Lỗi đọc: " + tmp.u16("s.bin") + u"\r\nTệp bị ngắn đi trong khi đang được đọc.");
}

TEST_F(ChecksumReport, MissingFileIsNotFound) {
    Progress p{};
    Error e = error_of(tmp.u16("missing.bin"), p);
    // A missing name gives -6, while a name that exists but cannot be used gives -3.
    EXPECT_EQ(e.code, -6);
    EXPECT_NE(e.message.find(u"Cannot open file: " + tmp.u16("missing.bin")), std::u16string::npos);
}

// A block device's size comes from the device, not from its inode (0).
TEST_F(ChecksumReport, BlockDeviceReportsItsRealSize) {
    QVX_REQUIRE_TOOL("losetup");
    QVX_REQUIRE_TOOL("md5sum");
    std::string backing = (tmp / "disk.img").string();
    // 3 MiB is a whole number of 512-byte sectors, so the device is exactly as long as its backing
    // file: 3 * 1048576 = 3145728.
    test::write_file(backing, test::pattern_bytes(3 * kMiB, 5));
    test::ToolRun attach = test::run_tool("losetup", {"--find", "--show", "--read-only", backing});
    if (attach.exit_code != 0) GTEST_SKIP() << "no loop device: " << attach.output;
    std::string device = first_word(attach.output);
    // Detaches the loop device in a destructor, so it is released on each way out of the test, a
    // failed assertion included.
    struct Detach {
        std::string device;
        ~Detach() { test::run_tool("losetup", {"-d", device}); }
    } detach{device};

    Progress p{};
    std::u16string report = checksum_report(utf8_to_wide(device), p);
    EXPECT_NE(report.find(u"Size:    3145728 bytes\r\n"), std::u16string::npos) << wide_to_utf8(report);
    EXPECT_EQ(parse_report(report).md5, first_word(test::run_tool("md5sum", {backing}).output));
}

// Opens the FIFO for writing once a few seconds have passed, so that a
// reader stuck in its open gets out (and the test fails instead of hanging).
class FifoRescue {
public:
    explicit FifoRescue(std::string path)
        : thread_([this, path = std::move(path)] {
              std::unique_lock<std::mutex> hold(lock_);
              // The predicate covers a destructor that sets done_ before this thread starts to
              // wait: the wait then returns at once instead of missing the wake-up.
              if (wake_.wait_for(hold, std::chrono::seconds(3), [this] { return done_; })) return;
              // Without O_NONBLOCK this open would itself wait for a reader. With it, the open
              // fails when nobody reads; when a reader is stuck, it succeeds, and the close lets
              // that reader see the end of the file.
              int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
              if (fd >= 0) ::close(fd);
          }) {}
    ~FifoRescue() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            done_ = true;
        }
        wake_.notify_all();
        // A thread that is still joinable when destroyed ends the program, so the wait is first
        // cut short through done_ and then joined.
        thread_.join();
    }

private:
    std::mutex lock_;
    std::condition_variable wake_;
    bool done_ = false;
    // Declared last because members are built in this order: the thread uses the lock, the
    // condition and done_ as soon as it starts.
    std::thread thread_;
};

// Only a regular file or a block device has bytes that are its content: a
// FIFO would block the open or give whatever a writer sends, and a
// character device or a file of the kernel's own (/proc) has no size to
// report. Each is refused before it is opened for reading, at once.
TEST_F(ChecksumReport, WhatIsNotAFileOrABlockDeviceIsRefusedAtOnce) {
    const std::string fifo = (tmp / "pipe").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string held_fifo = (tmp / "held pipe").string();
    ASSERT_EQ(::mkfifo(held_fifo.c_str(), 0600), 0);
    // Open for both, so that the FIFO has a writer that never writes.
    const int writer = ::open(held_fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    std::filesystem::create_directory(tmp / "folder");
    std::filesystem::create_symlink(fifo, tmp / "link to pipe");

    // The held FIFO can be opened without waiting, but a read from it would hang.
    // /proc/self/status looks like a regular file of size 0 to stat, so the file type alone does
    // not tell it from an empty file, which is accepted.
    const std::string cases[] = {fifo, held_fifo, (tmp / "link to pipe").string(), (tmp / "folder").string(),
                                 "/dev/zero", "/dev/null", "/proc/self/status"};
    for (const std::string& path : cases) {
        SCOPED_TRACE(path);
        // The rescue acts after 3 seconds and the limit below is 1 second, so an open that blocks
        // shows up as a failed time check.
        FifoRescue rescue(fifo);
        Recorder rec;
        Progress p = rec.progress();
        const auto start = std::chrono::steady_clock::now();
        Error e = error_of(utf8_to_wide(path), p);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(e.code, -3);
        EXPECT_EQ(e.message, u"Cannot open file: " + utf8_to_wide(path) +
                                 u"\r\nThe name exists and is not a regular file.");
        EXPECT_LT(took, std::chrono::seconds(1));
        // Not even the status is reported, so the refusal comes before the first progress call.
        EXPECT_TRUE(rec.calls.empty());
    }
    ::close(writer);

    set_vietnamese(true);
    Progress p{};
    EXPECT_EQ(error_of(u"/dev/zero", p).message,
              u"Không mở được tệp: /dev/zero\r\nTên này đã có và không phải là tệp thông thường.");
}

TEST(Hasher, DigestLengthsAndUnknownAlgorithm) {
    EXPECT_EQ(Hasher(u"MD5").digest_length(), 16u);
    EXPECT_EQ(Hasher(u"SHA1").digest_length(), 20u);
    EXPECT_EQ(Hasher(u"SHA256").digest_length(), 32u);
    try {
        // The constructor itself must throw, so an unknown name never yields an object; FAIL is
        // reached only if it does not.
        Hasher bad(u"NOSUCHHASH");
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.code, -1);
        EXPECT_EQ(e.message, u"BCrypt: NOSUCHHASH");
    }
    // The same text in Vietnamese.
    set_vietnamese(true);
    try {
        Hasher bad(u"NOSUCHHASH");
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.message, u"BCrypt: NOSUCHHASH");
    }
    // This test has no fixture to restore the language, so it does so itself.
    set_vietnamese(false);
}

TEST(Hasher, PiecesGiveTheWholeDigest) {
    std::vector<uint8_t> bytes = test::pattern_bytes(100000, 9);
    Hasher whole(u"SHA256");
    whole.hash_data(bytes.data(), bytes.size());
    Hasher pieces(u"SHA256");
    pieces.hash_data(bytes.data(), 1);
    // An empty piece must leave the digest unchanged. The cuts are 1, 0 and 99999 bytes, which
    // together are the same 100000 bytes in the same order.
    pieces.hash_data(bytes.data() + 1, 0);
    pieces.hash_data(bytes.data() + 1, bytes.size() - 1);
    EXPECT_EQ(pieces.finish_hex(), whole.finish_hex());
}

}  // namespace
}  // namespace qvx
