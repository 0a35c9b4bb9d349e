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
// Starts the program at an absolute path with the argument vector (no
// shell), standard input from /dev/null and standard output and error into
// output_fd, as the leader of its own process group. The caller reaps it.
// 0 or the errno that kept it from starting.
int spawn_child(const std::string& program, const std::vector<std::string>& args, int output_fd, int* pid);
// Reaps the child once it has exited: *exited tells whether it had. With
// block set, waits for it. 0 or the errno of waitpid.
int wait_child(int pid, bool block, bool* exited, int* exit_code);
// SIGKILL to the child and its process group.
void kill_child(int pid);
// A file with no name in the folder (O_TMPFILE), for the output of a child
// that runs long and may print much: it never fills up and stalls the child
// as a pipe would, and it goes away with its last descriptor.
int make_output_file(const std::string& folder, int* fd);

int run_captured(const std::string& program, const std::vector<std::string>& args, uint32_t timeout_ms,
                 ProcessResult* result);

}  // namespace qvx::os
