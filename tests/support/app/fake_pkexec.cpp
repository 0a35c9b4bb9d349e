/*
 * Puts a shell script in pkexec's place and lets a test pick its answer through the environment.
 * The constructor writes the script and sets up Elevation, and Mode chooses the branch for starts
 * that follow. The script writes its arguments and process id to two files before it branches, and
 * Received and Pid read those files back.
 */
#include "fake_pkexec.h"

#include "app/elevation.h"

#include <csignal>
#include <cstdlib>
#include <fstream>

namespace qvx::test {

namespace {

// Each argument ends in a NUL, so spaces and line breaks inside one survive the round trip. The
// waiting modes use exec, so sleep keeps the process id written from $$ and a kill reaches it
// directly. An unset or unknown mode falls through to exit 99.
constexpr const char* kScript = R"(#!/bin/sh
printf '%s\0' "$@" > "$QVX_FAKE_ARGS"
echo $$ > "$QVX_FAKE_PID"
case "$QVX_FAKE_MODE" in
  decline) exit 126 ;;
  refuse) exit 127 ;;
  early) exit 3 ;;
  ready) sleep 0.3; echo "Authorization granted."; echo "Quorvantilexis is up"; exec sleep 30 ;;
  quick) printf 'Quorvantilexis is up\n'; exit 0 ;;
  hang) exec sleep 30 ;;
  run) exec "$@" ;;
esac
exit 99
)";

}  // namespace

FakePkexec::FakePkexec(const std::filesystem::path& folder) : folder_(folder), launcher_(folder / "pkexec") {
    std::ofstream(launcher_) << kScript;
    std::filesystem::permissions(launcher_, std::filesystem::perms::owner_all);
    Quorvantilexis::Elevation::SetLauncher(launcher_.string());
    Quorvantilexis::Elevation::SetProgram("/opt/quorvantilexis/bin/quorvantilexis");
    setenv("QVX_FAKE_ARGS", (folder_ / "args").c_str(), 1);
    setenv("QVX_FAKE_PID", (folder_ / "pid").c_str(), 1);
}

FakePkexec::~FakePkexec() {
    // Pid is -1 before a start, and kill(-1) would signal every process the user may signal, hence
    // the check.
    if (const int pid = Pid(); pid > 0) kill(pid, SIGKILL);
    Quorvantilexis::Elevation::SetLauncher("/usr/bin/pkexec");
    Quorvantilexis::Elevation::SetProgram("");
    unsetenv("QVX_FAKE_MODE");
}

void FakePkexec::Mode(const char* mode) { setenv("QVX_FAKE_MODE", mode, 1); }

std::vector<std::string> FakePkexec::Received() const {
    std::ifstream in(folder_ / "args", std::ios::binary);
    std::vector<std::string> args;
    for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
    return args;
}

int FakePkexec::Pid() const {
    std::ifstream in(folder_ / "pid");
    int pid = -1;
    in >> pid;
    return pid;
}

}  // namespace qvx::test
