// Child processes with captured output, on POSIX.
#include "os_process.h"

#include "os_clock.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts programs with posix_spawn and gathers their exit codes and output. run_captured does it
// in one call: it makes a pipe, starts the child with spawn_child, then alternates between reading
// output and checking for exit until the time limit. For long runs a caller can combine
// make_output_file, spawn_child, wait_child and kill_child itself. Both ways depend on the child
// leading its own process group, through which kill_child also reaches its descendants in that
// group.
extern char** environ;

namespace qvx::os {

namespace {

// The flags record which objects were initialised, so the destructor destroys just those,
// whichever step of spawn_child failed.
struct SpawnSetup {
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attributes{};
    bool have_actions = false;
    bool have_attributes = false;
    ~SpawnSetup() {
        if (have_actions) posix_spawn_file_actions_destroy(&actions);
        if (have_attributes) posix_spawnattr_destroy(&attributes);
    }
};

int exit_code_of(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // Follows the shell's convention: a child ended by SIGKILL, signal 9, gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

// What a helper prints is for the log; a child that floods its output must
// not take the memory of the machine with it.
constexpr size_t kMaxCapturedBytes = size_t{1} << 20;

// Drains what the pipe holds now, at most max_chunks reads so that a writer
// that never pauses cannot hold us here; returns false once the pipe is closed.
bool drain(int fd, std::string* output, int max_chunks = 256) {
    char chunk[4096];
    for (int i = 0; i < max_chunks; ++i) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n > 0) {
            // Past the limit the bytes are still read but dropped, since a full pipe would stall
            // the child.
            size_t room = output->size() < kMaxCapturedBytes ? kMaxCapturedBytes - output->size() : 0;
            output->append(chunk, std::min(room, static_cast<size_t>(n)));
            continue;
        }
        if (n == 0) return false;
        if (errno == EINTR) continue;
        // EAGAIN means the pipe is empty but still open; other errors are treated like a closed
        // pipe.
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    return true;
}

}  // namespace

int spawn_child(const std::string& program, const std::vector<std::string>& args, int output_fd, int* pid) {
    *pid = -1;
    // posix_spawn reports a missing program only through the child's exit
    // status on some systems; look first so the caller gets ENOENT.
    struct stat st {};
    if (program.empty() || program[0] != '/') return EINVAL;
    if (stat(program.c_str(), &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return EACCES;

    SpawnSetup setup;
    int e = posix_spawn_file_actions_init(&setup.actions);
    if (e == 0) {
        setup.have_actions = true;
        e = posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    }
    // The duplicates on 1 and 2 do not inherit close-on-exec, so they survive the exec even though
    // run_captured's pipe ends are marked with it.
    if (e == 0) e = posix_spawn_file_actions_adddup2(&setup.actions, output_fd, 1);
    if (e == 0) e = posix_spawn_file_actions_adddup2(&setup.actions, output_fd, 2);
    if (e == 0) {
        e = posix_spawnattr_init(&setup.attributes);
        setup.have_attributes = e == 0;
    }
    if (e == 0) e = posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                                                    POSIX_SPAWN_SETSIGDEF);
    // Group 0 means a new group whose id is the child's own pid, which is what kill_child signals.
    if (e == 0) e = posix_spawnattr_setpgroup(&setup.attributes, 0);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // An ignored SIGPIPE and a blocked signal mask would both pass through exec; the child starts
    // with the default action and nothing blocked.
    sigaddset(&defaults, SIGPIPE);
    if (e == 0) e = posix_spawnattr_setsigmask(&setup.attributes, &none);
    if (e == 0) e = posix_spawnattr_setsigdefault(&setup.attributes, &defaults);

    std::vector<char*> argv;
    // The array only borrows the strings of program and args; the casts are there because
    // posix_spawn wants char* but does not write to them.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t child = -1;
    if (e == 0) e = posix_spawn(&child, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
    if (e == 0) *pid = child;
    return e;
}

int wait_child(int pid, bool block, bool* exited, int* exit_code) {
    *exited = false;
    for (;;) {
        int status = 0;
        pid_t w = waitpid(pid, &status, block ? 0 : WNOHANG);
        if (w == pid) {
            *exited = true;
            *exit_code = exit_code_of(status);
            return 0;
        }
        // Without block, 0 from waitpid means the child is still running: success, with *exited
        // left false.
        if (w == 0) return 0;
        if (errno != EINTR) return errno;
    }
}

void kill_child(int pid) {
    // A negative pid addresses the whole group; the second call still hits the child if the group
    // cannot be signalled. The pid must belong to a started child not yet reaped: -1 here would
    // address far more than one process.
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
}

int make_output_file(const std::string& folder, int* fd) {
    *fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    return *fd < 0 ? errno : 0;
}

int run_captured(const std::string& program, const std::vector<std::string>& args, uint32_t timeout_ms,
                 ProcessResult* result) {
    result->exit_code = 0;
    result->timed_out = false;
    result->output.clear();

    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return errno;
    pid_t pid = -1;
    int e = spawn_child(program, args, pipe_fds[1], &pid);
    // While this process held a write end, the pipe would never report its end, even after the
    // child had gone.
    close(pipe_fds[1]);
    if (e != 0) {
        close(pipe_fds[0]);
        return e;
    }

    int read_fd = pipe_fds[0];
    // Non-blocking, so that drain returns when the pipe is empty instead of waiting for more.
    fcntl(read_fd, F_SETFL, fcntl(read_fd, F_GETFL) | O_NONBLOCK);
    const uint64_t start = monotonic_ms();
    bool pipe_open = true;
    int status = 0;
    bool exited = false;
    for (;;) {
        if (pipe_open) {
            pollfd p{read_fd, POLLIN, 0};
            // Wakes at least every 50 ms, so a silent child's exit and the time limit are still
            // noticed.
            int r = poll(&p, 1, 50);
            if (r > 0) pipe_open = drain(read_fd, &result->output);
        } else {
            sleep_ms(10);
        }
        pid_t w = waitpid(pid, &status, WNOHANG);
        if (w == pid) {
            exited = true;
            // A grandchild may still hold the pipe open; take what is there and stop.
            if (pipe_open) drain(read_fd, &result->output);
            break;
        }
        // Tested after waitpid, so a child found to have exited counts as finished even if the
        // limit has just passed.
        if (monotonic_ms() - start > timeout_ms) {
            kill_child(pid);
            // SIGKILL cannot be caught, so this blocking wait is for the child's end; it also
            // reaps it.
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            if (pipe_open) drain(read_fd, &result->output);
            result->timed_out = true;
            break;
        }
    }
    close(read_fd);
    result->exit_code = result->timed_out ? 1 : (exited ? exit_code_of(status) : 1);
    return 0;
}

}  // namespace qvx::os
