// The few system calls of start-up that neither Qt nor the engine's
// interface offers, on POSIX: reading a small file without following a
// link or waiting on a FIFO, replacing a file atomically, the program's own
// path, users and their home folders, and a child process whose standard
// output comes back through a pipe. Paths are the system's bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Quorvantilexis::System {

// The whole file when the last part of the path is a regular file (a
// symbolic link there is not followed) of at most limit bytes; opening
// never waits, so a FIFO is refused at once. Nothing otherwise.
std::optional<std::string> ReadSmallFile(const std::string& path, size_t limit);

// Writes the bytes to a new file beside the path, flushes it to the disk
// and renames it over the path: a reader sees the old file or the new one,
// never a part, and a symbolic link at the path is replaced, not followed.
// False (and no file left behind) when any step fails.
bool ReplaceFile(const std::string& path, std::string_view bytes);

// Makes the folder and the folders above it as needed.
bool MakeFolders(const std::string& path);

struct FileFacts {
    bool regular = false;   // a regular file, not through a link
    bool writable = false;  // by this process's effective user
    unsigned owner = 0;
};
// What is at the path itself (a link is not followed); nothing when nothing is there.
std::optional<FileFacts> Inspect(const std::string& path);

// The running program's executable, from /proc/self/exe.
std::string ExecutablePath();
unsigned EffectiveUser();
// The home folder of a user, from the user database.
std::optional<std::string> HomeOf(unsigned user);
std::optional<std::string> Environment(const char* name);

struct Child {
    int pid = -1;
    int output = -1;  // our end of the pipe on the child's standard output; non-blocking
};
// Starts the program at an absolute path with the argument vector (no
// shell), standard input and error shared with us and standard output into
// a pipe. Returns 0 or the errno that kept it from starting.
int StartWithOutputPipe(const std::string& program, const std::vector<std::string>& args, Child* child);
// What the pipe holds now; eof is set once the writer has closed it.
std::string ReadAvailable(int fd, bool* eof);
void Close(int fd);
// The child's exit code once it has ended (128 + the signal when a signal
// ended it), reaping it; nothing while it runs.
std::optional<int> ExitCodeIfEnded(int pid);
void Terminate(int pid);

// Writes the line to our standard output, then points standard output at
// /dev/null, so that nothing later can block on a pipe nobody reads. A
// reader that is gone does not end the program.
void WriteLineAndDetachOutput(std::string_view line);

}  // namespace Quorvantilexis::System
