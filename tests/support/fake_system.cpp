/*
 * Builds a folder tree in the layout of sysfs, procfs and /dev, and points the engine's system
 * roots at it. Each device gets a real folder below sys/devices, and links elsewhere in the tree
 * lead to it. folders_ remembers those folders by device name, so a device must be added before
 * anything that builds on it. Mounts and swaps are kept as lines, and their file is rewritten
 * whole after each addition.
 */
#include "fake_system.h"

#include <stdexcept>

namespace qvx::test {

namespace fs = std::filesystem;

namespace {

// Makes the missing parent folders, so callers may write attributes in any order, and ends the
// text with a newline as sysfs attributes do.
void put(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    write_file(file, text + "\n");
}

// A link from `at` to `target`, relative as sysfs makes them.
void link(const fs::path& target, const fs::path& at) {
    fs::create_directories(at.parent_path());
    // The path is taken from the folder holding the link, not from the link itself: sys/block/sdb
    // leads to ../devices/virtual/block/sdb.
    fs::create_directory_symlink(fs::relative(target, at.parent_path()), at);
}

// Blanks separate the fields in these files, so a blank inside a name is written as a backslash
// and its octal code: "a b" becomes "a\040b". The backslash is escaped as well, to keep the text
// unambiguous.
std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case ' ': out += "\\040"; break;
            case '\t': out += "\\011"; break;
            case '\n': out += "\\012"; break;
            case '\\': out += "\\134"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace

FakeDisk fake_disk(const std::string& name, const std::string& dev, uint64_t sequence, const std::string& parent) {
    FakeDisk disk;
    disk.name = name;
    disk.dev = dev;
    disk.sequence = sequence;
    disk.parent = parent;
    // 1048576 units of 512 bytes.
    disk.size_units = 1 << 20;
    return disk;
}

FakeSystem::FakeSystem() {
    roots_.sys = (dir_.path() / "sys").string();
    roots_.proc = (dir_.path() / "proc").string();
    roots_.dev = (dir_.path() / "dev").string();
    roots_.stat_files = false;
    for (const char* folder : {"sys/block", "sys/dev/block", "sys/class/block", "sys/power", "proc/self", "dev"})
        fs::create_directories(dir_.path() / folder);
    // Both files exist from the start, with no mounts and only the header line for swap, so a test
    // that adds none still has something to read.
    write_mountinfo();
    write_swaps();
    // The engine is given the address of a member, so the roots must stay set no longer than this
    // object lives; the destructor takes them out.
    set_system_roots(&roots_);
}

FakeSystem::~FakeSystem() { set_system_roots(nullptr); }

fs::path FakeSystem::folder_of(const std::string& name) const {
    auto it = folders_.find(name);
    // A misspelt name or a wrong order of calls stops the test here instead of building a broken
    // tree.
    if (it == folders_.end()) throw std::runtime_error("no fake device " + name);
    return it->second;
}

// Makes a device findable both by number and by name, then registers its folder. A name or number
// used twice throws, as the link is already there.
void FakeSystem::link_device(const std::string& name, const std::string& dev, const fs::path& folder) {
    put(folder / "dev", dev);
    link(folder, sys() / "dev/block" / dev);
    link(folder, sys() / "class/block" / name);
    folders_[name] = folder;
}

void FakeSystem::add_disk(const FakeDisk& disk) {
    // With no parent, "sdb" lands in sys/devices/virtual/block/sdb.
    const fs::path folder = sys() / "devices" / (disk.parent.empty() ? "virtual" : disk.parent) / "block" / disk.name;
    link_device(disk.name, disk.dev, folder);
    link(folder, sys() / "block" / disk.name);
    if (disk.sequence != 0) put(folder / "diskseq", std::to_string(disk.sequence));
    put(folder / "size", std::to_string(disk.size_units));
    put(folder / "removable", disk.removable ? "1" : "0");
    put(folder / "queue/logical_block_size", std::to_string(disk.logical_sector));
    fs::create_directories(folder / "holders");
    fs::create_directories(folder / "slaves");
    // SCSI pads vendor and model with blanks.
    if (!disk.vendor.empty()) put(folder / "device/vendor", disk.vendor + "   ");
    if (!disk.model.empty()) put(folder / "device/model", disk.model + "    ");
    if (!disk.card_name.empty()) put(folder / "device/name", disk.card_name);
    if (!disk.card_type.empty()) put(folder / "device/type", disk.card_type);
}

void FakeSystem::add_partition(const std::string& disk, const std::string& name, const std::string& dev,
                               uint64_t start_units, uint64_t size_units) {
    // A partition's folder lies inside its disk's folder, which is how sysfs shows what it belongs
    // to.
    const fs::path folder = folder_of(disk) / name;
    link_device(name, dev, folder);
    put(folder / "partition", std::to_string(folders_.size()));
    put(folder / "start", std::to_string(start_units));
    put(folder / "size", std::to_string(size_units));
    fs::create_directories(folder / "holders");
}

void FakeSystem::add_virtual(const std::string& name, const std::string& dev, const std::vector<std::string>& slaves) {
    const fs::path folder = sys() / "devices/virtual/block" / name;
    link_device(name, dev, folder);
    link(folder, sys() / "block" / name);
    put(folder / "size", "2048");
    fs::create_directories(folder / "slaves");
    fs::create_directories(folder / "holders");
    // Each relation is linked from both ends, so it can be followed down through slaves and up
    // through holders. For "md0" on "sda1", md0/slaves/sda1 and sda1/holders/md0 are both made.
    for (const std::string& slave : slaves) {
        link(folder_of(slave), folder / "slaves" / slave);
        link(folder, folder_of(slave) / "holders" / name);
    }
}

void FakeSystem::set_loop_backing(const std::string& loop, const std::string& file) {
    // Throws unless the loop device was added before.
    put(folder_of(loop) / "loop/backing_file", file);
}

void FakeSystem::add_btrfs(const std::string& uuid, const std::vector<std::string>& devices) {
    const fs::path folder = sys() / "fs/btrfs" / uuid / "devices";
    fs::create_directories(folder);
    for (const std::string& device : devices) link(folder_of(device), folder / device);
}

void FakeSystem::add_mount(const std::string& dev, const std::string& mount_point, const std::string& fs_type,
                           const std::string& source) {
    // Ids count up from 20, so each line has its own. A first mount of 8:17 at "/mnt/a b" reads
    // "20 1 8:17 / /mnt/a\040b rw,relatime shared:1 - vfat /dev/sdb1 rw".
    const int id = 20 + static_cast<int>(mount_lines_.size());
    mount_lines_.push_back(std::to_string(id) + " 1 " + dev + " / " + escaped(mount_point) +
                           " rw,relatime shared:1 - " + fs_type + " " + escaped(source) + " rw");
    write_mountinfo();
}

void FakeSystem::add_swap(const std::string& file, const std::string& type) {
    swap_lines_.push_back(escaped(file) + "\t\t\t\t" + type + "\t\t1048572\t\t0\t\t-2");
    write_swaps();
}

void FakeSystem::set_resume(const std::string& dev) { put(sys() / "power/resume", dev); }

void FakeSystem::set_program(const std::string& path) {
    // A link can't be created over an existing one, so the old one goes first; on the first call
    // there is nothing to remove, which is no error. The path itself need not exist.
    fs::remove(dir_.path() / "proc/self/exe");
    fs::create_symlink(path, dir_.path() / "proc/self/exe");
}

void FakeSystem::write_device(const std::string& name, const std::vector<uint8_t>& bytes) {
    // Needs no added device: the name is used only as a file name below dev.
    write_file(dir_.path() / "dev" / name, bytes);
}

void FakeSystem::write_mountinfo() const {
    std::string text;
    for (const std::string& line : mount_lines_) text += line + "\n";
    write_file(dir_.path() / "proc/self/mountinfo", text);
}

void FakeSystem::write_swaps() const {
    std::string text = "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n";
    for (const std::string& line : swap_lines_) text += line + "\n";
    write_file(dir_.path() / "proc/swaps", text);
}

}  // namespace qvx::test
