// A stand-in for pkexec behind the elevated restart: it records the
// argument vector it was given and answers as told by its mode
// ("decline", "refuse", "early", "ready", "quick", "hang", "run").
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qvx::test {

class FakePkexec {
public:
    // Writes the script into the folder and points the restart at it, with
    // the program "/opt/quorvantilexis/bin/quorvantilexis".
    explicit FakePkexec(const std::filesystem::path& folder);
    // Kills what it left waiting and points the restart back at pkexec.
    ~FakePkexec();
    FakePkexec(const FakePkexec&) = delete;
    FakePkexec& operator=(const FakePkexec&) = delete;

    void Mode(const char* mode);
    // What the last start received, argument by argument.
    std::vector<std::string> Received() const;
    // The process id of the last start, -1 before one.
    int Pid() const;
    const std::filesystem::path& Launcher() const { return launcher_; }

private:
    std::filesystem::path folder_;
    std::filesystem::path launcher_;
};

}  // namespace qvx::test
