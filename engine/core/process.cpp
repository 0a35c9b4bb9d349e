/*
 * Starts helper programs and logs their commands and exit codes. run_process blocks until the
 * program is finished and hands back its output, while ChildProcess::start returns at once with an
 * object that owns the running child and the file its output goes to. In that object pid_ is -1
 * whenever there is no child left to reap: running() and kill() both store exit_code_ and reset
 * pid_, so a child is reaped and its code logged once.
 */
#include "process.h"

#include "error.h"
#include "format.h"
#include "log.h"
#include "clock.h"
#include "paths.h"
#include "text.h"

#include "../platform/os_file.h"
#include "../platform/os_process.h"

#include <algorithm>
#include <utility>

namespace qvx {

namespace {

// The command as a person would type it, for the log and for messages.
std::u16string command_text(const std::u16string& program, const std::vector<std::u16string>& args) {
    // For display only, as the program gets its arguments as a vector. An empty argument shows as
    // a pair of quotes; a backslash alone does not cause quoting, but is doubled inside quotes.
    auto quoted = [](const std::u16string& a) {
        if (!a.empty() && a.find_first_of(u" \t\"'") == std::u16string::npos) return a;
        std::u16string q = u"\"";
        for (char16_t c : a) {
            if (c == u'"' || c == u'\\') q += u'\\';
            q += c;
        }
        return q + u"\"";
    };
    std::u16string text = quoted(program);
    for (const std::u16string& a : args) {
        text += u' ';
        text += quoted(a);
    }
    return text;
}

}  // namespace

std::u16string find_system_program(const char* name) {
    static const char* const kFolders[] = {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"};
    for (const char* folder : kFolders) {
        const std::string path = std::string(folder) + name;
        os::PathInfo info;
        // Any one of the three execute bits is enough, and the first folder in the list that has a
        // match wins.
        if (os::path_info(path.c_str(), true, &info) == 0 && info.is_regular && (info.mode_bits & 0111))
            return utf8_to_wide(path);
    }
    return {};
}

uint32_t run_process(const std::u16string& program, const std::vector<std::u16string>& args,
                     std::u16string& output, uint32_t timeout_ms) {
    output.clear();
    std::u16string command = command_text(program, args);
    log_line(u"> " + command);
    std::vector<std::string> native_args;
    native_args.reserve(args.size());
    for (const std::u16string& a : args) native_args.push_back(path_to_native(a));
    os::ProcessResult result;
    int e = os::run_captured(path_to_native(program), native_args, timeout_ms, &result);
    if (e != 0) throw_win32(localized(u"Cannot start: ", u"Không chạy được: ") + command, e);
    output = utf8_to_wide(result.output);
    size_t start = 0;
    // The last line needs no newline: end becomes size(), start then passes it and the loop stops.
    // Empty output makes one round that logs nothing.
    while (start <= output.size()) {
        size_t end = output.find(u'\n', start);
        if (end == std::u16string::npos) end = output.size();
        std::u16string line = trim_spaces(std::u16string_view(output).substr(start, end - start));
        if (!line.empty()) log_line(u"  " + line);
        start = end + 1;
    }
    uint32_t code = static_cast<uint32_t>(result.exit_code);
    log_line(format_text(u"  exit code %u", code));
    return code;
}

ChildProcess::~ChildProcess() { release(); }

// The source is left with -1 in both handles, so its destructor neither kills the child nor closes
// the file.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      output_fd_(std::exchange(other.output_fd_, -1)),
      exit_code_(other.exit_code_),
      command_(std::move(other.command_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // The child held so far is killed and its file closed first; overwriting the handles would
        // lose both.
        release();
        pid_ = std::exchange(other.pid_, -1);
        output_fd_ = std::exchange(other.output_fd_, -1);
        exit_code_ = other.exit_code_;
        command_ = std::move(other.command_);
    }
    return *this;
}

void ChildProcess::release() {
    kill();
    if (output_fd_ >= 0) os::close_fd(output_fd_);
    output_fd_ = -1;
}

ChildProcess ChildProcess::start(const std::u16string& program, const std::vector<std::u16string>& args) {
    ChildProcess child;
    child.command_ = command_text(program, args);
    log_line(u"> " + child.command_);
    const std::u16string cannot = localized(u"Cannot start: ", u"Không chạy được: ") + child.command_;
    // The descriptor goes straight into child, so a throw further down closes it through the
    // destructor.
    if (int e = os::make_output_file(path_to_native(private_temp_dir()), &child.output_fd_); e != 0)
        throw_win32(cannot, e);
    std::vector<std::string> native_args;
    native_args.reserve(args.size());
    for (const std::u16string& a : args) native_args.push_back(path_to_native(a));
    if (int e = os::spawn_child(path_to_native(program), native_args, child.output_fd_, &child.pid_); e != 0)
        throw_win32(cannot, e);
    return child;
}

bool ChildProcess::running() {
    if (pid_ < 0) return false;
    bool exited = false;
    int code = 0;
    if (os::wait_child(pid_, false, &exited, &code) != 0) exited = true;  // not ours to wait for any more
    if (!exited) return true;
    exit_code_ = code;
    pid_ = -1;
    log_line(format_text(u"  exit code %d", exit_code_));
    return false;
}

bool ChildProcess::wait(uint32_t timeout_ms) {
    const uint64_t start = tick_ms();
    while (running()) {
        // Tested after running(), so a timeout of 0 still polls once. The child is left running on
        // a timeout; killing it is up to the caller.
        if (tick_ms() - start >= timeout_ms) return false;
        sleep_ms(20);
    }
    return true;
}

void ChildProcess::kill() {
    // This call also reaps a child that has just ended by itself, which keeps its real exit code.
    if (!running()) return;
    os::kill_child(pid_);
    bool exited = false;
    int code = 0;
    os::wait_child(pid_, true, &exited, &code);
    // 128 + 9 = 137 is the shell's code for a process ended by SIGKILL, used when the wait brings
    // no code.
    exit_code_ = exited ? code : 128 + 9;
    pid_ = -1;
    log_line(format_text(u"  exit code %d", exit_code_));
}

std::u16string output_tail(const std::u16string& output, size_t max_units) {
    if (output.size() <= max_units) return trim_spaces(output);
    // With max_units 4, "ab\ncd\nef" is cut to "d\nef" and gives "ef". A tail without a newline is
    // kept as it is, cut or not.
    std::u16string text = output.substr(output.size() - max_units);
    // A cut first line says nothing; start at the next whole one.
    if (size_t line = text.find(u'\n'); line != std::u16string::npos) text.erase(0, line + 1);
    return trim_spaces(text);
}

std::u16string ChildProcess::output_tail() const {
    if (output_fd_ < 0) return {};
    int64_t size = 0;
    if (os::file_size(output_fd_, &size) != 0 || size <= 0) return {};
    constexpr int64_t kTail = 2048;
    // Counted in bytes: a file of 5000 is read from 2952, one of 300 from 0, and then no line is
    // dropped.
    const int64_t from = std::max<int64_t>(0, size - kTail);
    std::string bytes(static_cast<size_t>(size - from), '\0');
    size_t got = 0;
    if (os::read_some_at(output_fd_, bytes.data(), bytes.size(), from, &got) != 0) return {};
    // The read may bring fewer bytes than asked for; the zeros behind them must not reach the
    // text.
    bytes.resize(got);
    std::u16string text = utf8_to_wide(bytes);
    // A cut first line says nothing; start at the next whole one.
    if (from > 0) {
        size_t line = text.find(u'\n');
        if (line != std::u16string::npos) text.erase(0, line + 1);
    }
    return trim_spaces(text);
}

}  // namespace qvx
