/*
 * Makes the kernel's partition list of an open disk match the plan, then waits for the device node
 * and returns its path. A table reread comes first; if it fails or is_ours rejects the list, the
 * listed partitions are deleted, the planned one is added, and the list is fetched and judged
 * again. Failures that end the sync are reported through fail_sync.
 */
#include "partition_table_kernel.h"

#include "../core/clock.h"
#include "../core/error.h"
#include "../core/text.h"
#include "../platform/os_partitions.h"

#include <vector>

namespace qvx {

namespace {

constexpr int kNodePasses = 120;  // 30 seconds, 250 ms apart
constexpr uint32_t kNodePauseMs = 250;

[[noreturn]] void fail_sync(int os_error) {
    const std::u16string text =
        localized(u"The system did not mount the new partition.", u"Hệ thống không gắn (mount) phân vùng mới.");
    if (os_error != 0) throw_win32(text, os_error);
    throw_error(ErrorCode::IoError, text);
}

std::vector<os::KernelPartition> partitions_of(int disk_fd) {
    std::vector<os::KernelPartition> parts;
    if (int e = os::kernel_partitions(disk_fd, &parts); e != 0) fail_sync(e);
    return parts;
}

bool is_ours(const std::vector<os::KernelPartition>& parts, const PartitionPlan& plan) {
    return parts.size() == 1 && parts[0].number == 1 && parts[0].start == plan.offset &&
           parts[0].length == plan.length;
}

}  // namespace

std::u16string sync_kernel_partition(int disk_fd, const PartitionPlan& plan) {
    const bool reread = os::reread_partition_table(disk_fd) == 0;
    std::vector<os::KernelPartition> parts = partitions_of(disk_fd);
    // A failed reread forces the rebuild even if the old list happens to match.
    if (!reread || !is_ours(parts, plan)) {
        for (const os::KernelPartition& p : parts) {
            if (int e = os::delete_kernel_partition(disk_fd, p.number); e != 0) fail_sync(e);
        }
        if (int e = os::add_kernel_partition(disk_fd, 1, plan.offset, plan.length); e != 0) fail_sync(e);
        parts = partitions_of(disk_fd);
        if (!is_ours(parts, plan)) fail_sync(0);
    }
    for (int pass = 0; pass < kNodePasses; ++pass) {
        std::string node;
        // Any error counts as a node that is not there yet and is retried.
        if (os::partition_node(parts[0], &node) == 0) return native_to_path(node);
        sleep_ms(kNodePauseMs);
    }
    fail_sync(0);
}

}  // namespace qvx
