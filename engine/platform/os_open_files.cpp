// Which processes hold which block devices open, from procfs, on Linux.
#include "os_open_files.h"

#include "os_dir.h"
#include "os_kernel_files.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace qvx::os {

namespace {

// Finds who holds block devices open by walking the numeric folders of procfs and calling stat on
// the entries of their fd folders. A process with two descriptors on one device is reported twice,
// since nothing here merges duplicates. Results are appended to what the caller's vector already
// holds.
bool is_number(const std::string& name) {
    // At most nine digits: the largest id let through, 999999999, fits an int, so the std::stoi
    // below cannot throw.
    if (name.empty() || name.size() > 9) return false;
    for (char c : name)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

int list_open_block_devices(const std::string& proc_root, std::vector<OpenBlockDevice>* found) {
    std::vector<DirEntry> processes;
    // An error is returned only when no entry came with it; otherwise the walk goes on with what
    // was listed.
    if (int e = list_dir(proc_root.c_str(), &processes); e != 0 && processes.empty()) return e;
    for (const DirEntry& process : processes) {
        if (!is_number(process.name)) continue;
        const std::string folder = proc_root + "/" + process.name + "/fd";
        std::vector<DirEntry> descriptors;
        list_dir(folder.c_str(), &descriptors);
        for (const DirEntry& descriptor : descriptors) {
            // stat follows the descriptor's link to the open file itself.
            struct stat st {};
            if (stat((folder + "/" + descriptor.name).c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) continue;
            found->push_back(
                OpenBlockDevice{std::stoi(process.name), DeviceNumber{major(st.st_rdev), minor(st.st_rdev)}});
        }
    }
    return 0;
}

std::string process_name(const std::string& proc_root, int process_id) {
    std::string text;
    read_text_file(proc_root + "/" + std::to_string(process_id) + "/comm", 4096, &text);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

}  // namespace qvx::os
