// The disk listing on fake system trees: which disks qualify, their bus,
// size, model, mount points, partition style and protection.
#include "engine/devices/disk_list.h"

#include "engine/core/text.h"

#include "tests/support/fake_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace qvx {
namespace {

using test::FakeDisk;
using test::FakeSystem;

// Builds fake system trees, runs the real disk listing over them and checks the fields of the
// entries that come back. The constants are the device paths under which fake disks are placed,
// and they are what gives a disk its bus. One parameterized test covers the bus alone with a
// single disk per tree; the others start from a shared set of six disks, add their own disks,
// partitions or mounts, and only then call the listing. Tests look entries up by disk number, so
// the numbers handed out in the setup are part of each expectation.
const char kUsb[] = "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0";
const char kSata[] = "pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0";
const char kSdSlot[] = "platform/fe320000.mmc/mmc_host/mmc0/mmc0:aaaa";
const char kNvme[] = "pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0";
const char kVirtio[] = "pci0000:00/0000:00:02.0/virtio1";

std::optional<DiskInfo> find(const std::vector<DiskInfo>& disks, int32_t number) {
    auto it = std::find_if(disks.begin(), disks.end(), [&](const DiskInfo& d) { return d.number == number; });
    if (it == disks.end()) return std::nullopt;
    return *it;
}

// The signature sits at bytes 510 and 511 whatever the sector size, so with 4096-byte sectors it
// still lies inside the first sector. The buffer spans two sectors to leave room for a GPT header
// in the second.
std::vector<uint8_t> mbr_sectors(size_t sector) {
    std::vector<uint8_t> bytes(sector * 2, 0);
    bytes[510] = 0x55;
    bytes[511] = 0xAA;
    return bytes;
}

// The header signature goes at the start of the second sector: byte 512 or byte 4096. The MBR
// signature stays in place, as on a real GPT disk, so a reader that looked at it alone would
// report Mbr.
std::vector<uint8_t> gpt_sectors(size_t sector) {
    std::vector<uint8_t> bytes = mbr_sectors(sector);
    std::copy_n("EFI PART", 8, bytes.begin() + static_cast<long>(sector));
    return bytes;
}

// An empty parent stands for a disk with no bus path above it, as for the loop device. An empty
// card type is used for the disks that are not cards.
struct BusCase {
    const char* name;
    std::string parent;
    std::string card_type;
    std::string disk_name;
    DiskBus bus;
};

class ListingBus : public ::testing::TestWithParam<BusCase> {};

TEST_P(ListingBus, ComesFromTheWaySysfsReachesTheDisk) {
    FakeSystem system;
    FakeDisk disk = test::fake_disk(GetParam().disk_name, "8:16", 5, GetParam().parent);
    disk.card_type = GetParam().card_type;
    system.add_disk(disk);
    const std::vector<DiskInfo> disks = list_disks(true);
    // Must stop the test on a wrong count, because the next line indexes the first entry.
    ASSERT_EQ(disks.size(), 1u);
    EXPECT_EQ(disks[0].bus, GetParam().bus);
}

// The SD and MMC cases share the same path and disk name, so the card type alone must separate
// them. The virtio path names a bus outside the known ones and has to end as Unknown, not as a
// guess.
const BusCase kBusCases[] = {
    {"UsbStick", kUsb, "", "sdb", DiskBus::Usb},
    {"SdCard", kSdSlot, "SD", "mmcblk0", DiskBus::Sd},
    {"MmcCard", kSdSlot, "MMC", "mmcblk0", DiskBus::Mmc},
    {"Sata", kSata, "", "sda", DiskBus::Sata},
    {"Nvme", kNvme, "", "nvme0n1", DiskBus::Nvme},
    {"Loop", "", "", "loop3", DiskBus::FileBacked},
    {"VirtioIsUnknown", kVirtio, "", "vda", DiskBus::Unknown},
};

INSTANTIATE_TEST_SUITE_P(Cases, ListingBus, ::testing::ValuesIn(kBusCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Six disks numbered 1 to 6, one for each reason to be kept or dropped: plain SATA, USB, SD card,
// removable on SATA, loop and NVMe. Tests that add disks use other numbers, so that a lookup by
// number stays unique.
class Listing : public ::testing::Test {
protected:
    void SetUp() override {
        system.add_disk(test::fake_disk("sda", "8:0", 1, kSata));      // internal, not removable
        system.add_disk(test::fake_disk("sdb", "8:16", 2, kUsb));      // a USB stick
        FakeDisk card = test::fake_disk("mmcblk0", "179:0", 3, kSdSlot);
        card.card_type = "SD";
        card.card_name = "SD64G";
        system.add_disk(card);
        FakeDisk reader = test::fake_disk("sdc", "8:32", 4, kSata);  // removable on SATA
        reader.removable = true;
        system.add_disk(reader);
        FakeDisk loop = test::fake_disk("loop0", "7:0", 5);
        // Marked removable so that the short listing has to drop it for being a loop device, and
        // not for lacking the flag.
        loop.removable = true;
        system.add_disk(loop);
        system.add_disk(test::fake_disk("nvme0n1", "259:0", 6, kNvme));
    }
    FakeSystem system;
};

TEST_F(Listing, WithoutAllKeepsRemovableUsbAndCardDisksButNeverLoopDevices) {
    std::vector<int32_t> numbers;
    for (const DiskInfo& d : list_disks(false)) numbers.push_back(d.number);
    // Disk 2 stays for its USB bus, 3 as a card and 4 for its removable flag. Disks 1 and 6 have
    // none of these.
    EXPECT_EQ(numbers, (std::vector<int32_t>{2, 3, 4}));
}

TEST_F(Listing, WithAllKeepsEveryDiskInNumberOrder) {
    std::vector<int32_t> numbers;
    for (const DiskInfo& d : list_disks(true)) numbers.push_back(d.number);
    EXPECT_EQ(numbers, (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
}

TEST_F(Listing, LeavesOutSizelessDisksAndNumbersNoRecordCanCarry) {
    FakeDisk empty_reader = test::fake_disk("sdd", "8:48", 7, kUsb);
    empty_reader.size_units = 0;
    system.add_disk(empty_reader);
    // The numbers are 64-bit here but int32_t in the listing. 2147483648 is one past the largest
    // value and must be dropped instead of wrapping to a negative number; 2147483647 below still
    // fits. Number 0 is dropped as well.
    system.add_disk(test::fake_disk("sde", "8:64", 2147483648ull, kUsb));
    system.add_disk(test::fake_disk("sdf", "8:80", 0, kUsb));
    system.add_disk(test::fake_disk("sdg", "8:96", 2147483647ull, kUsb));
    std::vector<int32_t> numbers;
    for (const DiskInfo& d : list_disks(false)) numbers.push_back(d.number);
    EXPECT_EQ(numbers, (std::vector<int32_t>{2, 3, 4, 2147483647}));
}

TEST_F(Listing, LeavesOutRamDisksMappedRaidAndOpticalDevices) {
    const char* names[] = {"zram0", "ram0", "dm-0", "md0", "sr0"};
    // They get a USB parent, which would otherwise qualify them, so the name or kind of device has
    // to rule them out. The count then stays at the six disks of the setup.
    for (int i = 0; i < 5; ++i) system.add_disk(test::fake_disk(names[i], "250:" + std::to_string(i), 40 + i, kUsb));
    EXPECT_EQ(list_disks(true).size(), 6u);
}

TEST_F(Listing, FillsSizeSectorDeviceAndModel) {
    FakeDisk stick = test::fake_disk("sdh", "8:112", 9, kUsb);
    stick.vendor = "SanDisk";
    stick.model = "Ultra Fit";
    // The size counts units of 512 bytes even though the logical sector is 4096: 60063744 * 512 =
    // 30752636928 bytes. Multiplying by the logical sector would give eight times too much.
    stick.size_units = 60063744;
    stick.logical_sector = 4096;
    stick.removable = true;
    system.add_disk(stick);
    FakeDisk virtio = test::fake_disk("vdb", "254:16", 12, kVirtio);
    // A virtio vendor is a bare hex id and no model is set, so the text falls back to the disk
    // number, "Disk 12", instead of showing the id.
    virtio.vendor = "0x1af4";
    system.add_disk(virtio);
    const std::vector<DiskInfo> disks = list_disks(true);
    std::optional<DiskInfo> info = find(disks, 9);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->size, 60063744ll * 512);
    EXPECT_EQ(info->bytes_per_sector, 4096);
    EXPECT_TRUE(info->removable);
    EXPECT_EQ(info->model, u"SanDisk Ultra Fit");
    EXPECT_EQ(info->device, native_to_path((system.root() / "dev/sdh").string()));
    EXPECT_EQ(find(disks, 3)->model, u"SD64G");
    EXPECT_EQ(find(disks, 2)->model, u"Disk 2");
    EXPECT_EQ(find(disks, 12)->model, u"Disk 12");
}

TEST_F(Listing, JoinsTheMountPointsOfTheDiskAndItsPartitions) {
    system.add_partition("sdb", "sdb1", "8:17");
    system.add_partition("sdb", "sdb2", "8:18");
    system.add_partition("sdc", "sdc1", "8:33");
    // The mapped device lies on sdb2, so what is mounted from it counts as a mount of disk 2.
    system.add_virtual("dm-3", "253:3", {"sdb2"});
    system.add_mount("8:17", "/media/user/MY STICK", "vfat", "/dev/sdb1");
    system.add_mount("8:33", "/media/user/other", "ext4", "/dev/sdc1");
    // The device number 0:51 belongs to no disk in the tree; only the source /dev/sdb1 leads to
    // disk 2. The backslash in the name must survive the escaping of the mount table.
    system.add_mount("0:51", "/media/user/ntfs\\part", "fuseblk", "/dev/sdb1");
    system.add_mount("253:3", "/srv/mapped", "ext4", "/dev/mapper/x");
    // The same mount a second time must not repeat its folder in the joined text.
    system.add_mount("8:17", "/media/user/MY STICK", "vfat", "/dev/sdb1");
    const std::vector<DiskInfo> disks = list_disks(false);
    // The folders stand in the order in which they were mounted, joined by a semicolon and a
    // blank.
    EXPECT_EQ(find(disks, 2)->mounts, u"/media/user/MY STICK; /media/user/ntfs\\part; /srv/mapped");
    EXPECT_EQ(find(disks, 4)->mounts, u"/media/user/other");
    EXPECT_EQ(find(disks, 3)->mounts, u"");
}

TEST_F(Listing, MarksTheDiskOfTheRootFileSystemProtected) {
    system.add_partition("sda", "sda2", "8:2");
    // The mount names a partition, but the mark has to land on the whole disk that holds it.
    system.add_mount("8:2", "/", "ext4", "/dev/sda2");
    const std::vector<DiskInfo> disks = list_disks(true);
    EXPECT_TRUE(find(disks, 1)->is_protected);
    EXPECT_FALSE(find(disks, 2)->is_protected);
}

TEST_F(Listing, ReadsThePartitionStyleAtTheLogicalSectorSize) {
    FakeDisk big_sectors = test::fake_disk("sdi", "8:128", 10, kUsb);
    big_sectors.logical_sector = 4096;
    system.add_disk(big_sectors);
    FakeDisk misread = test::fake_disk("sdj", "8:144", 11, kUsb);
    misread.logical_sector = 4096;
    system.add_disk(misread);
    system.write_device("sdb", mbr_sectors(512));
    system.write_device("mmcblk0", gpt_sectors(512));
    // Two sectors of zeros carry neither signature, so a readable disk without a table is Raw too.
    system.write_device("sdc", std::vector<uint8_t>(1024, 0));
    system.write_device("sdi", gpt_sectors(4096));
    // A GPT header at byte 512 is no header on a disk of 4096-byte sectors.
    system.write_device("sdj", gpt_sectors(512));
    const std::vector<DiskInfo> disks = list_disks(true);
    EXPECT_EQ(find(disks, 2)->partition_style, PartitionStyle::Mbr);
    EXPECT_EQ(find(disks, 3)->partition_style, PartitionStyle::Gpt);
    EXPECT_EQ(find(disks, 4)->partition_style, PartitionStyle::Raw);
    EXPECT_EQ(find(disks, 10)->partition_style, PartitionStyle::Gpt);
    EXPECT_EQ(find(disks, 11)->partition_style, PartitionStyle::Raw);
    // No node to read at all.
    EXPECT_EQ(find(disks, 6)->partition_style, PartitionStyle::Raw);
}

}  // namespace
}  // namespace qvx
