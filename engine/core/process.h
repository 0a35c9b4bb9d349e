// Runs a helper program and captures what it prints.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvx {

// Runs the program at an absolute path with an argument vector; no shell is
// ever involved. Logs "> " and the command, each non-empty output line with
// two leading spaces, then "  exit code N". A child still running after
// timeout_ms is killed with its process group and reaped; the exit code is
// then 1. A nonzero exit code is the caller's to judge; only a program that
// cannot be started throws ("Cannot start: ").
uint32_t run_process(const std::u16string& program, const std::vector<std::u16string>& args,
                     std::u16string& output, uint32_t timeout_ms);

}  // namespace qvx
