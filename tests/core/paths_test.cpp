/*
 * Checks path handling at two levels. The first tests work on text alone, splitting, joining and
 * resolving UTF-16 paths; the later ones touch the disk, making folders, comparing file identities
 * and creating the process's private temporary folder. Fixture tests work below a temporary folder
 * of their own, while the last test forks, because a cleanup tied to the end of a process can only
 * be watched from outside that process.
 */
#include "engine/core/error.h"
#include "engine/core/paths.h"
#include "engine/core/text.h"

#include "tests/support/print_u16.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qvx {
namespace {

TEST(PathText, PartsOfDiskPaths) {
    struct Case {
        std::u16string path, parent, file_name, ext;
    } cases[] = {
        {u"/a/b", u"/a", u"b", u""},
        {u"/a/b/", u"/a/b", u"b", u""},
        {u"name", u"", u"name", u""},
        {u"/dir.two/IMAGE.ISO", u"/dir.two", u"IMAGE.ISO", u".iso"},
        {u"/dir.two/README", u"/dir.two", u"README", u""},
        {u"/x/back\\slash.Bin", u"/x", u"back\\slash.Bin", u".bin"},
        {u"/", u"", u"", u""},
        {u"", u"", u"", u""},
    };
    // A trailing slash affects the parts differently: "/a/b/" has the parent "/a/b" but still the
    // file name "b". The dot in "/dir.two/README" gives no extension, since only the last
    // component counts, and a backslash is an ordinary character here.
    for (const Case& c : cases) {
        EXPECT_EQ(path_parent(c.path), c.parent) << c.path;
        EXPECT_EQ(path_file_name(c.path), c.file_name) << c.path;
        EXPECT_EQ(path_ext_lower(c.path), c.ext) << c.path;
    }
}

TEST(PathText, JoinAndAbsolute) {
    EXPECT_EQ(path_join(u"", u"n"), u"n");
    EXPECT_EQ(path_join(u"/a/", u"n"), u"/a/n");
    EXPECT_EQ(path_join(u"/a", u"n"), u"/a/n");
    EXPECT_EQ(absolute_path(u""), u"");
    // Resolving is done on the text, as these folders need not exist: "." is dropped and ".."
    // takes "b" with it. A ".." at the root stays at the root, and a trailing slash is kept.
    EXPECT_EQ(absolute_path(u"/a/./b/../c"), u"/a/c");
    EXPECT_EQ(absolute_path(u"/a//b/"), u"/a/b/");
    EXPECT_EQ(absolute_path(u"/.."), u"/");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(absolute_path(u"x/y"), path_join(test::u16(cwd), u"x/y"));
}

class Folders : public test::TempDirTest {};

TEST_F(Folders, MakeDirsCreatesMissingParents) {
    std::filesystem::create_directory(tmp / "a");
    make_dirs(tmp.u16("a/b/c"));
    EXPECT_TRUE(is_dir(tmp.u16("a/b")));
    EXPECT_TRUE(is_dir(tmp.u16("a/b/c")));
    make_dirs(tmp.u16("a/b/c"));  // already there: no failure
    make_dirs(u"");
}

TEST_F(Folders, MakeDirsOverAFileIsAnError) {
    test::write_file(tmp / "file", std::string("x"));
    // The two paths fail at different places: "file" is itself the obstacle, while "file/sub" has
    // it as a parent. Neither may pass for a folder that already exists.
    for (const char* where : {"file", "file/sub"}) {
        try {
            make_dirs(tmp.u16(where));
            ADD_FAILURE() << where << " was taken as made";
        } catch (const Error& e) {
            EXPECT_NE(e.code, 0);
            EXPECT_TRUE(e.message.starts_with(u"Cannot create folder: ")) << e.message;
        }
    }
    EXPECT_TRUE(is_file(tmp.u16("file")));
}

TEST_F(Folders, IsDirIsFileAndIdentity) {
    test::write_file(tmp / "f", std::string("x"));
    std::filesystem::create_hard_link(tmp / "f", tmp / "hard");
    std::filesystem::create_symlink(tmp / "f", tmp / "soft");
    EXPECT_TRUE(is_dir(tmp.u16()));
    EXPECT_FALSE(is_file(tmp.u16()));
    EXPECT_TRUE(is_file(tmp.u16("f")));
    EXPECT_FALSE(is_file(tmp.u16("missing")));
    auto id = file_identity(tmp.u16("f"));
    ASSERT_TRUE(id);
    // A hard link is another name for the same file and a symbolic link is followed, so both give
    // the identity of "f". A missing file gives no identity instead of an error.
    EXPECT_EQ(file_identity(tmp.u16("hard")), id);
    EXPECT_EQ(file_identity(tmp.u16("soft")), id);
    EXPECT_EQ(file_identity(tmp.u16("missing")), std::nullopt);
}

TEST(TempFolders, PrivateFolderIsOursAndClosed) {
    std::u16string root = temp_dir();
    EXPECT_EQ(root.back(), u'/');
    std::u16string mine = private_temp_dir();
    EXPECT_TRUE(mine.starts_with(root + u"Quorvantilexis-")) << mine;
    EXPECT_EQ(mine, private_temp_dir());
    struct stat st {};
    ASSERT_EQ(stat(path_to_native(mine).c_str(), &st), 0);
    // Only the owner has rights on the folder; the mask leaves out the file type bits that st_mode
    // also carries.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    rmdir(path_to_native(mine).c_str());
}

// A process that made its private folder and ends leaves no folder behind;
// one that still holds something when it ends leaves it, with its contents.
TEST(TempFolders, APrivateFolderGoesWithItsProcessWhenEmpty) {
    for (bool leave_something : {false, true}) {
        int report[2];
        ASSERT_EQ(pipe(report), 0);
        // The child makes the folder and sends its name through the pipe, so the parent can look
        // for it once the child has ended.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(report[0]);
            const std::string mine = path_to_native(private_temp_dir());
            if (leave_something) close(open((mine + "kept").c_str(), O_CREAT | O_WRONLY, 0600));
            const bool written = write(report[1], mine.data(), mine.size()) == static_cast<ssize_t>(mine.size());
            // std::exit runs exit handlers and static destructors, which _exit would skip along
            // with any cleanup hung on them. It also keeps the child from returning into the test
            // runner.
            std::exit(written ? 0 : 1);
        }
        // The parent must close its own write end, or the read loop below would never see the end
        // of the data and would block.
        close(report[1]);
        std::string folder;
        char buffer[512];
        for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;) folder.append(buffer, static_cast<size_t>(n));
        close(report[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        ASSERT_FALSE(folder.empty());
        struct stat st {};
        if (!leave_something) {
            // The parent looks only after waitpid, so the child's exit work is finished by then.
            EXPECT_NE(stat(folder.c_str(), &st), 0) << folder;
            continue;
        }
        EXPECT_EQ(stat((folder + "kept").c_str(), &st), 0) << folder;
        unlink((folder + "kept").c_str());
        rmdir(folder.c_str());
    }
}

}  // namespace
}  // namespace qvx
