// The disk entries on a loop device over an image file, as root: the loop
// device in the listing of every disk and not among the removable ones, an
// ISO written raw and verified, the disk backed up, and a number that went
// with its disk. It lists every disk, so it runs alone.
#include "engine/api/qvx.h"
#include "engine/core/text.h"

#include "tests/api/entry_support.h"
#include "tests/support/loop_device.h"
#include "tests/support/progress_recorder.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace qvx {
namespace {

namespace fs = std::filesystem;
using test::last_error;

constexpr size_t kDiskSize = 24u << 20;

std::vector<QvxDisk> disks(bool all) {
    std::vector<QvxDisk> records(static_cast<size_t>(std::max(qvx_disks(nullptr, 0, all ? 1 : 0), 0)) + 8);
    const int32_t count = qvx_disks(records.data(), static_cast<int32_t>(records.size()), all ? 1 : 0);
    records.resize(static_cast<size_t>(std::clamp<int32_t>(count, 0, static_cast<int32_t>(records.size()))));
    return records;
}

std::optional<QvxDisk> find(const std::vector<QvxDisk>& list, int32_t number) {
    for (const QvxDisk& disk : list)
        if (disk.number == number) return disk;
    return std::nullopt;
}

TEST(DiskEntriesOnLoopDevices, ListWriteVerifyBackUp) {
    QVX_REQUIRE_LOOP_DEVICES();
    test::TempDir tmp;
    test::write_file(tmp / "disk.bin", test::pattern_bytes(kDiskSize, 5));
    std::optional<test::LoopDevice> loop(std::in_place, tmp / "disk.bin");
    ASSERT_TRUE(loop->ok()) << loop->error();
    const int32_t number = loop->number();

    const std::optional<QvxDisk> listed = find(disks(true), number);
    ASSERT_TRUE(listed.has_value());
    EXPECT_EQ(std::u16string(listed->device), utf8_to_wide(loop->device()));
    EXPECT_EQ(listed->busType, 15);
    EXPECT_EQ(listed->size, static_cast<int64_t>(kDiskSize));
    EXPECT_EQ(listed->isProtected, 0);
    EXPECT_FALSE(find(disks(false), number).has_value());

    const std::vector<uint8_t> image = test::pattern_bytes((5u << 20) + 300, 8);
    test::write_file(tmp / "image.iso", image);
    test::RunningClock clock;
    test::CallbackLog log;
    EXPECT_EQ(qvx_write_disk_image(number, tmp.u16("image.iso").c_str(), 1, test::log_callback, &log), 0)
        << wide_to_utf8(last_error());
    EXPECT_EQ(last_error(), u"");
    EXPECT_GT(log.calls, 0);
    const std::vector<uint8_t> disk = test::read_file(tmp / "disk.bin");
    EXPECT_TRUE(std::equal(image.begin(), image.end(), disk.begin()));

    EXPECT_EQ(qvx_read_disk_image(number, tmp.u16("backup.img").c_str(), nullptr, nullptr), 0)
        << wide_to_utf8(last_error());
    EXPECT_EQ(test::read_file(tmp / "backup.img"), disk);

    // A cancel at the first report: -2, and the backup's partial file goes.
    log = {0, 1};
    EXPECT_EQ(qvx_read_disk_image(number, tmp.u16("cancelled.img").c_str(), test::log_callback, &log), -2);
    EXPECT_EQ(last_error(), u"Operation cancelled.");
    EXPECT_FALSE(fs::exists(tmp / "cancelled.img"));

    ASSERT_TRUE(loop->detach());
    EXPECT_EQ(qvx_read_disk_image(number, tmp.u16("late.img").c_str(), nullptr, nullptr), -6);
    EXPECT_EQ(qvx_write_disk_image(number, tmp.u16("image.iso").c_str(), 0, nullptr, nullptr), -6);
    EXPECT_FALSE(fs::exists(tmp / "late.img"));
}

}  // namespace
}  // namespace qvx
