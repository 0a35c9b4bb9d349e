/*
 * Finds programs and runs them, turning a tool that is missing or cannot be started into a test
 * failure. What the tool itself reports, a nonzero exit code or a timeout included, is only handed
 * back for the caller to judge. When nothing was started, exit_code keeps its initial -1.
 */
#include "peer_tools.h"

#include "engine/platform/os_process.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <unistd.h>

namespace qvx::test {

std::optional<std::string> find_tool(const std::string& name) {
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // Appended after PATH, so a program found on PATH wins.
    path += ":/usr/local/sbin:/usr/sbin:/sbin";
    std::stringstream folders(path);
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (folder.empty()) continue;
        std::filesystem::path candidate = std::filesystem::path(folder) / name;
        std::error_code ec;
        // A folder also passes the X_OK test, hence the check for a regular file; with the error
        // code, an unreadable path counts as no match instead of throwing.
        if (std::filesystem::is_regular_file(candidate, ec) && access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
    }
    return std::nullopt;
}

ToolRun run_tool(const std::string& name, const std::vector<std::string>& args, uint32_t timeout_ms) {
    ToolRun run;
    auto program = find_tool(name);
    if (!program) {
        ADD_FAILURE() << "peer tool '" << name << "' is not installed";
        return run;
    }
    os::ProcessResult result;
    int e = os::run_captured(*program, args, timeout_ms, &result);
    if (e != 0) {
        ADD_FAILURE() << "cannot start " << name << ": errno " << e;
        return run;
    }
    run.exit_code = result.exit_code;
    run.output = std::move(result.output);
    run.timed_out = result.timed_out;
    return run;
}

}  // namespace qvx::test
