// Running the peer tools that check what we write and make what we read.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qvx::test {

struct ToolRun {
    int exit_code = -1;
    std::string output;  // standard output and error together
    bool timed_out = false;
};

// The absolute path of a program on PATH or in the sbin folders.
std::optional<std::string> find_tool(const std::string& name);
// Runs it with an argument vector (no shell); fails the test when the tool
// is missing, so call QVX_REQUIRE_TOOL first.
ToolRun run_tool(const std::string& name, const std::vector<std::string>& args, uint32_t timeout_ms = 300000);

}  // namespace qvx::test

// Skips the test with a message that says what to install.
#define QVX_REQUIRE_TOOL(name)                                                                           \
    do {                                                                                                 \
        if (!::qvx::test::find_tool(name))                                                               \
            GTEST_SKIP() << "peer tool '" << (name) << "' is not installed (scripts/setup installs it)"; \
    } while (0)
