// Which disks are protected, on fake system trees: the system's own file
// systems through partitions, mapped and RAID devices, loop backing files,
// btrfs and FUSE sources; swap and the resume device; the extra path.
#include "engine/devices/disk_protection.h"
#include "engine/devices/disk_volumes.h"

#include "engine/core/paths.h"
#include "engine/core/text.h"
#include "engine/platform/os_kernel_files.h"

#include "tests/support/catch_error.h"
#include "tests/support/fake_system.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace qvx {
namespace {

using test::FakeSystem;

// Disks sda to sdh numbered 1 to 8, each with partitions 1 and 2, and two
// loop devices numbered 20 and 21.
void add_disks(FakeSystem& system) {
    const char* names[] = {"sda", "sdb", "sdc", "sdd", "sde", "sdf", "sdg", "sdh"};
    for (int i = 0; i < 8; ++i) {
        const std::string name = names[i];
        // Minors step by 16 a disk, so a device number in the cases below can be worked back: 8:65
        // is 4 * 16 + 1, the first partition of the fifth disk, sde1 on disk 5.
        const int minor = 16 * i;
        const std::string place = "pci0000:00/0000:00:17.0/ata" + std::to_string(i + 1) + "/host" +
                                  std::to_string(i) + "/target" + std::to_string(i) + ":0:0/" + std::to_string(i) +
                                  ":0:0:0";
        system.add_disk(test::fake_disk(name, "8:" + std::to_string(minor), static_cast<uint64_t>(i + 1), place));
        system.add_partition(name, name + "1", "8:" + std::to_string(minor + 1));
        system.add_partition(name, name + "2", "8:" + std::to_string(minor + 2));
    }
    system.add_disk(test::fake_disk("loop0", "7:0", 20));
    system.add_disk(test::fake_disk("loop1", "7:1", 21));
}

// Gives the path with its links resolved, or the path unchanged when that fails. The temp folder
// may be reached through a link, and a fake mount on the unresolved name would then not match.
std::string real(const std::string& path) {
    std::string out;
    return os::real_path(path, &out) == 0 ? out : path;
}

// The setup adds mounts, swap or mapped devices to a tree that already has the ten disks. The
// extra path plays the part of the source image; an empty one adds nothing to the expected set.
struct ProtectionCase {
    const char* name;
    std::function<void(FakeSystem&)> setup;
    std::string extra_path;
    DiskSet expected;
};

class ProtectedDisks : public ::testing::TestWithParam<ProtectionCase> {};

// The disks must be in place before the setup runs, since the setups name their partitions and
// loop devices.
TEST_P(ProtectedDisks, ResolvesTheDisksUnderneath) {
    FakeSystem system;
    add_disks(system);
    GetParam().setup(system);
    EXPECT_EQ(protected_disks(native_to_path(GetParam().extra_path)), GetParam().expected);
}

const ProtectionCase kProtectionCases[] = {
    {"RootOnAPartition", [](FakeSystem& s) { s.add_mount("8:2", "/", "ext4", "/dev/sda2"); }, "", {1}},
    {"RootOnAMappedDeviceOverAPartition",
     [](FakeSystem& s) {
         // The mount shows only 253:0, so the search has to go down through the device's members:
         // dm-0 to sdb2 to disk 2.
         s.add_virtual("dm-0", "253:0", {"sdb2"});
         s.add_mount("253:0", "/", "ext4", "/dev/mapper/root");
     },
     "", {2}},
    {"RootOnRaidOverTwoDisks",
     [](FakeSystem& s) {
         s.add_virtual("md0", "9:0", {"sdc1", "sdd1"});
         s.add_mount("9:0", "/", "ext4", "/dev/md0");
     },
     "", {3, 4}},
    {"RootOnMappedDeviceOverRaid",
     [](FakeSystem& s) {
         s.add_virtual("md0", "9:0", {"sdc1", "sdd1"});
         // Two levels down: dm-1 lies on md0, and md0 on sdc1 and sdd1, which gives disks 3 and 4.
         s.add_virtual("dm-1", "253:1", {"md0"});
         s.add_mount("253:1", "/", "xfs", "/dev/mapper/vg-root");
     },
     "", {3, 4}},
    {"RootOnALoopDeviceWhoseBackingFileIsOnAnotherDisk",
     [](FakeSystem& s) {
         s.add_mount("7:0", "/", "ext4", "/dev/loop0");
         s.add_mount("8:65", "/host", "ext4", "/dev/sde1");
         // The loop device counts as disk 20 itself, and its backing file adds the disk below:
         // /host/root.img lies on the mount of 8:65, which is sde1 on disk 5.
         s.set_loop_backing("loop0", "/host/root.img");
     },
     "", {5, 20}},
    {"RootOnBtrfsOverTwoDevices",
     [](FakeSystem& s) {
         // Btrfs mounts carry an anonymous device number, here 0:33, and name one member as their
         // source. The second member, sdg1 on disk 7, can only be found through the file system's
         // device list.
         s.add_mount("0:33", "/", "btrfs", "/dev/sdf1");
         s.add_btrfs("4f1c6b8e-0000-4000-8000-000000000001", {"sdf1", "sdg1"});
     },
     "", {6, 7}},
    {"ASwapFileOnAnotherDisk",
     [](FakeSystem& s) {
         s.add_mount("8:2", "/", "ext4", "/dev/sda2");
         s.add_mount("8:17", "/var", "ext4", "/dev/sdb1");
         // The file is traced through the mount that holds it, /var on sdb1, and not through the
         // root. The blank in its name is escaped in the kernel's swap list and has to be decoded
         // first.
         s.add_swap("/var/swap file", "file");
     },
     "", {1, 2}},
    {"ASwapPartition",
     [](FakeSystem& s) {
         s.add_mount("8:2", "/", "ext4", "/dev/sda2");
         s.add_swap("/dev/sdc2", "partition");
     },
     "", {1, 3}},
    {"TheResumeDevice",
     [](FakeSystem& s) {
         s.add_mount("8:2", "/", "ext4", "/dev/sda2");
         // Nothing is mounted or swapped there. The number alone counts: 49 is 3 * 16 + 1, so sdd1
         // on disk 4.
         s.set_resume("8:49");
     },
     "", {1, 4}},
    {"BootEfiOnItsOwnDisk",
     [](FakeSystem& s) {
         s.add_mount("8:2", "/", "ext4", "/dev/sda2");
         s.add_mount("8:65", "/boot/efi", "vfat", "/dev/sde1");
     },
     "", {1, 5}},
    {"TheRunningProgram",
     [](FakeSystem& s) {
         s.add_mount("8:2", "/", "ext4", "/dev/sda2");
         s.add_mount("8:81", "/opt/qvx-test-program", "ext4", "/dev/sdf1");
         s.set_program("/opt/qvx-test-program/bin/quorvantilexis");
     },
     "", {1, 6}},
    {"TheTempFolder",
     [](FakeSystem& s) {
         s.add_mount("8:2", "/", "ext4", "/dev/sda2");
         // The mount point is the resolved temp folder of the machine running the test. The type
         // is made up: the device number 8:97, sdg1, is what leads to disk 7.
         s.add_mount("8:97", real(path_to_native(temp_dir())), "tmpfs-on-disk", "/dev/sdg1");
     },
     "", {1, 7}},
    {"AnImageOnAFuseblkMountIsJudgedByItsSource",
     [](FakeSystem& s) {
         s.add_mount("8:2", "/", "ext4", "/dev/sda2");
         // The number 0:45 matches no block device, so the source /dev/sdh1 has to give disk 8.
         s.add_mount("0:45", "/media/qvx-test-ntfs", "fuseblk", "/dev/sdh1");
     },
     "/media/qvx-test-ntfs/image.iso", {1, 8}},
    {"AnImageThatDoesNotExistYetIsJudgedByItsNearestFolder",
     [](FakeSystem& s) {
         s.add_mount("8:2", "/", "ext4", "/dev/sda2");
         // Neither the image nor its folder exists, so the path is judged by the part above them,
         // the mount on sdg1. Falling back to the root instead would leave disk 7 open to being
         // overwritten.
         s.add_mount("8:97", "/qvx-test-data", "ext4", "/dev/sdg1");
     },
     "/qvx-test-data/new folder/image.iso", {1, 7}},
    {"AnImageOnAMountPointWithBlanks",
     [](FakeSystem& s) {
         s.add_mount("8:2", "/", "ext4", "/dev/sda2");
         s.add_mount("8:113", "/media/qvx test disk", "ext4", "/dev/sdh1");
         s.add_mount("8:114", "/media/qvx test", "ext4", "/dev/sdh2");
     },
     "/media/qvx test disk/image.iso", {1, 8}},
    {"TheLoopDeviceBackedByTheImageItself",
     [](FakeSystem& s) {
         s.add_mount("8:2", "/", "ext4", "/dev/sda2");
         // The image lies on the root file system, which gives disk 1. Disk 21 joins because
         // writing to loop1 would write into the image being read.
         s.set_loop_backing("loop1", "/qvx-test-data/image.iso");
     },
     "/qvx-test-data/image.iso", {1, 21}},
    {"ALoopOfLoopsEndsWithoutHanging",
     [](FakeSystem& s) {
         s.add_mount("7:0", "/", "ext4", "/dev/loop0");
         s.add_mount("7:1", "/qvx-test-a", "ext4", "/dev/loop1");
         // Each loop device's backing file lies on the other: loop0 leads to /qvx-test-a on loop1,
         // and loop1 leads to the root on loop0. The search has to stop at disks it has already
         // taken, and ends with both loop disks and no disk underneath.
         s.set_loop_backing("loop0", "/qvx-test-a/b.img");
         s.set_loop_backing("loop1", "/b.img");
     },
     "", {20, 21}},
    {"NothingMountedProtectsNothing", [](FakeSystem&) {}, "", {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ProtectedDisks, ::testing::ValuesIn(kProtectionCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RefuseProtectedDisk, RefusesTheSystemDiskAndTheImageDiskAlone) {
    FakeSystem system;
    add_disks(system);
    system.add_mount("8:2", "/", "ext4", "/dev/sda2");
    system.add_mount("8:33", "/qvx-test-data", "ext4", "/dev/sdc1");
    const std::u16string image = u"/qvx-test-data/image.iso";

    Error e = test::catch_error([&] { refuse_protected_disk(1, u""); });
    EXPECT_EQ(e.code, -7);
    EXPECT_NE(e.message.find(u"cannot be overwritten"), std::u16string::npos);
    EXPECT_EQ(test::catch_error([&] { refuse_protected_disk(3, image); }).code, -7);
    // Disk 3 is refused above only because the image lies on it; without the image the same disk
    // is free to write.
    EXPECT_NO_THROW(refuse_protected_disk(3, u""));
    EXPECT_NO_THROW(refuse_protected_disk(2, image));
}

TEST(DisksOfPath, AddsTheDisksOfOnePathOnly) {
    FakeSystem system;
    add_disks(system);
    system.add_mount("8:2", "/", "ext4", "/dev/sda2");
    system.add_mount("8:33", "/qvx-test-data", "ext4", "/dev/sdc1");
    DiskSet set;
    disks_of_path(u"/qvx-test-data/x/y.img", set);
    // The root's disk 1 is missing on purpose: only the mount nearest to the path counts, and the
    // system's own disks are not mixed in.
    EXPECT_EQ(set, (DiskSet{3}));
    // An empty path leaves the set as it was; it neither clears it nor adds the root's disk.
    disks_of_path(u"", set);
    EXPECT_EQ(set, (DiskSet{3}));
}

TEST(DisksOfPath, ManyPathsAtOnceAddWhatEachAddsAlone) {
    FakeSystem system;
    add_disks(system);
    system.add_mount("8:2", "/", "ext4", "/dev/sda2");
    system.add_mount("8:33", "/qvx-test-data", "ext4", "/dev/sdc1");
    system.add_mount("8:81", "/qvx-test-more", "ext4", "/dev/sdf1");
    system.set_loop_backing("loop0", "/qvx-test-more/a.img");
    system.set_loop_backing("loop1", "/qvx-test-data/b.img");
    DiskSet set;
    // The first path gives disk 3 only. a.img gives 6 and, because it backs loop0, also 20; b.img
    // gives 3 and 21. The empty and the repeated path change nothing.
    disks_of_paths({u"/qvx-test-data/x/y.img", u"", u"/qvx-test-more/a.img", u"/qvx-test-data/b.img",
                    u"/qvx-test-data/x/y.img"},
                   set);
    EXPECT_EQ(set, (DiskSet{3, 6, 20, 21}));
    DiskSet none;
    disks_of_paths({}, none);
    EXPECT_TRUE(none.empty());
}

TEST(DisksOfVolume, FollowsADeviceNodeToItsDisks) {
    FakeSystem system;
    add_disks(system);
    system.add_virtual("md0", "9:0", {"sdc1", "sdd1"});
    DiskSet set;
    disks_of_volume(u"/dev/sdb2", set);
    disks_of_volume(u"/dev/md0", set);
    // A node that does not exist adds nothing and raises no error, and what the earlier calls put
    // in the set stays.
    disks_of_volume(u"/dev/nothing9", set);
    EXPECT_EQ(set, (DiskSet{2, 3, 4}));
}

TEST(RefuseProtectedDisk, SpeaksVietnameseWhenAsked) {
    FakeSystem system;
    add_disks(system);
    system.add_mount("8:2", "/", "ext4", "/dev/sda2");
    set_vietnamese(true);
    Error e = test::catch_error([&] { refuse_protected_disk(1, u""); });
    // The language outlives this test, so it is switched back as soon as the message has been
    // caught.
    set_vietnamese(false);
    EXPECT_EQ(e.message, u"Ổ này chứa hệ thống, chương trình đang chạy, thư mục tạm hoặc chính tệp ảnh nguồn. "
                         u"Không thể ghi đè.");
}

TEST(VolumeDiskExtents, PlacesPartitionsWholeDisksAndRaidOnTheirDisks) {
    FakeSystem system;
    add_disks(system);
    system.add_virtual("md0", "9:0", {"sdc1", "sdd2"});
    std::vector<DiskExtent> extents;
    ASSERT_TRUE(volume_disk_extents(u"/dev/sdb2", extents));
    ASSERT_EQ(extents.size(), 1u);
    EXPECT_EQ(extents[0].disk, 2);
    // In the fake tree the second partition starts at unit 2048 and is 2048 units long, so both
    // values are 1048576 bytes.
    EXPECT_EQ(extents[0].offset, 2048 * 512);
    EXPECT_EQ(extents[0].length, 2048 * 512);
    ASSERT_TRUE(volume_disk_extents(u"/dev/sde", extents));
    EXPECT_EQ(extents[0].disk, 5);
    EXPECT_EQ(extents[0].offset, 0);
    // A whole disk is one extent from 0 over its full size, here 512 MiB.
    EXPECT_EQ(extents[0].length, int64_t{1} << 29);
    ASSERT_TRUE(volume_disk_extents(u"/dev/md0", extents));
    // One extent for each member of the array, in the order of the members.
    ASSERT_EQ(extents.size(), 2u);
    EXPECT_EQ(extents[0].disk, 3);
    EXPECT_EQ(extents[1].disk, 4);
    // The vector still holds the two extents of md0 here. A failed call has to empty it, or a
    // caller could take the old extents for the new volume.
    EXPECT_FALSE(volume_disk_extents(u"/dev/nothing", extents));
    EXPECT_TRUE(extents.empty());
}

TEST(VolumesOfDisk, ListsThePartitionNodes) {
    FakeSystem system;
    add_disks(system);
    const std::string dev = (system.root() / "dev").string();
    EXPECT_EQ(volumes_of_disk(3),
              (std::vector<std::u16string>{native_to_path(dev + "/sdc1"), native_to_path(dev + "/sdc2")}));
    EXPECT_TRUE(volumes_of_disk(99).empty());
}

}  // namespace
}  // namespace qvx
