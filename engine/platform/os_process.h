// Child processes with captured output, on POSIX.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvx::os {

struct ProcessResult {
    int exit_code = 0;
    bool timed_out = false;
    std::string output;  // standard output and standard error, as written; the first MiB
};

// Runs the program at an absolute path with the argument vector (no shell),
// standard input from /dev/null, standard output and error into one pipe.
// The child leads its own process group; when timeout_ms passes before it
// has exited, the whole group is killed and the child reaped, and the exit
// code is 1. Returns 0 or the errno that kept the child from starting.
int run_captured(const std::string& program, const std::vector<std::string>& args, uint32_t timeout_ms,
                 ProcessResult* result);

}  // namespace qvx::os
