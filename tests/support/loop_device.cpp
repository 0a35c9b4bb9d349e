/*
 * Runs losetup, addpart and mount as child processes and checks their results against what the
 * kernel shows under /proc, /sys and /dev. A LoopDevice holds its attachment in device_, and an
 * empty device_ means that nothing is attached. TestMount goes by the mount table both to decide
 * whether mounting worked and to know when unmounting is done. The destructors clean up and report
 * a leftover as a test failure. Declare a TestMount after the LoopDevice it uses, so that it is
 * destroyed, and unmounted, first.
 */
#include "loop_device.h"

#include "peer_tools.h"

#include "engine/core/mount_table.h"
#include "engine/platform/os_mounts.h"

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace qvx::test {

namespace {

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// A file that cannot be opened reads as an empty string, which number() relies on.
std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return trimmed(text.str());
}

}  // namespace

std::string loop_devices_missing() {
    if (geteuid() != 0) return "not running as root";
    if (access("/dev/loop-control", F_OK) != 0) return "/dev/loop-control does not exist";
    if (!find_tool("losetup")) return "losetup is not installed";
    return {};
}

bool is_mounted(const std::string& device) {
    std::ifstream in("/proc/self/mountinfo");
    std::string table(std::istreambuf_iterator<char>(in), {});
    // The blanks on both sides keep "/dev/loop1" from matching an entry for "/dev/loop10" or
    // "/dev/loop1p1".
    return table.find(" " + device + " ") != std::string::npos;
}

bool is_mount_point(const std::filesystem::path& folder) {
    std::string text;
    if (os::read_mountinfo("/proc", &text) != 0) return false;
    // Paths are compared as text, so a relative folder or one reached through a symbolic link does
    // not match the kernel's resolved absolute path.
    for (const MountRecord& record : parse_mountinfo(text))
        if (record.mount_point == folder.string()) return true;
    return false;
}

int children_of_this_process() {
    int count = 0;
    DIR* proc = opendir("/proc");
    if (!proc) return -1;
    const std::string me = std::to_string(getpid());
    while (dirent* d = readdir(proc)) {
        // Entries that are not processes drop out by what they hold: "." leads to /proc/stat,
        // whose first line has no ')', and "self" is this process, whose parent is another one.
        std::ifstream stat(std::string("/proc/") + d->d_name + "/stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // "pid (name) state ppid ...": the name may hold blanks and parentheses.
        size_t close = line.rfind(')');
        // Skips the ')' and the blank after it. A start equal to the length is still valid for
        // substr and gives an empty string; one beyond it would throw.
        if (close == std::string::npos || close + 2 > line.size()) continue;
        std::istringstream fields(line.substr(close + 2));
        std::string state, parent;
        fields >> state >> parent;
        // A child that has exited but was not waited for still has its entry and is counted.
        if (parent == me) ++count;
    }
    closedir(proc);
    return count;
}

LoopDevice::LoopDevice(const std::filesystem::path& file, uint32_t sector_size) {
    ToolRun run = run_tool("losetup", {"--find", "--show", "--direct-io=on", "--sector-size",
                                       std::to_string(sector_size), file.string()});
    std::string out = trimmed(run.output);
    // The output mixes standard output and standard error, so its beginning is checked before it
    // is taken as a device path.
    if (run.exit_code == 0 && out.starts_with("/dev/loop")) {
        device_ = out;
    } else {
        error_ = "losetup failed: " + run.output;
    }
}

LoopDevice::~LoopDevice() {
    if (!detach()) ADD_FAILURE() << "cannot detach " << device_;
}

bool LoopDevice::detach() {
    if (device_.empty()) return true;
    // The kernel may still hold the device for a moment after a helper let go.
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (run_tool("losetup", {"--detach", device_}).exit_code == 0) {
            // Makes a second call, such as the destructor's after an explicit detach, return true
            // at once; ok() is false from here on.
            device_.clear();
            return true;
        }
        // Fifty attempts a tenth of a second apart add up to about five seconds of waiting.
        usleep(100000);
    }
    return false;
}

// For "/dev/loop3" the last slash is at 4, so the name starts at 5. Without a slash rfind gives
// npos, and npos + 1 wraps to 0, so an empty device_ gives an empty name.
std::string LoopDevice::name() const { return device_.substr(device_.rfind('/') + 1); }

int32_t LoopDevice::number() const {
    const std::string text = read_text("/sys/block/" + name() + "/diskseq");
    return text.empty() ? 0 : static_cast<int32_t>(std::stoll(text));
}

std::string LoopDevice::add_partition(int index, uint64_t start_units, uint64_t size_units) {
    ToolRun run = run_tool("addpart", {device_, std::to_string(index), std::to_string(start_units),
                                       std::to_string(size_units)});
    if (run.exit_code != 0) return {};
    // The kernel puts a "p" before the partition number when the disk's own name ends in a digit.
    const std::string node = device_ + "p" + std::to_string(index);
    // devtmpfs makes the node a moment after the kernel adds the partition.
    for (int attempt = 0; attempt < 50 && access(node.c_str(), F_OK) != 0; ++attempt) usleep(20000);
    return access(node.c_str(), F_OK) == 0 ? node : std::string();
}

TestMount::TestMount(const std::string& device, const std::filesystem::path& folder, const std::string& type,
                     const std::string& options)
    : folder_(folder) {
    std::filesystem::create_directories(folder);
    std::vector<std::string> args{device, folder.string()};
    // Each insert goes to the front, so the type ends up before the options: "-t ext4 -o ro
    // /dev/loop3 /folder".
    if (!options.empty()) args.insert(args.begin(), {"-o", options});
    if (type != "ntfs-3g") args.insert(args.begin(), {"-t", type});
    ToolRun run = run_tool(type == "ntfs-3g" ? "ntfs-3g" : "mount", args);
    ok_ = run.exit_code == 0 && is_mount_point(folder);
    if (!ok_) error_ = "mount failed: " + run.output;
}

TestMount::~TestMount() {
    // The mount table decides, not the result of unmount. The loop does not run at all when the
    // test has already unmounted the folder, and mounts stacked on one folder come off one per
    // pass.
    for (int attempt = 0; attempt < 50 && is_mount_point(folder_); ++attempt) {
        os::unmount(folder_.string());
        if (is_mount_point(folder_)) usleep(100000);
    }
    if (is_mount_point(folder_)) ADD_FAILURE() << "cannot unmount " << folder_;
}

}  // namespace qvx::test
