#include "loop_device.h"

#include "peer_tools.h"

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace qvx::test {

std::string loop_devices_missing() {
    if (geteuid() != 0) return "not running as root";
    if (access("/dev/loop-control", F_OK) != 0) return "/dev/loop-control does not exist";
    if (!find_tool("losetup")) return "losetup is not installed";
    return {};
}

bool is_mounted(const std::string& device) {
    std::ifstream in("/proc/self/mountinfo");
    std::string table(std::istreambuf_iterator<char>(in), {});
    return table.find(" " + device + " ") != std::string::npos;
}

int children_of_this_process() {
    int count = 0;
    DIR* proc = opendir("/proc");
    if (!proc) return -1;
    const std::string me = std::to_string(getpid());
    while (dirent* d = readdir(proc)) {
        std::ifstream stat(std::string("/proc/") + d->d_name + "/stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // "pid (name) state ppid ...": the name may hold blanks and parentheses.
        size_t close = line.rfind(')');
        if (close == std::string::npos || close + 2 > line.size()) continue;
        std::istringstream fields(line.substr(close + 2));
        std::string state, parent;
        fields >> state >> parent;
        if (parent == me) ++count;
    }
    closedir(proc);
    return count;
}

LoopDevice::LoopDevice(const std::filesystem::path& file, uint32_t sector_size) {
    ToolRun run = run_tool("losetup", {"--find", "--show", "--sector-size", std::to_string(sector_size),
                                       file.string()});
    std::string out = run.output;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    if (run.exit_code == 0 && out.starts_with("/dev/loop")) {
        device_ = out;
    } else {
        error_ = "losetup failed: " + run.output;
    }
}

LoopDevice::~LoopDevice() {
    if (device_.empty()) return;
    // The kernel may still hold the device for a moment after a helper let go.
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (run_tool("losetup", {"--detach", device_}).exit_code == 0) return;
        usleep(100000);
    }
    ADD_FAILURE() << "cannot detach " << device_;
}

std::string LoopDevice::name() const { return device_.substr(device_.rfind('/') + 1); }

}  // namespace qvx::test
