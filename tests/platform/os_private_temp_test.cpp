// Private temporary folders: made for this user alone, and removed whole
// without following a link or reaching into a mount below.
#include "engine/platform/os_private_temp.h"

#include "tests/support/peer_tools.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace qvx::os {
namespace {

namespace fs = std::filesystem;
using test::TempDirTest;

class PrivateTempTest : public TempDirTest {};

// make_private_dir completes the given prefix to a new name and returns it through the pointer;
// make_own_dir takes the exact name and refuses one that exists, even if it is a folder of this
// user.
TEST_F(PrivateTempTest, MakesFoldersOnlyThisUserCanEnter) {
    std::string made;
    ASSERT_EQ(make_private_dir((tmp / "Quorvantilexis-").string(), &made), 0);
    struct stat st {};
    // lstat does not follow links, so a link to a folder would fail the check below.
    ASSERT_EQ(lstat(made.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(fs::path(made).filename().string().rfind("Quorvantilexis-", 0), 0u);

    const std::string inner = made + "/0a1b2c3d";
    ASSERT_EQ(make_own_dir(inner), 0);
    ASSERT_EQ(lstat(inner.c_str(), &st), 0);
    // Looks only at the bits for group and others, not at the owner's.
    EXPECT_EQ(st.st_mode & 0077, 0u);
    EXPECT_EQ(make_own_dir(inner), EEXIST);
    fs::create_symlink(tmp / "elsewhere", made + "/link");
    EXPECT_EQ(make_own_dir(made + "/link"), EEXIST) << "a dangling link is a taken name";
}

// Links of three kinds lie in the tree: to a folder, to a file and to nothing. Each must go as an
// entry of its own, while the targets outside keep their contents.
TEST_F(PrivateTempTest, RemovesTheWholeTreeButNothingALinkPointsAt) {
    const fs::path outside = tmp / "outside";
    fs::create_directories(outside / "keep");
    test::write_file(outside / "keep" / "precious.txt", "keep me");
    test::write_file(outside / "file.txt", "keep me too");

    const fs::path folder = tmp / "Quorvantilexis-x";
    fs::create_directories(folder / "0a1b2c3d" / "deep" / "deeper");
    test::write_file(folder / "0a1b2c3d" / "deep" / "deeper" / "a.bin", "a");
    test::write_file(folder / "Quorvantilexis-12345678.iso", "iso");
    fs::create_directory_symlink(outside / "keep", folder / "0a1b2c3d" / "to-folder");
    fs::create_symlink(outside / "file.txt", folder / "to-file");
    fs::create_symlink(tmp / "missing", folder / "dangling");
    // An extracted folder without write access for anyone, a read-only file.
    fs::create_directories(folder / "locked");
    test::write_file(folder / "locked" / "r.txt", "r");
    fs::permissions(folder / "locked" / "r.txt", fs::perms::owner_read);
    // Removing an entry needs write permission on its folder, not on the file, so an ordinary user
    // has to regain it on this folder first. It is taken away last, since r.txt could not be
    // created afterwards.
    fs::permissions(folder / "locked", fs::perms::owner_read | fs::perms::owner_exec);

    EXPECT_EQ(remove_tree(folder.string()), 0);
    // symlink_status reports on the entry itself, so even a dangling link left under this name
    // would count as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder)));
    EXPECT_EQ(test::read_file(outside / "keep" / "precious.txt").size(), 7u);
    EXPECT_TRUE(fs::exists(outside / "file.txt"));
    // A folder that is already gone is reported as an error, not as success.
    EXPECT_EQ(remove_tree(folder.string()), ENOENT);
}

// The top folder gets the same treatment as links inside: the call fails with either errno, and
// both the link and its target stay.
TEST_F(PrivateTempTest, ALinkInPlaceOfTheFolderIsNotFollowed) {
    fs::create_directories(tmp / "real");
    test::write_file(tmp / "real" / "x.txt", "x");
    fs::create_directory_symlink(tmp / "real", tmp / "Quorvantilexis-link");
    const int error = remove_tree((tmp / "Quorvantilexis-link").string());
    EXPECT_TRUE(error == ENOTDIR || error == ELOOP) << error;
    EXPECT_TRUE(fs::is_symlink(tmp / "Quorvantilexis-link"));
    EXPECT_TRUE(fs::exists(tmp / "real" / "x.txt"));
}

// A file system mounted below the folder, unmounted on every path.
class TmpfsMount {
public:
    explicit TmpfsMount(const fs::path& at) : at_(at) {
        fs::create_directories(at);
        // Tested in this order, so mount is run only for root and only when the tool is found; any
        // failure just leaves the flag false.
        mounted_ = geteuid() == 0 && test::find_tool("mount") &&
                   test::run_tool("mount", {"-t", "tmpfs", "-o", "size=1m", "qvx-test", at.string()}).exit_code == 0;
    }
    // Runs when the test body is left, also by a skip or a failed assertion, and so before the
    // fixture is torn down.
    ~TmpfsMount() {
        if (mounted_) test::run_tool("umount", {at_.string()});
    }
    bool mounted() const { return mounted_; }

private:
    fs::path at_;
    bool mounted_ = false;
};

TEST_F(PrivateTempTest, AMountBelowIsLeftWithItsContents) {
    const fs::path folder = tmp / "Quorvantilexis-m";
    fs::create_directories(folder / "a");
    test::write_file(folder / "a" / "mine.txt", "mine");
    TmpfsMount mount(folder / "a" / "mnt");
    // Without the mount, theirs.txt would land in an ordinary folder and be removed with the rest.
    if (!mount.mounted()) GTEST_SKIP() << "needs root and mount(8) to mount a tmpfs";
    test::write_file(folder / "a" / "mnt" / "theirs.txt", "theirs");

    // EXDEV reports the mount that was left, yet the files around it are still removed: mine.txt
    // goes and theirs.txt stays.
    EXPECT_EQ(remove_tree(folder.string()), EXDEV);
    EXPECT_TRUE(fs::exists(folder / "a" / "mnt" / "theirs.txt"));
    EXPECT_FALSE(fs::exists(folder / "a" / "mine.txt"));
}

}  // namespace
}  // namespace qvx::os
