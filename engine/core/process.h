// Runs a helper program and captures what it prints.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qvx {

// The program's absolute path in the system folders (/usr/sbin, /usr/bin,
// /sbin, /bin, never through $PATH), or empty when none of them holds it as
// an executable file.
std::u16string find_system_program(const char* name);

// Runs the program at an absolute path with an argument vector; no shell is
// ever involved. Logs "> " and the command, each non-empty output line with
// two leading spaces, then "  exit code N". A child still running after
// timeout_ms is killed with its process group and reaped; the exit code is
// then 1. A nonzero exit code is the caller's to judge; only a program that
// cannot be started throws ("Cannot start: ").
uint32_t run_process(const std::u16string& program, const std::vector<std::u16string>& args,
                     std::u16string& output, uint32_t timeout_ms);
// The end of what a program printed, for a message: the whole lines within
// its last max_units units, trimmed.
std::u16string output_tail(const std::u16string& output, size_t max_units = 2048);

// A helper that runs on while we work, such as a file-system program that
// serves a mount until it is unmounted. Its output goes to a file without a
// name, read back for messages. Started like run_process; the owner waits
// for it, and one still running when the owner goes is killed with its
// process group and reaped, so no child outlives its owner.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Logs "> " and the command; throws "Cannot start: " when it cannot.
    static ChildProcess start(const std::u16string& program, const std::vector<std::u16string>& args);

    // True while it runs; reaps it (once) when it has ended.
    bool running();
    // Waits up to timeout_ms for it to end; true once it has.
    bool wait(uint32_t timeout_ms);
    // Kills a child that still runs and reaps it.
    void kill();
    // Once it has ended: its exit code (128 + signal when killed).
    int exit_code() const { return exit_code_; }
    // The end of what it printed, trimmed, at most about 2,000 units.
    std::u16string output_tail() const;
    const std::u16string& command() const { return command_; }

private:
    void release();

    int pid_ = -1;
    int output_fd_ = -1;
    int exit_code_ = 0;
    std::u16string command_;
};

}  // namespace qvx
