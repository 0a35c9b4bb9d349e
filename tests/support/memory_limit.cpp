/*
 * Runs a call in a forked child and brings its verdict back through a pipe as text. The build
 * picks one of two ways to bound memory, counting allocations under AddressSanitizer or an
 * address-space limit otherwise, and both offer start_measuring, measured_peak and over_limit to
 * run_child. The parent reads the report to its end, then collects the child, and falls back on
 * the exit status when no report came.
 */
#include "tests/support/memory_limit.h"

#include "engine/core/error.h"
#include "engine/core/text.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// GCC defines __SANITIZE_ADDRESS__ while Clang answers through __has_feature, which needs an #if
// of its own because other compilers could not parse the call.
#define QVX_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QVX_TEST_ASAN 1
#endif
#endif

#ifdef QVX_TEST_ASAN
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
extern "C" size_t __sanitizer_get_allocated_size(const volatile void* p);
#endif

namespace qvx::test {

namespace {

#ifdef QVX_TEST_ASAN
// Atomic because the hooks run on whichever thread allocates or frees.
std::atomic<int64_t> live_bytes{0};
std::atomic<int64_t> peak_bytes{0};

void on_malloc(const volatile void*, size_t size) {
    int64_t now = live_bytes.fetch_add(static_cast<int64_t>(size)) + static_cast<int64_t>(size);
    int64_t peak = peak_bytes.load();
    // A failed exchange loads the current peak into `peak`. With now 150 and another thread
    // storing 200 first, the next test is 150 > 200 and the loop ends without lowering the peak.
    while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
    }
}

void on_free(const volatile void* p) {
    // Blocks allocated before the counters were reset are subtracted too, so live_bytes measures
    // growth since the start and can go below zero.
    if (p) live_bytes.fetch_sub(static_cast<int64_t>(__sanitizer_get_allocated_size(p)));
}

void start_measuring(int64_t) {
    __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
    // Reset after the hooks are in, so that nothing counted during the installation remains.
    live_bytes = 0;
    peak_bytes = 0;
}
int64_t measured_peak() { return peak_bytes.load(); }
bool over_limit(int64_t limit) { return peak_bytes.load() > limit; }
#else
// The address space in use now, from /proc/self/statm (pages).
int64_t address_space_now() {
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return 0;
    long long pages = 0;
    if (std::fscanf(statm, "%lld", &pages) != 1) pages = 0;
    std::fclose(statm);
    return pages * sysconf(_SC_PAGESIZE);
}

void start_measuring(int64_t limit) {
    struct rlimit bound {};
    // RLIMIT_AS bounds the whole address space, so what is already mapped is added: 200 MiB in use
    // and a limit of 64 MiB give a bound of 264 MiB.
    bound.rlim_cur = bound.rlim_max = static_cast<rlim_t>(address_space_now() + limit);
    setrlimit(RLIMIT_AS, &bound);
}
int64_t measured_peak() { return -1; }
// Nothing to check afterwards here: an allocation past the bound has already failed inside the
// call.
bool over_limit(int64_t) { return false; }
#endif

void write_all(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        // A pipe may take only part of the text, so the rest is offered again.
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// The child's report: "ok" or the failure, then the peak on the last line.
[[noreturn]] void run_child(int out, int64_t limit, const std::function<void()>& call) {
    std::string failure;
    start_measuring(limit);
    // No exception may leave this function, or the child would unwind into its copy of the test
    // program.
    try {
        call();
    } catch (const Error& e) {
        failure = wide_to_utf8(e.message);
    } catch (const std::bad_alloc&) {
        failure = "out of memory";
    } catch (...) {
        failure = "an exception";
    }
    if (failure.empty() && over_limit(limit)) failure = "over the memory limit";
    // The peak goes last so that the parent can split at the last line break even when the failure
    // text has some of its own, as in "failed: out of memory\n-1".
    write_all(out, (failure.empty() ? std::string("ok") : "failed: " + failure) + "\n" +
                       std::to_string(measured_peak()));
    // Skips exit handlers and the flushing of stdio buffers copied from the parent, which could
    // otherwise print the same output twice.
    _exit(0);
}

}  // namespace

LimitedRun run_with_memory_limit(int64_t limit, const std::function<void()>& call) {
    LimitedRun result;
    int fds[2];
    if (pipe(fds) != 0) {
        result.failure = "no pipe";
        return result;
    }
    pid_t child = fork();
    if (child < 0) {
        result.failure = "no fork";
        return result;
    }
    if (child == 0) {
        close(fds[0]);
        run_child(fds[1], limit, call);
    }
    // While the parent held a write end of its own, read would never report the end of the data.
    close(fds[1]);
    std::string report;
    char buffer[4096];
    // Reading comes before waitpid because a child with more to say than the pipe holds blocks in
    // write until someone reads.
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0) break;
        report.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    size_t line = report.rfind('\n');
    if (line == std::string::npos) {
        result.failure = WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status))
                                             : "ended without a report";
        return result;
    }
    result.peak_bytes = std::stoll(report.substr(line + 1));
    const std::string first = report.substr(0, line);
    result.finished = first == "ok";
    if (!result.finished) result.failure = first;
    return result;
}

}  // namespace qvx::test
