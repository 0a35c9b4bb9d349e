/*
 * Runs real programs through run_process and checks the exit code, the captured output and the log
 * lines. Standard output and error arrive in one string, and the log holds the command line, the
 * output lines and the exit code in that order. The time-out tests use children that are silent,
 * that close their output or that never stop writing, because each keeps a reader waiting in a
 * different way. A timed-out run returns code 1, whereas a program that cannot be started throws.
 */
#include "engine/core/clock.h"
#include "engine/core/error.h"
#include "engine/core/process.h"

#include "tests/support/log_capture.h"
#include "tests/support/print_u16.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

namespace qvx {
namespace {

using Clock = std::chrono::steady_clock;

long long elapsed_ms(Clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

TEST(RunProcess, ExitCodesAndOutput) {
    struct Case {
        std::u16string script;
        uint32_t code;
        std::u16string output;
    } cases[] = {
        {u"exit 0", 0, u""},
        {u"exit 3", 3, u""},
        {u"echo out; echo err >&2; exit 2", 2, u"out\nerr\n"},
        {u"printf 'caf\\303\\251\\r\\n'", 0, u"café\r\n"},
        {u"read line; echo \"[$line]\"", 0, u"[]\n"},  // standard input is empty
    };
    for (const Case& c : cases) {
        test::LogCapture log;
        // The old content must be replaced, not appended to, even when the child prints nothing.
        std::u16string output = u"stale";
        uint32_t code = run_process(u"/bin/sh", {u"-c", c.script}, output, 10000);
        EXPECT_EQ(code, c.code) << c.script;
        EXPECT_EQ(output, c.output) << c.script;
        auto lines = log.lines();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_TRUE(lines.front().starts_with(u"> /bin/sh -c ")) << lines.front();
        // Adding the code to u'0' gives the right character only for single-digit codes, so a new
        // case with code 10 or more needs another conversion.
        EXPECT_EQ(lines.back(), u"  exit code " + std::u16string(1, char16_t(u'0' + c.code)));
    }
}

TEST(RunProcess, OutputLinesAreLoggedTrimmed) {
    test::LogCapture log;
    std::u16string output;
    run_process(u"/bin/sh", {u"-c", u"printf '  one  \\r\\n\\n two\\n'"}, output, 10000);
    auto lines = log.lines();
    // The four lines are the command, "one", "two" and the exit code; the blank line is not
    // logged. The two leading spaces are the log's own indent, as " two" had just one space.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], u"  one");
    EXPECT_EQ(lines[2], u"  two");
}

TEST(RunProcess, ArgumentsAreNeverSeenByAShell) {
    test::TempDir tmp;
    std::u16string output;
    // A shell would run the touch and expand $(id). Passed straight to the program, the whole text
    // is a single argument that echo prints unchanged.
    std::u16string hostile = u"x; touch " + tmp.u16("pwned") + u"; $(id)";
    EXPECT_EQ(run_process(u"/bin/echo", {hostile}, output, 10000), 0u);
    EXPECT_EQ(output, hostile + u"\n");
    EXPECT_FALSE(std::filesystem::exists(tmp / "pwned"));
}

TEST(RunProcess, SilentChildIsKilledAtTheTimeOut) {
    test::LogCapture log;
    std::u16string output;
    auto start = Clock::now();
    EXPECT_EQ(run_process(u"/bin/sleep", {u"30"}, output, 300), 1u);
    EXPECT_LT(elapsed_ms(start), 5000);
    EXPECT_EQ(log.lines().back(), u"  exit code 1");
}

TEST(RunProcess, ChildThatClosesItsOutputIsStillTimedOut) {
    test::TempDir tmp;
    std::u16string output;
    auto start = Clock::now();
    // The child closes standard output and error, then keeps running in the
    // same process group: the time-out must still end it, and the group too.
    std::u16string pidfile = tmp.u16("pid");
    // The shell puts sleep in the background and records its process id, so the test can check a
    // grandchild that run_process never started itself. "started" is written before the
    // redirection and must still be in the output.
    uint32_t code = run_process(
        u"/bin/sh", {u"-c", u"echo started; exec >/dev/null 2>&1; sleep 30 & echo $! > " + pidfile + u"; wait"},
        output, 400);
    EXPECT_EQ(code, 1u);
    EXPECT_EQ(output, u"started\n");
    EXPECT_LT(elapsed_ms(start), 5000);
    auto bytes = test::read_file(tmp / "pid");
    int grandchild = std::stoi(std::string(bytes.begin(), bytes.end()));
    // Killed with the group; give the kernel a moment to finish the reaping by init.
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {
        // Signal 0 delivers nothing and only asks whether the process exists. The loop allows up
        // to 100 waits of 20 ms, about two seconds.
        gone = kill(grandchild, 0) != 0;
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::u16string state;
    if (!gone) {
        // A zombie waiting for its new parent counts as gone.
        auto stat = test::read_file("/proc/" + std::to_string(grandchild) + "/stat");
        // In /proc/<pid>/stat the state letter follows the program name in parentheses, so ") Z"
        // marks a zombie.
        gone = std::string(stat.begin(), stat.end()).find(") Z") != std::string::npos;
    }
    EXPECT_TRUE(gone);
}

TEST(RunProcess, ChattyChildIsTimedOutToo) {
    std::u16string output;
    auto start = Clock::now();
    // This child is never silent, so a limit that started afresh with each output would not end
    // it. The time must count from the start of the run.
    EXPECT_EQ(run_process(u"/usr/bin/yes", {}, output, 300), 1u);
    EXPECT_LT(elapsed_ms(start), 5000);
}

TEST(RunProcess, MissingProgramThrows) {
    for (bool vi : {false, true}) {
        set_vietnamese(vi);
        try {
            std::u16string output;
            run_process(u"/nonexistent/program", {u"a"}, output, 1000);
            ADD_FAILURE();
        } catch (const Error& e) {
            EXPECT_EQ(e.code, -6);
            EXPECT_TRUE(e.message.starts_with(vi ? u"Không chạy được: /nonexistent/program a\r\n"
                                                 : u"Cannot start: /nonexistent/program a\r\n"))
                << e.message;
        }
        // The language setting outlives this call, so it is put back for the tests that follow.
        set_vietnamese(false);
    }
}

}  // namespace
}  // namespace qvx
