// The program's own system calls, on POSIX.
#include "program_system.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

extern char** environ;

namespace Quorvantilexis::System {
namespace {

// Owns one file descriptor and closes it at the end of the scope; a negative value owns nothing.
// Copying is forbidden because two owners would close the same number twice. After release the
// caller has to close it.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// One write may take only part of the bytes: if 4 of 10 are accepted, the next turn offers the
// remaining 6. A result of 0 counts as failure, so the loop cannot spin without progress.
bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// The two flags record which init calls succeeded, since destroying an object that was never
// initialised is undefined.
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

}  // namespace

std::optional<std::string> ReadSmallFile(const std::string& path, size_t limit) {
    Descriptor fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) return std::nullopt;
    struct stat st {};
    // Checks the open descriptor and not the path, so the file examined is the one that is read
    // even if the path is replaced meanwhile.
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uintmax_t>(st.st_size) > limit)
        return std::nullopt;
    // The size may change while we read: never take more than the limit.
    std::string bytes;
    char chunk[4096];
    for (;;) {
        const ssize_t n = read(fd.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        bytes.append(chunk, static_cast<size_t>(n));
        // Exactly limit bytes are accepted and one more is refused. The buffer can pass the limit
        // by at most one chunk before that is noticed.
        if (bytes.size() > limit) return std::nullopt;
    }
    return bytes;
}

bool ReplaceFile(const std::string& path, std::string_view bytes) {
    // The temporary file sits in the same folder because rename is atomic only within one file
    // system. mkostemp fills in the six X in place, so this string then holds the real name for
    // rename and unlink.
    std::string temporary = path + ".XXXXXX";
    Descriptor fd(mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0) return false;
    // mkostemp creates the file readable by its owner only, so the mode is widened here. fsync
    // comes before the rename, or a crash could leave the new name on incomplete data. close is
    // checked because it can report a late write error; release keeps the destructor from closing
    // the number again. If an earlier step fails, the destructor closes it.
    const bool written = WriteAll(fd.get(), bytes) && fchmod(fd.get(), 0644) == 0 && fsync(fd.get()) == 0 &&
                         close(fd.release()) == 0;
    if (written && rename(temporary.c_str(), path.c_str()) == 0) return true;
    unlink(temporary.c_str());
    return false;
}

bool MakeFolders(const std::string& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    struct stat st {};
    // The error code is ignored and the folder itself decides: one that already existed, or that
    // another process made meanwhile, is a success too. stat follows links, so a link to a folder
    // counts.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<FileFacts> Inspect(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return std::nullopt;
    FileFacts facts;
    facts.regular = S_ISREG(st.st_mode);
    facts.owner = st.st_uid;
    // AT_EACCESS asks for the effective user, where plain access would ask for the real one. The
    // link is not followed, to match lstat above.
    facts.writable = faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0;
    return facts;
}

std::string ExecutablePath() {
    std::string path(PATH_MAX, '\0');
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    // readlink cuts a long path without saying so and adds no terminator. A result that fills the
    // buffer may be cut, so it is refused and the empty string stands for failure.
    if (n <= 0 || static_cast<size_t>(n) >= path.size()) return std::string();
    path.resize(static_cast<size_t>(n));
    return path;
}

unsigned EffectiveUser() { return geteuid(); }

std::optional<std::string> HomeOf(unsigned user) {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it knows no size, and 16384 is used then. The loop doubles the buffer
    // on ERANGE up to 1 MiB, which from 16384 takes six steps.
    std::string buffer(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
    passwd entry{};
    passwd* found = nullptr;
    while (getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    // found stays null for an unknown user. The entry's strings point into buffer, so the folder
    // is copied out before the buffer goes.
    if (!found || !found->pw_dir || found->pw_dir[0] != '/') return std::nullopt;
    return std::string(found->pw_dir);
}

std::optional<std::string> Environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

int StartWithOutputPipe(const std::string& program, const std::vector<std::string>& args, Child* child) {
    // posix_spawn may report a missing program only through the child's
    // exit status; look first so the caller can say what is missing.
    struct stat st {};
    if (program.empty() || program[0] != '/') return EINVAL;
    if (stat(program.c_str(), &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return EACCES;

    int pipe_fds[2];
    // Close-on-exec keeps both pipe ends out of the child, while the duplicate made on its
    // standard output lacks the flag and stays open. Our write end closes when this function
    // returns; if it stayed open, the reader would never see the end of the output.
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return errno;
    Descriptor read_end(pipe_fds[0]);
    Descriptor write_end(pipe_fds[1]);

    SpawnSetup setup;
    // e keeps the first error and the later steps are skipped once it is set. These calls return
    // the error number instead of setting errno.
    int e = posix_spawn_file_actions_init(&setup.actions);
    setup.have_actions = e == 0;
    if (e == 0) e = posix_spawn_file_actions_adddup2(&setup.actions, write_end.get(), STDOUT_FILENO);
    if (e == 0) {
        e = posix_spawnattr_init(&setup.attributes);
        setup.have_attributes = e == 0;
    }
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // Blocked and ignored signals are inherited by a new program. This process may be ignoring
    // SIGPIPE after WriteLineAndDetachOutput, so the child gets the default back.
    sigaddset(&defaults, SIGPIPE);
    if (e == 0) e = posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (e == 0) e = posix_spawnattr_setsigmask(&setup.attributes, &none);
    if (e == 0) e = posix_spawnattr_setsigdefault(&setup.attributes, &defaults);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (e == 0) e = posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
    if (e != 0) return e;

    // Only our read end becomes non-blocking; the write end is a separate open file, so the
    // child's own writes still block normally. child is filled in only on success, and the caller
    // then has to close output and reap pid.
    fcntl(read_end.get(), F_SETFL, fcntl(read_end.get(), F_GETFL) | O_NONBLOCK);
    child->pid = pid;
    child->output = read_end.release();
    return 0;
}

std::string ReadAvailable(int fd, bool* eof) {
    *eof = false;
    std::string bytes;
    char chunk[4096];
    // A bounded number of reads, so that a child that never pauses cannot
    // hold the caller here.
    for (int i = 0; i < 64; ++i) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n > 0) {
            bytes.append(chunk, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // EAGAIN means the pipe is empty but still open. Other errors count as the end, so that a
        // caller does not go on polling a broken descriptor.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) *eof = true;
        break;
    }
    return bytes;
}

void Close(int fd) {
    if (fd >= 0) close(fd);
}

// Keep the first answer: the child is reaped with it, and asking again gives 1 because waitpid no
// longer knows the pid. A child that exits with 3 gives 3, and one ended by SIGTERM (15) gives
// 143.
std::optional<int> ExitCodeIfEnded(int pid) {
    // Never waitpid(-1): that would reap some other child.
    if (pid <= 0) return 1;
    for (;;) {
        int status = 0;
        const pid_t w = waitpid(pid, &status, WNOHANG);
        if (w == pid) {
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
            return 1;
        }
        if (w < 0 && errno == EINTR) continue;
        // Gone without our knowing (reaped elsewhere): it has ended.
        if (w < 0) return 1;
        return std::nullopt;
    }
}

void Terminate(int pid) {
    // Zero or a negative number would signal a whole group of processes. Call this before
    // ExitCodeIfEnded has reported the end, since a reaped pid may be given to another process.
    if (pid > 0) kill(pid, SIGTERM);
}

void WriteLineAndDetachOutput(std::string_view line) {
    // Stays ignored for the rest of the run, so a write to a closed pipe fails with an error
    // instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    std::string text(line);
    text += '\n';
    WriteAll(STDOUT_FILENO, text);
    Descriptor null(open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (null.get() >= 0) dup2(null.get(), STDOUT_FILENO);
}

}  // namespace Quorvantilexis::System
