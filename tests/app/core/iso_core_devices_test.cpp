// The device and virtual-drive wrappers against the real library: each one
// gives exactly what its entry gives when called by hand with the same
// arguments (the code and the text of a refusal). The arguments name no
// drive, disk or image that exists, so no device is ever touched.
#include "app/core/iso_core.h"
#include "app/core/iso_project.h"
#include "app/ui/language.h"

#include "qvx.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace Quorvantilexis::Core {
namespace {

const QString kDevice = QStringLiteral("/dev/qvx-test-no-such-drive");
const QString kImage = QStringLiteral("/nonexistent-qvx-test-folder/image.iso");
constexpr int32_t kDisk = 0x7FFFFFF0;  // no disk gets this diskseq in a test run

struct Outcome {
    int32_t result;
    QString text;
};

// The entry called by hand: its result and the thread's text right after.
Outcome Raw(int32_t result) { return {result, IsoCore::LastError()}; }

// The wrapper: 0 when it returned, else what its exception carried.
Outcome Wrapped(const std::function<void()>& call) {
    try {
        call();
        return {0, QString()};
    } catch (const CoreException& e) {
        return {e.Code(), e.Message()};
    }
}

struct WrapperCase {
    const char* name;
    std::function<int32_t()> raw;
    std::function<void()> wrapper;
};

class DeviceWrappers : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { L::SetVietnamese(GetParam()); }
    void TearDown() override { L::SetVietnamese(true); }
};

TEST_P(DeviceWrappers, PassTheEntrysRefusalThroughUnchanged) {
    IsoProject project = IsoProject::CreateNew();
    const QvxBurnOptions burn{0, 1, 0, 1};
    const QvxUsbOptions usb = IsoCore::UsbOptions(1, 0, true, QStringLiteral("LABEL"));
    const auto sink = std::make_shared<ProgressSink>();
    std::vector<char16_t> mountPoint(4096);
    const WrapperCase cases[] = {
        {"burn", [&] { return qvx_burn(Native::Text(kDevice), Native::Text(kImage), &burn, nullptr, nullptr); },
         [&] { IsoCore::Burn(kDevice, kImage, burn, sink); }},
        {"erase", [&] { return qvx_erase(Native::Text(kDevice), 1, nullptr, nullptr); },
         [&] { IsoCore::Erase(kDevice, true, sink); }},
        {"read disc", [&] { return qvx_read_disc(Native::Text(kDevice), Native::Text(kImage), nullptr, nullptr); },
         [&] { IsoCore::ReadDisc(kDevice, kImage, sink); }},
        {"write disk image", [&] { return qvx_write_disk_image(kDisk, Native::Text(kImage), 1, nullptr, nullptr); },
         [&] { IsoCore::WriteDiskImage(kDisk, kImage, true, sink); }},
        {"read disk image", [&] { return qvx_read_disk_image(kDisk, Native::Text(kImage), nullptr, nullptr); },
         [&] { IsoCore::ReadDiskImage(kDisk, kImage, sink); }},
        {"bootable USB", [&] { return qvx_make_bootable_usb(kDisk, project.Handle(), &usb, nullptr, nullptr); },
         [&] { IsoCore::MakeBootableUsb(kDisk, project, 1, 0, true, QStringLiteral("LABEL"), sink); }},
        {"mount",
         [&] { return qvx_mount(Native::Text(kImage), mountPoint.data(), static_cast<int32_t>(mountPoint.size())); },
         [&] { IsoCore::Mount(kImage); }},
    };
    for (const WrapperCase& c : cases) {
        const Outcome raw = Raw(c.raw());
        ASSERT_LT(raw.result, 0) << c.name << ": nothing here exists, so the entry must refuse";
        const Outcome wrapped = Wrapped(c.wrapper);
        EXPECT_EQ(wrapped.result, raw.result) << c.name;
        EXPECT_EQ(wrapped.text, raw.text) << c.name;
        EXPECT_FALSE(wrapped.text.isEmpty()) << c.name;
    }
}

// The lists either come back whole or fail as their entry does. Only
// removable disks are asked for: file-backed disks of other tests never
// show up in that list.
TEST_P(DeviceWrappers, ListsAnswerAsTheirEntries) {
    struct ListCase {
        const char* name;
        std::function<int32_t()> raw;
        std::function<std::size_t()> wrapper;
    };
    std::vector<char16_t> text(8192);
    const ListCase cases[] = {
        {"optical drives", [] { return qvx_optical_drives(nullptr, 0); },
         [] { return IsoCore::OpticalDrives().size(); }},
        {"removable disks", [] { return qvx_disks(nullptr, 0, 0); }, [] { return IsoCore::Disks(false).size(); }},
        {"mounted images", [&] { return qvx_mounted_images(text.data(), static_cast<int32_t>(text.size())); },
         [] { return IsoCore::MountedImages().size(); }},
    };
    for (const ListCase& c : cases) {
        const Outcome raw = Raw(c.raw());
        std::size_t count = 0;
        const Outcome wrapped = Wrapped([&] { count = c.wrapper(); });
        EXPECT_EQ(wrapped.result < 0, raw.result < 0) << c.name;
        if (raw.result < 0) {
            EXPECT_EQ(wrapped.result, raw.result) << c.name;
            EXPECT_EQ(wrapped.text, raw.text) << c.name;
        } else if (c.name != std::string_view("mounted images")) {
            EXPECT_EQ(count, static_cast<std::size_t>(raw.result)) << c.name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, DeviceWrappers, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Vietnamese" : "English"; });

}  // namespace
}  // namespace Quorvantilexis::Core
