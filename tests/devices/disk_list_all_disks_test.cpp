// The listing of this machine's own disks, as root, with a loop device of
// the test's own among them. Runs alone: it sees every disk.
#include "engine/devices/disk_list.h"
#include "engine/devices/disk_protection.h"

#include "engine/core/text.h"

#include "tests/support/loop_device.h"
#include "tests/support/peer_tools.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace qvx {
namespace {

// Partitions a 32 MiB image file, attaches it as a loop device, puts ext4 on its partition, mounts
// that and compares the listing of the running machine with what was set up. The order matters:
// the table is written while the image is still a plain file, and the partition node must exist
// before mkfs and the mount can use it. One full listing feeds the checks on the loop device, the
// protection marks and the sort order, while a second, shorter listing must not contain the loop
// device. The lookup by number copies the entry out and gives nullopt when the number is not
// listed.
std::optional<DiskInfo> find(const std::vector<DiskInfo>& disks, int32_t number) {
    auto it = std::find_if(disks.begin(), disks.end(), [&](const DiskInfo& d) { return d.number == number; });
    if (it == disks.end()) return std::nullopt;
    return *it;
}

class AllDisks : public test::TempDirTest {};

TEST_F(AllDisks, ListsALoopDeviceWithItsTableAndMountOnlyWhenAllAreAsked) {
    QVX_REQUIRE_LOOP_DEVICES();
    QVX_REQUIRE_TOOL("sfdisk");
    QVX_REQUIRE_TOOL("mkfs.ext4");
    QVX_REQUIRE_TOOL("addpart");
    test::write_file(tmp / "disk.bin", std::vector<uint8_t>(32u << 20, 0));
    // Without a label line sfdisk writes an MBR table, which the style check below relies on. The
    // partition ends at sector 2048 + 30720 = 32768, exactly the end of the 32 MiB image at 512
    // bytes a sector.
    ASSERT_EQ(test::run_tool("sh", {"-c", "echo 'start=2048, size=30720, type=83' | sfdisk -q " +
                                              (tmp / "disk.bin").string()})
                  .exit_code,
              0);
    test::LoopDevice loop(tmp / "disk.bin", 512);
    ASSERT_TRUE(loop.ok()) << loop.error();
    // Start and length repeat the sfdisk line, so the node covers the same sectors as the table
    // entry.
    const std::string partition = loop.add_partition(1, 2048, 30720);
    ASSERT_FALSE(partition.empty());
    ASSERT_EQ(test::run_tool("mkfs.ext4", {"-q", "-F", partition}).exit_code, 0);
    // The blank in the folder name must come back as a plain blank in the mounts text, although
    // the kernel's mount table writes it as an octal escape.
    test::TestMount mount(partition, tmp / "my stick", "ext4");
    ASSERT_TRUE(mount.ok()) << mount.error();

    const std::vector<DiskInfo> all = list_disks(true);
    std::optional<DiskInfo> ours = find(all, loop.number());
    ASSERT_TRUE(ours);
    EXPECT_EQ(ours->bus, DiskBus::FileBacked);
    EXPECT_EQ(ours->size, 32ll << 20);
    EXPECT_EQ(ours->bytes_per_sector, 512);
    EXPECT_EQ(ours->partition_style, PartitionStyle::Mbr);
    EXPECT_EQ(ours->device, native_to_path(loop.device()));
    EXPECT_EQ(ours->mounts, tmp.u16("my stick"));
    EXPECT_EQ(ours->model, u"Disk " + utf8_to_wide(std::to_string(loop.number())));
    EXPECT_FALSE(ours->is_protected);
    EXPECT_FALSE(find(list_disks(false), loop.number()));

    // Every disk holding the system is marked, and no other.
    const DiskSet protected_set = protected_disks(u"");
    for (const DiskInfo& disk : all) EXPECT_EQ(disk.is_protected, protected_set.count(disk.number) == 1) << disk.number;
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end(),
                               [](const DiskInfo& a, const DiskInfo& b) { return a.number < b.number; }));
}

}  // namespace
}  // namespace qvx
