// The virtual-drive entries without root: what mounting refuses before any
// work, the listing as a text out over a mount table of the test's own,
// and unmounting checked against that listing.
#include "engine/api/qvx.h"
#include "engine/core/text.h"
#include "engine/devices/virtual_drive.h"

#include "tests/api/entry_support.h"
#include "tests/support/fake_system.h"
#include "tests/support/print_u16.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace qvx {
namespace {

namespace fs = std::filesystem;
using test::last_error;

// The virtual drive code takes its base folder from the seam, which SetUp points into the temp
// folder, so no test works in the real one.
class MountEntriesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Loop devices "exist": the refusals below come before any of them is asked for.
        test::write_file(system.root() / "dev" / "loop-control", std::string());
        // Only named here, not made. Tests can then take its absence as proof that a refused mount
        // did nothing, or put a link or a folder of their own there.
        seam.base_folder = tmp.u16("base");
        set_virtual_drive_seam(&seam);
    }
    // The seam is a member of the fixture and is reached by pointer, so it has to be taken back
    // before the fixture goes.
    void TearDown() override { set_virtual_drive_seam(nullptr); }

    int32_t mount(const std::u16string& path) {
        // Filled anew for each call, so a NUL at the front was written by this call and is not
        // left from the one before.
        buffer.assign(64, u'#');
        return qvx_mount(path.c_str(), buffer.data(), static_cast<int32_t>(buffer.size()));
    }

    test::FakeSystem system;
    test::TempDir tmp;
    VirtualDriveSeam seam;
    std::u16string buffer;
};

TEST_F(MountEntriesTest, WithoutLoopDevicesNothingMounts) {
    fs::remove(system.root() / "dev" / "loop-control");
    // Also for a name that is not .iso: availability is told first.
    for (const char16_t* path : {u"/iso/a.iso", u"/iso/a.img"}) {
        EXPECT_EQ(mount(path), -8);
        EXPECT_EQ(last_error(), u"Virtual drives are not available: loop devices are missing.");
        EXPECT_EQ(buffer[0], u'\0');
        // Ends with each round of the loop, so the next path is checked in English again.
        test::Language vietnamese(true);
        EXPECT_EQ(mount(path), -8);
        EXPECT_EQ(last_error(), u"Không dùng được ổ ảo: thiếu thiết bị loop.");
    }
    EXPECT_FALSE(fs::exists(tmp / "base"));
}

TEST_F(MountEntriesTest, OnlyIsoFilesAreMounted) {
    // None of these files exists, so -8 shows that the name is judged before the file is looked
    // for. Only the last extension counts: a.iso.img fails, and so does .isox, which merely starts
    // like .iso. An empty path gets the same answer, unlike a null one, which gives -3.
    for (const char16_t* path : {u"/iso/a.img", u"/iso/a", u"/iso/a.iso.img", u"/iso/a.isox", u"",
                                 u"/iso/a.bin", u"/iso/a.nrg"}) {
        EXPECT_EQ(mount(path), -8) << wide_to_utf8(path);
        EXPECT_EQ(last_error(),
                  u"The system can only mount .iso files. Convert the image to ISO first (Tools > Convert).");
    }
    test::Language vietnamese(true);
    EXPECT_EQ(mount(u"/iso/a.img"), -8);
    EXPECT_EQ(last_error(), u"Hệ thống chỉ gắn được tệp .iso. Hãy chuyển ảnh sang ISO trước (Công cụ > Chuyển đổi).");
    EXPECT_FALSE(fs::exists(tmp / "base"));
}

TEST_F(MountEntriesTest, NamesThatAreNoImageFileAreRefusedAtOnce) {
    // Capitals pass the extension test; the missing file is what stops it.
    EXPECT_EQ(mount(tmp.u16("MISSING.ISO")), -6);
    // Only the start is compared; what follows the line break is left open.
    EXPECT_EQ(last_error().rfind(u"Cannot open the image as a virtual disk: " + tmp.u16("MISSING.ISO") + u"\r\n", 0),
              0u)
        << last_error();

    // Opening a pipe for reading waits until someone writes to it, so a mount that simply opened
    // the name would hang. The time limit below checks that the refusal comes without such a wait.
    ASSERT_EQ(mkfifo((tmp / "pipe.iso").c_str(), 0600), 0);
    fs::create_directory(tmp / "folder.iso");
    for (const char* name : {"pipe.iso", "folder.iso"}) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(mount(tmp.u16(name)), -3) << name;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        EXPECT_EQ(last_error(), u"Cannot open file: " + tmp.u16(name) + u"\r\nThe name exists and is not a regular file.");
        EXPECT_EQ(buffer[0], u'\0');
    }
    EXPECT_FALSE(fs::exists(tmp / "base"));

    buffer.assign(8, u'#');
    EXPECT_EQ(qvx_mount(nullptr, buffer.data(), 8), -3);
    EXPECT_EQ(last_error(), u"Invalid argument.");
    // Even with a null path the buffer ends up holding an empty text, so a caller who ignores the
    // code reads nothing stale.
    EXPECT_EQ(buffer[0], u'\0');
    EXPECT_EQ(qvx_mount(nullptr, nullptr, 0), -3);
}

// The base folder is made by root, for root: one that a link stands for,
// or that another user owns, is not used, and nothing is made in it.
TEST_F(MountEntriesTest, TheBaseFolderMustBeARealFolderOfItsOwn) {
    // A regular file with the right extension, so that the call gets past the name and file checks
    // and as far as the base folder.
    test::write_file(tmp / "image.iso", std::string(4096, 'x'));
    fs::create_directory(tmp / "elsewhere");
    fs::create_directory_symlink(tmp / "elsewhere", tmp / "base");
    EXPECT_EQ(mount(tmp.u16("image.iso")), -4);
    EXPECT_EQ(last_error().rfind(u"The folder for virtual drives cannot be used: " + tmp.u16("base") + u"\r\n", 0), 0u)
        << last_error();
    EXPECT_TRUE(fs::is_empty(tmp / "elsewhere"));
    // Removes the link and not the folder it leads to, which frees the name for the real folder
    // below.
    fs::remove(tmp / "base");

    // The skip leaves the test here, so the link half above has already run for every user.
    if (geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
    fs::create_directory(tmp / "base");
    // An id that is not root's; only the owner makes this folder unfit, and the code is -7 where
    // the link gave -4.
    ASSERT_EQ(chown((tmp / "base").c_str(), 4321, 4321), 0);
    EXPECT_EQ(mount(tmp.u16("image.iso")), -7);
    EXPECT_EQ(last_error().rfind(u"The folder for virtual drives cannot be used: ", 0), 0u) << last_error();
    EXPECT_TRUE(fs::is_empty(tmp / "base"));
    EXPECT_EQ(qvx_mounted_images(nullptr, 0), 0);
}

class MountedImagesTest : public MountEntriesTest {
protected:
    void SetUp() override {
        // First, because it sets up the seam and the loop control file that the rest builds on.
        MountEntriesTest::SetUp();
        fs::create_directory(tmp / "base");
        // Resolved, so that the mount points below are real paths even if the temp folder is
        // reached through a link.
        base = fs::canonical(tmp / "base").string();
        system.add_mount("7:0", base + "/disc", "iso9660", "/dev/loop0");
        system.add_mount("0:50", base + "/Album_2024", "fuse.fuseiso", "fuseiso");
        system.add_mount("7:2", base + "/unknown", "udf", "/dev/loop2");
        // Starts with the base folder's path but leads out of it, so comparing the beginning alone
        // would wrongly list it.
        system.add_mount("7:3", base + "/../elsewhere", "udf", "/dev/loop3");
        system.add_mount("8:1", "/", "ext4", "/dev/sda1");
        // The file beside a mount point, with .image added to its name, holds the path of the
        // image. "unknown" has none, and its line in the listing ends right after the bar.
        test::write_file(base + "/disc.image", std::string("/iso/disc.iso"));
        // The line break in this path is listed as \012, as each entry must stay on one line.
        test::write_file(base + "/Album_2024.image", std::string("/iso/Album 2024\n.iso"));
    }
    std::string base;
};

TEST_F(MountedImagesTest, TheListingIsATextOut) {
    const std::u16string b = native_to_path(base);
    // Album_2024 comes before disc although it was added later, so the listing does not follow the
    // mount table. The entries leading outside and for the root are absent.
    const std::u16string text =
        b + u"/Album_2024|/iso/Album 2024\\012.iso\r\n" + b + u"/disc|/iso/disc.iso\r\n" + b + u"/unknown|\r\n";
    const auto length = static_cast<int32_t>(text.size());
    EXPECT_EQ(qvx_mounted_images(nullptr, 0), length);
    EXPECT_EQ(last_error(), u"");
    for (int32_t capacity : {-1, 0, 1, 10, length, length + 1}) {
        SCOPED_TRACE(testing::Message() << "capacity " << capacity);
        // Two units longer than the text: with capacity length + 1 the NUL takes one, and the last
        // '#' shows that nothing went further.
        std::u16string out(static_cast<size_t>(length) + 2, u'#');
        EXPECT_EQ(qvx_mounted_images(out.data(), capacity), length);
        std::u16string expected(out.size(), u'#');
        if (capacity > 0) {
            // One unit is kept for the NUL: capacity 10 leaves 9 units of text, capacity 1 only
            // the NUL, and capacity equal to the length loses the final line feed.
            const size_t kept = std::min(text.size(), static_cast<size_t>(capacity - 1));
            expected.replace(0, kept + 1, text.substr(0, kept) + u'\0');
        }
        EXPECT_EQ(out, expected);
    }
}

TEST_F(MountedImagesTest, NoBaseFolderNoImages) {
    // Changed after SetUp handed over the seam, and the new value counts for the next call.
    seam.base_folder = tmp.u16("absent");
    EXPECT_EQ(qvx_mounted_images(nullptr, 0), 0);
    // A base folder reached through a link is not ours to list.
    fs::create_directory_symlink(tmp / "base", tmp / "link");
    // The link leads to the folder whose mounts were just set up, so 0 comes from the link and not
    // from an empty table.
    seam.base_folder = tmp.u16("link");
    EXPECT_EQ(qvx_mounted_images(nullptr, 0), 0);
    EXPECT_EQ(last_error(), u"");
}

TEST_F(MountedImagesTest, UnmountTakesOnlyAListedMountPoint) {
    EXPECT_EQ(qvx_unmount(nullptr), -3);
    EXPECT_EQ(last_error(), u"Invalid argument.");
    EXPECT_EQ(qvx_unmount(u""), -3);
    const std::u16string b = native_to_path(base);
    // Points must match a listed one exactly: "dis" is only the start of a name, and "disc/"
    // differs by its slash. The first and the last are in the mount table but not in the listing,
    // and that is enough to refuse them.
    for (const std::u16string& point :
         {b + u"/../elsewhere", b + u"/dis", b + u"/disc/", b, b + u"/nothing", std::u16string(u"/")}) {
        EXPECT_EQ(qvx_unmount(point.c_str()), -6) << wide_to_utf8(point);
        EXPECT_EQ(last_error(), u"No image is mounted at this place: " + point);
    }
    test::Language vietnamese(true);
    EXPECT_EQ(qvx_unmount(u"/x\ny"), -6);
    // The line break is escaped in the message as it is in the listing.
    EXPECT_EQ(last_error(), u"Không có ảnh nào được gắn tại vị trí này: /x\\012y");
}

}  // namespace
}  // namespace qvx
