/*
 * Gives the test process mounts of its own and looks for what virtual drives leave behind in
 * /sys/block and /proc. The namespace has to be entered before the test mounts anything. The two
 * searches show one moment only, so a test waiting for a device or a daemon to go can repeat them
 * through eventually().
 */
#include "mount_namespace.h"

#include "peer_tools.h"

#include <dirent.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace qvx::test {

namespace {

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

std::string enter_private_mount_namespace() {
    if (unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
    // The new namespace starts as a copy that keeps the old propagation, so mounts under a shared
    // "/" would still reach other processes. Changing propagation uses only the target and the
    // flags, hence the null arguments.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("making / private: ") + std::strerror(errno);
    return {};
}

std::string fuse_iso_missing() {
    if (access("/dev/fuse", R_OK | W_OK) != 0) return "/dev/fuse cannot be opened";
    if (!find_tool("fuseiso")) return "fuseiso is not installed";
    return {};
}

std::vector<std::string> loops_backed_by(const std::filesystem::path& file) {
    std::vector<std::string> loops;
    // The kernel reports a resolved absolute path, so the wanted one is resolved as well; the weak
    // form accepts a file that does not exist.
    const std::string wanted = std::filesystem::weakly_canonical(file).string();
    DIR* block = opendir("/sys/block");
    if (!block) return loops;
    while (dirent* d = readdir(block)) {
        const std::string name = d->d_name;
        if (name.rfind("loop", 0) != 0) continue;
        // A loop device with nothing attached has no backing_file and reads as empty.
        std::string backing = read_all("/sys/block/" + name + "/loop/backing_file");
        while (!backing.empty() && backing.back() == '\n') backing.pop_back();
        if (backing == wanted) loops.push_back(name);
    }
    closedir(block);
    return loops;
}

std::vector<int> processes_naming(const std::filesystem::path& folder) {
    std::vector<int> found;
    DIR* proc = opendir("/proc");
    if (!proc) return found;
    const std::string wanted = folder.string();
    while (dirent* d = readdir(proc)) {
        // atoi gives 0 for names that are not numbers, such as "self" or "meminfo".
        const int pid = std::atoi(d->d_name);
        if (pid <= 0) continue;
        std::string line = read_all(std::string("/proc/") + d->d_name + "/cmdline");
        // Arguments are NUL-separated; compare each.
        std::stringstream parts(line);
        std::string argument;
        while (std::getline(parts, argument, '\0')) {
            // Whole arguments must be equal, so "/tmp/a" does not match "/tmp/ab". The break lists
            // a process once even if it names the folder twice.
            if (argument == wanted) {
                found.push_back(pid);
                break;
            }
        }
    }
    closedir(proc);
    return found;
}

bool eventually(const std::function<bool()>& condition) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (condition()) return true;
        usleep(50000);
    }
    // One more look after the last of the hundred 50 ms sleeps, so that this wait counts too.
    return condition();
}

}  // namespace qvx::test
