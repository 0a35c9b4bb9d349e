// The kernel's view of a disk's partitions, on Linux, in place of the
// system's drive-layout requests.
#include "os_partitions.h"

#include "os_dir.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/blkpg.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace qvx::os {

namespace {

// Reads the kernel's partitions from sysfs and changes them through ioctls on the disk's
// descriptor. Sysfs is searched by the disk's device number, so callers need only an open
// descriptor and no name. Offsets and lengths are bytes on this side, and partition_node later
// uses the name and device number that kernel_partitions collected to find the matching node in
// /dev.
int ioctl_retrying(int fd, unsigned long request, void* argument) {
    for (;;) {
        if (::ioctl(fd, request, argument) == 0) return 0;
        if (errno != EINTR) return errno;
    }
}

// A small sysfs attribute as text, without its line break.
bool read_attribute(const std::string& path, std::string* text) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[64];
    // One read of at most 63 bytes is enough for the short numbers and "major:minor" pairs wanted
    // here.
    ssize_t got = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (got <= 0) return false;
    text->assign(buffer, static_cast<size_t>(got));
    while (!text->empty() && (text->back() == '\n' || text->back() == ' ')) text->pop_back();
    return true;
}

bool read_number(const std::string& path, int64_t* value) {
    std::string text;
    if (!read_attribute(path, &text) || text.empty()) return false;
    char* end = nullptr;
    // strtoll reports overflow only through errno, so it has to be cleared first. Trailing text
    // and negative values are refused too, and *value is then left as it was.
    errno = 0;
    long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != 0 || v < 0) return false;
    *value = v;
    return true;
}

// BLKPG takes two nested structures: the outer one names the operation and points to the inner
// one, which describes the partition. Both live on this stack frame, which lasts as long as the
// call.
int blkpg(int disk_fd, int op, int32_t number, int64_t start, int64_t length) {
    blkpg_partition part{};
    part.start = start;
    part.length = length;
    part.pno = number;
    blkpg_ioctl_arg arg{};
    arg.op = op;
    arg.datalen = sizeof part;
    arg.data = &part;
    return ioctl_retrying(disk_fd, BLKPG, &arg);
}

}  // namespace

int reread_partition_table(int disk_fd) { return ioctl_retrying(disk_fd, BLKRRPART, nullptr); }

int kernel_partitions(int disk_fd, std::vector<KernelPartition>* partitions) {
    partitions->clear();
    struct stat st {};
    if (::fstat(disk_fd, &st) != 0) return errno;
    if (!S_ISBLK(st.st_mode)) return ENOTBLK;
    // A disk with device number 8:16 is looked up as /sys/dev/block/8:16, whatever its node in
    // /dev is called.
    const std::string folder =
        "/sys/dev/block/" + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
    std::vector<DirEntry> entries;
    if (int e = list_dir(folder.c_str(), &entries); e != 0) return e;
    for (const DirEntry& entry : entries) {
        const std::string base = folder + "/" + entry.name;
        int64_t number = 0, start = 0, size = 0;
        // Only partition folders have a "partition" attribute; sizes are
        // in 512-byte units whatever the disk's sector size.
        if (!read_number(base + "/partition", &number) || !read_number(base + "/start", &start) ||
            !read_number(base + "/size", &size))
            continue;
        KernelPartition p;
        p.number = static_cast<int32_t>(number);
        // A start of 2048 in sysfs becomes 1048576 bytes, also on a disk with 4096-byte sectors.
        p.start = start * 512;
        p.length = size * 512;
        p.name = entry.name;
        std::string dev;
        // A partition whose device number cannot be read is still listed, with major and minor
        // left at 0.
        if (read_attribute(base + "/dev", &dev)) {
            unsigned maj = 0, min = 0;
            if (std::sscanf(dev.c_str(), "%u:%u", &maj, &min) == 2) {
                p.major = maj;
                p.minor = min;
            }
        }
        partitions->push_back(p);
    }
    return 0;
}

int delete_kernel_partition(int disk_fd, int32_t number) {
    // The kernel finds the partition to delete by its number alone, so start and length stay 0.
    return blkpg(disk_fd, BLKPG_DEL_PARTITION, number, 0, 0);
}

int add_kernel_partition(int disk_fd, int32_t number, int64_t start, int64_t length) {
    return blkpg(disk_fd, BLKPG_ADD_PARTITION, number, start, length);
}

int partition_node(const KernelPartition& partition, std::string* path) {
    // A slash in the name could lead to a path outside /dev or below a subfolder of it.
    if (partition.name.empty() || partition.name.find('/') != std::string::npos) return EINVAL;
    std::string candidate = "/dev/" + partition.name;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) != 0) return errno;
    // A node left over from another device may bear the same name; comparing numbers makes it
    // count as not there yet.
    if (!S_ISBLK(st.st_mode) || major(st.st_rdev) != partition.major || minor(st.st_rdev) != partition.minor)
        return ENOENT;
    *path = candidate;
    return 0;
}

}  // namespace qvx::os
