// Images written by our engine, mounted as root in a mount namespace of the
// test's own below a temporary base folder, read back through the mount,
// listed and unmounted; after each test no loop device, FUSE daemon, folder
// or record of it is left.
#include "engine/core/error.h"
#include "engine/core/image_project.h"
#include "engine/core/progress.h"
#include "engine/core/text.h"
#include "engine/devices/usb_tools.h"
#include "engine/devices/virtual_drive.h"

#include "tests/support/catch_error.h"
#include "tests/support/fake_clock.h"
#include "tests/support/iso_maker.h"
#include "tests/support/language.h"
#include "tests/support/log_capture.h"
#include "tests/support/loop_device.h"
#include "tests/support/mount_namespace.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

namespace qvx {
namespace {

namespace fs = std::filesystem;

// Relative path -> content of every file below the folder ("/" ends folders).
std::map<std::string, std::vector<uint8_t>> tree_of(const fs::path& folder) {
    // Serves both the source folder and the mounted image, so equal maps mean that names, folders
    // and bytes all survived. The slash on folders keeps empty ones in the comparison.
    std::map<std::string, std::vector<uint8_t>> tree;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = fs::relative(it->path(), folder).string();
        if (it->is_directory())
            tree[rel + "/"] = {};
        else
            tree[rel] = test::read_file(it->path());
    }
    return tree;
}

// The options field of the mount table's line for the folder.
std::string mount_options(const std::string& folder) {
    // In each line of mountinfo the fifth field is the mount point and the sixth its own options.
    // The kernel writes a blank in a path as an escape, so the plain comparison works only for
    // folders without blanks, such as Album_2024.
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point, options;
        fields >> id >> parent >> device >> root >> point >> options;
        if (point == folder) return options;
    }
    // An unknown folder gives an empty text, which fails the option checks of the caller instead
    // of passing unnoticed.
    return {};
}

// SetUp points the engine at a base folder inside the temporary one, then writes an image from a
// small tree with the engine's own save. Tests mount that image, look at the mount from outside
// through the mount table, the processes and the loop devices, and unmount it. TearDown unmounts
// what a failed test left and takes the seam out again. The seam is installed by address, so a
// test may still change its fields before it mounts.
class VirtualDriveMountTest : public ::testing::Test {
protected:
    void SetUp() override {
        QVX_REQUIRE_PRIVATE_MOUNTS();
        seam.base_folder = test::u16(tmp / "base");
        set_virtual_drive_seam(&seam);
        // Set only after the seam is in place. If SetUp stops earlier, TearDown finds false and
        // leaves the engine alone.
        installed = true;
        fs::create_directories(tmp / "tree");
        test::make_sample_tree(tmp / "tree");
        test::write_file(tmp / "tree" / "Bài hát.txt", std::string("xin chào\n"));
        test::write_file(tmp / "tree" / "big.bin", test::pattern_bytes(5 * 1000 * 1000 + 7, 3));
        ImageProject project;
        // The entries are added one by one to folder 1, the project's root, and not the folder as
        // a whole. That puts them at the top of the image, where tree_of finds the same relative
        // paths as in the source.
        for (const auto& entry : fs::directory_iterator(tmp / "tree")) project.add_path(1, test::u16(entry.path()), false);
        Progress progress{};
        project.save(test::u16(image), 7, progress);
    }

    void TearDown() override {
        // gtest calls TearDown even when SetUp skipped the test, and then there is no seam to take
        // out.
        if (!installed) return;
        // A failed test still leaves nothing mounted behind.
        for (const MountedImage& mounted : list_mounted_images()) {
            try {
                // The list is a copy, so unmounting while going through it is fine. An error is
                // recorded and the loop goes on, so one stuck mount does not keep the others from
                // being unmounted.
                unmount_image(mounted.mount_point);
            } catch (const Error&) {
                ADD_FAILURE() << "left mounted: " << wide_to_utf8(mounted.mount_point);
            }
        }
        // The seam goes only after the unmounting, because listing and unmounting look in the base
        // folder it names.
        set_virtual_drive_seam(nullptr);
        // The loop device may disappear a little after the unmount, so the check is repeated for a
        // while instead of made once.
        EXPECT_TRUE(test::eventually([&] { return test::loops_backed_by(image).empty(); }));
    }

    // Everything of a mount is gone: the mount, its folder and record, the
    // loop device over the image and the FUSE daemon that served it.
    void expect_all_gone(const std::u16string& mount_point) {
        // Every mount of the image must be unmounted before this is called, since the last check
        // wants no loop device at all over the image, not just none for this mount point. The
        // record lies beside the folder, under the same name with ".image" added.
        const fs::path point(path_to_native(mount_point));
        EXPECT_FALSE(test::is_mount_point(point));
        EXPECT_FALSE(fs::exists(point));
        EXPECT_FALSE(fs::exists(point.string() + ".image"));
        EXPECT_TRUE(test::eventually([&] { return test::processes_naming(point).empty(); }));
        EXPECT_TRUE(test::eventually([&] { return test::loops_backed_by(image).empty(); }));
    }

    test::TempDir tmp;
    // Initialized from tmp, which therefore has to stay declared above it. The blank in the name
    // is deliberate: the mount folder must come out with an underscore.
    fs::path image = tmp / "Album 2024.iso";
    VirtualDriveSeam seam;
    bool installed = false;
};

TEST_F(VirtualDriveMountTest, MountReadListUnmount) {
    test::LogCapture log;
    const std::u16string point = mount_image(test::u16(image));
    // The engine reports resolved paths, so the base is resolved too, in case the temporary folder
    // is reached through a link. This has to come after the mount, because canonical fails on a
    // folder that does not exist yet.
    const std::string base = fs::canonical(tmp / "base").string();
    EXPECT_EQ(wide_to_utf8(point), base + "/Album_2024");
    EXPECT_TRUE(test::is_mount_point(path_to_native(point)));
    EXPECT_TRUE(log.contains(u"Mounted " + test::u16(image) + u" -> " + point));
    // Served from the loop device over the image, read-only, and nothing on
    // it can be run or opened as a device.
    EXPECT_EQ(test::loops_backed_by(image).size(), 1u);
    const std::string options = mount_options(path_to_native(point));
    // A match at position 0 means that the options begin with "ro", so the mount itself is
    // read-only.
    EXPECT_EQ(options.rfind("ro,", 0), 0u) << options;
    for (const char* option : {"nosuid", "nodev", "noexec"})
        EXPECT_NE(options.find(option), std::string::npos) << options;
    // A daemon is expected only where the kernel has neither driver; otherwise the kernel may
    // serve the image without any process.
    if (!kernel_has_file_system("iso9660") && !kernel_has_file_system("udf")) {
        EXPECT_FALSE(test::processes_naming(path_to_native(point)).empty());
    }
    EXPECT_EQ(tree_of(path_to_native(point)), tree_of(tmp / "tree"));
    const auto perms = fs::status(base).permissions();
    // Compared exactly, so a base folder that others can write to fails just as one that they
    // cannot enter.
    EXPECT_EQ(perms & fs::perms::all, fs::perms(0755));

    const std::vector<MountedImage> listed = list_mounted_images();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].mount_point, point);
    EXPECT_EQ(listed[0].image_path, test::u16(image));
    // One line for each mount: mount point, a bar, image path, and a carriage return with line
    // feed.
    EXPECT_EQ(mounted_images_text(listed), point + u"|" + test::u16(image) + u"\r\n");

    unmount_image(point);
    expect_all_gone(point);
    EXPECT_TRUE(list_mounted_images().empty());
}

TEST_F(VirtualDriveMountTest, TheSameImageTwiceGetsNumberedFolders) {
    const std::u16string first = mount_image(test::u16(image));
    const std::u16string second = mount_image(test::u16(image));
    EXPECT_EQ(second, first + u"-2");
    const std::vector<MountedImage> listed = list_mounted_images();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].mount_point, first);
    EXPECT_EQ(listed[1].mount_point, second);
    unmount_image(first);
    unmount_image(second);
    // Both checks wait until both mounts are gone, because expect_all_gone would otherwise find
    // the loop device of the other one.
    expect_all_gone(first);
    expect_all_gone(second);
}

TEST_F(VirtualDriveMountTest, AFileInUseKeepsTheMount) {
    const std::u16string point = mount_image(test::u16(image));
    const std::string file = path_to_native(point) + "/big.bin";
    // The descriptor is closed on exec, so programs the engine starts do not inherit it and the
    // test's own close is enough to free the file.
    const int held = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    Error e = test::catch_error([&] { unmount_image(point); });
    EXPECT_EQ(e.code, -7);
    EXPECT_NE(e.message.find(u"Cannot unmount the image.\r\nFiles or folders on it are in use"), std::u16string::npos)
        << wide_to_utf8(e.message);
    {
        test::Language vietnamese(true);
        // The same refusal in the other language: the text changes, while code -7 stays what
        // callers can rely on.
        e = test::catch_error([&] { unmount_image(point); });
        EXPECT_EQ(e.code, -7);
        EXPECT_EQ(e.message.rfind(u"Không gỡ được ảnh.", 0), 0u);
    }
    // Still mounted, still listed, still readable.
    ASSERT_EQ(list_mounted_images().size(), 1u);
    EXPECT_TRUE(fs::exists(file));
    ::close(held);
    // The two refused attempts must have left the mount whole, or this normal unmount would fail.
    unmount_image(point);
    expect_all_gone(point);
}

TEST_F(VirtualDriveMountTest, OnlyAListedMountPointIsUnmounted) {
    const std::u16string point = mount_image(test::u16(image));
    const std::string base = fs::canonical(tmp / "base").string();
    const std::string native = path_to_native(point);
    // Several of these lead to the mounted folder when the system resolves them, and they are
    // refused all the same: the text must equal a listed mount point. The others are its parent, a
    // name cut short, a relative name and folders that were never mounted.
    const std::string tricks[] = {
        base + "/../base/Album_2024",
        base + "/./Album_2024",
        native + "/",
        native.substr(0, native.size() - 2),  // a prefix of the name
        base,
        base + "/",
        "/",
        "Album_2024",
        (tmp / "tree").string(),
    };
    for (const std::string& trick : tricks) {
        Error e = test::catch_error([&] { unmount_image(native_to_path(trick)); });
        EXPECT_EQ(e.code, -6) << trick;
        EXPECT_NE(e.message.find(u"No image is mounted at this place: "), std::u16string::npos) << trick;
    }
    // After all the refusals the real mount must be untouched, not merely the errors right.
    EXPECT_TRUE(test::is_mount_point(native));
    EXPECT_EQ(list_mounted_images().size(), 1u);
    unmount_image(point);
    expect_all_gone(point);
}

TEST_F(VirtualDriveMountTest, AMountWithoutItsRecordIsListedAndUnmounted) {
    const std::u16string point = mount_image(test::u16(image));
    // The record holds only the image's path. Without it the mount is still found, but the path
    // comes back empty, and the text keeps its bar with nothing after it.
    fs::remove(path_to_native(point) + ".image");
    const std::vector<MountedImage> listed = list_mounted_images();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].image_path, u"");
    EXPECT_EQ(mounted_images_text(listed), point + u"|\r\n");
    unmount_image(point);
    expect_all_gone(point);
}

// fuseiso stood in by a script: one that says it mounted and did not, one
// that fails with a message. Neither leaves a folder, record or loop device.
TEST_F(VirtualDriveMountTest, AFuseHelperThatDoesNotMountIsAFailure) {
    struct Case {
        const char* script;
        const char16_t* detail;
    };
    const Case cases[] = {
        {"#!/bin/sh\nexit 0\n", u"The mount did not appear in the system's mount table."},
        {"#!/bin/sh\necho 'cannot read the volume descriptors' >&2\nexit 3\n",
         u"fuseiso ended with exit code 3.\r\ncannot read the volume descriptors"},
    };
    test::FakeClock clock;
    for (const Case& c : cases) {
        // Each pass writes its script over the same file, and the seam is pointed at it before the
        // mount.
        const fs::path helper = tmp / "fake-fuseiso";
        test::write_file(helper, std::string(c.script));
        fs::permissions(helper, fs::perms(0755));
        seam.fuse_program = test::u16(helper);
        seam.kernel_drivers = false;
        Error e = test::catch_error([&] { mount_image(test::u16(image)); });
        EXPECT_EQ(e.code, -4);
        // The whole message is compared: a common first line, then either the missing mount or the
        // helper's exit code followed by what it wrote to its error output.
        EXPECT_EQ(e.message, std::u16string(u"Cannot mount the image.\r\n") + c.detail);
        // An empty base folder proves that both the mount folder and the record beside it were
        // taken back.
        EXPECT_TRUE(fs::is_empty(tmp / "base")) << c.script;
        EXPECT_TRUE(test::eventually([&] { return test::loops_backed_by(image).empty(); }));
        EXPECT_TRUE(list_mounted_images().empty());
    }
}

TEST_F(VirtualDriveMountTest, AnIsoNameOnOtherBytesMountsNothing) {
    const fs::path junk = tmp / "junk.iso";
    test::write_file(junk, test::pattern_bytes(1u << 20, 9));
    Error e = test::catch_error([&] { mount_image(test::u16(junk)); });
    EXPECT_EQ(e.code, -4);
    EXPECT_EQ(e.message.rfind(u"Cannot mount the image.\r\n", 0), 0u) << wide_to_utf8(e.message);
    // The message can carry a helper's output, so its length is held under a bound however much
    // the helper prints.
    EXPECT_LT(e.message.size(), 2200u);
    EXPECT_TRUE(fs::is_empty(tmp / "base"));
    EXPECT_TRUE(list_mounted_images().empty());
    // The loop device to look for lies over junk.iso; TearDown only looks for devices over the
    // regular image.
    EXPECT_TRUE(test::eventually([&] { return test::loops_backed_by(junk).empty(); }));
}

TEST_F(VirtualDriveMountTest, KernelDriverWhereTheKernelHasOne) {
    if (!kernel_has_file_system("iso9660") && !kernel_has_file_system("udf"))
        GTEST_SKIP() << "the kernel here has neither an iso9660 nor a udf driver";
    const std::u16string point = mount_image(test::u16(image));
    EXPECT_EQ(tree_of(path_to_native(point)), tree_of(tmp / "tree"));
    // No process names the mount point, which shows that the kernel and not a FUSE helper served
    // the files just compared.
    EXPECT_TRUE(test::processes_naming(path_to_native(point)).empty());
    unmount_image(point);
    expect_all_gone(point);
}

}  // namespace
}  // namespace qvx
