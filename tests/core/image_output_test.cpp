// Where whole images are written: the target's check against the files an
// operation reads (by identity, whatever the name), the output written
// straight or as a replacement beside its target, and the retried rename.
#include "engine/core/image_output.h"
#include "engine/core/image_project.h"
#include "engine/core/paths.h"

#include "tests/support/catch_error.h"
#include "tests/support/failing_rename.h"
#include "tests/support/fake_clock.h"
#include "tests/support/iso_fixtures.h"
#include "tests/support/peer_tools.h"
#include "tests/support/print_u16.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace qvx {
namespace {

namespace fs = std::filesystem;

// Checks the steps of writing an image file: collect_inputs gathers what a project reads,
// check_target sorts a target by the identity of the file behind it, write_new_image or
// write_replacement writes the bytes, and replace_file moves a finished replacement over its
// target. The fixture records src.iso as the source and disk.txt as another input. Failures come
// as a thrown Error with a negative code, except from replace_file, which returns an errno value.
// identity_of dereferences its lookup directly, so its path must exist.
FileIdentity identity_of(const fs::path& path) { return *file_identity(test::u16(path)); }

// stat follows links, so the mode is that of the file behind the name. The mask drops the file
// type and keeps the permission, set-id and sticky bits.
unsigned mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
}

const WriteImage kWriteHello = [](DiskFile& out) { out.write("hello", 5); };

class ImageOutputTest : public test::TempDirTest {
protected:
    // The two files have different contents, so a test can tell from the bytes whether either was
    // overwritten.
    void SetUp() override {
        test::write_file(tmp / "src.iso", std::string("source"));
        test::write_file(tmp / "disk.txt", std::string("disk"));
        inputs.source = {identity_of(tmp / "src.iso")};
        inputs.others = {identity_of(tmp / "disk.txt")};
    }
    ImageInputs inputs;
};

TEST_F(ImageOutputTest, TargetsAreKnownByIdentity) {
    test::write_file(tmp / "free.txt", std::string("free"));
    fs::create_hard_link(tmp / "src.iso", tmp / "hard.iso");
    fs::create_symlink(tmp / "src.iso", tmp / "link.iso");
    // The link leads back to the directory it stands in, so alias/src.iso is a second path to the
    // same file. "alias/../src.iso" is the source only when ".." is removed from the text first;
    // following the link would lead to the parent directory.
    fs::create_directory_symlink(tmp.path(), tmp / "alias");
    fs::create_symlink(tmp / "disk.txt", tmp / "link.txt");
    fs::create_symlink(tmp / "nowhere", tmp / "dangling");
    // Opening a FIFO for writing can wait for a reader, so the target has to be judged without
    // opening it.
    ASSERT_EQ(mkfifo((tmp / "fifo").c_str(), 0600), 0);
    fs::create_symlink(tmp / "fifo", tmp / "link.fifo");
    fs::create_directory(tmp / "dir");
    // Making a device node needs root, so this file and its case further down exist only under
    // that user.
    if (geteuid() == 0) {
        ASSERT_EQ(mknod((tmp / "block").c_str(), S_IFBLK | 0600, makedev(240, 78)), 0);
    }

    struct TargetCase {
        const char* name;
        std::optional<TargetKind> kind;  // none: refused with -3
    };
    std::vector<TargetCase> cases = {
        {"missing", TargetKind::Free},
        {"free.txt", TargetKind::Free},
        {"src.iso", TargetKind::Source},
        {"hard.iso", TargetKind::Source},
        {"link.iso", TargetKind::Source},
        {"alias/src.iso", TargetKind::Source},
        {"alias/../src.iso", TargetKind::Source},
        {"disk.txt", TargetKind::Input},
        {"link.txt", TargetKind::Input},
        {"dangling", TargetKind::Free},
        {"fifo", std::nullopt},
        {"link.fifo", std::nullopt},
        {"dir", std::nullopt},
    };
    if (geteuid() == 0) cases.push_back({"block", std::nullopt});
    for (const TargetCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::u16string target = absolute_path(tmp.u16(c.name));
        if (c.kind) {
            EXPECT_EQ(check_target(target, inputs), *c.kind);
        } else {
            // The exact message is compared, and it contains the target as passed in. That is why
            // target is made absolute once and used for both.
            Error e = test::catch_error([&] { check_target(target, inputs); });
            EXPECT_EQ(e.code, -3);
            EXPECT_EQ(e.message, u"Cannot create file: " + target +
                                     u"\r\nThe name exists and is not a regular file.");
        }
    }
    fs::permissions(tmp / "src.iso", fs::perms(0640));
    unsigned bits = 0;
    // The name is a link, but the bits reported are those of src.iso behind it. write_replacement
    // later takes such bits for the new file.
    check_target(tmp.u16("link.iso"), inputs, &bits);
    EXPECT_EQ(bits, 0640u);
}

// The source's files, the disk files of the tree and the boot files count;
// a deleted item does not.
TEST_F(ImageOutputTest, InputsOfAProject) {
    QVX_REQUIRE_TOOL("xorriso");
    fs::create_directories(tmp / "tree");
    test::write_file(tmp / "tree" / "a.txt", std::string("a"));
    ASSERT_TRUE(test::make_iso_with("xorriso", tmp / "tree", tmp / "x.iso", {}));
    test::write_file(tmp / "boot.img", std::vector<uint8_t>(2048, 1));
    test::write_file(tmp / "gone.txt", std::string("gone"));
    fs::create_directories(tmp / "folder");
    test::write_file(tmp / "folder" / "inner.txt", std::string("inner"));

    ImageProject project;
    Progress progress{};
    project.open_image(tmp.u16("x.iso"), progress);
    project.add_path(1, tmp.u16("disk.txt"), false);
    project.add_path(1, tmp.u16("folder"), false);
    // add_path returns the id of the new node, which is deleted at once; its disk file must then
    // no longer count as an input.
    project.delete_node(project.add_path(1, tmp.u16("gone.txt"), false));
    project.set_boot(0, tmp.u16("boot.img").c_str(), 0, 0, 4, false);

    ImageInputs found = collect_inputs(project);
    // The opened image is both source and input, while the other files are only inputs. The kind
    // matters because check_target reports the two differently.
    EXPECT_TRUE(found.is_source(identity_of(tmp / "x.iso")));
    EXPECT_FALSE(found.is_source(identity_of(tmp / "disk.txt")));
    for (const char* name : {"disk.txt", "folder/inner.txt", "boot.img", "x.iso"}) {
        EXPECT_TRUE(found.is_input(identity_of(tmp / name))) << name;
    }
    EXPECT_FALSE(found.is_input(identity_of(tmp / "gone.txt")));
    // src.iso exists on disk, but this project does not read it.
    EXPECT_FALSE(found.is_input(identity_of(tmp / "src.iso")));
}

TEST_F(ImageOutputTest, StraightOutputIsDeletedWhenTheWriteFails) {
    write_new_image(tmp.u16("out.iso"), kWriteHello);
    EXPECT_EQ(test::read_file(tmp / "out.iso"), std::vector<uint8_t>({'h', 'e', 'l', 'l', 'o'}));

    Error e = test::catch_error([&] {
        write_new_image(tmp.u16("out.iso"), [](DiskFile& out) {
            // Some bytes are written before the error, so there is a partial file to delete.
            // out.iso already existed from the first write, and after the failure that earlier
            // content is gone too: straight output does not preserve an old file.
            out.write("part", 4);
            throw_error(ErrorCode::IoError, u"writer failed");
        });
    });
    EXPECT_EQ(e.code, -4);
    EXPECT_EQ(e.message, u"writer failed");
    EXPECT_FALSE(fs::exists(tmp / "out.iso"));
    // A target that cannot be made is no output of ours: nothing is deleted.
    fs::create_directories(tmp / "ro");
    test::write_file(tmp / "ro" / "keep.iso", std::string("keep"));
    // keep.iso is a regular file, so no path below it can be created, even by root, whom
    // permission bits would not stop.
    e = test::catch_error([&] { write_new_image(tmp.u16("ro/keep.iso/x"), kWriteHello); });
    EXPECT_LT(e.code, 0);
    EXPECT_TRUE(fs::exists(tmp / "ro" / "keep.iso"));
}

TEST_F(ImageOutputTest, ReplacementIsMadeBesideTheTargetWithItsModeBits) {
    // An ordinary leftover under the temporary name does not block a new save; its content is
    // replaced.
    test::write_file(tmp / "src.iso.qvxtmp", std::string("stale from a stopped save"));
    // The call only writes the temporary file and returns its path. Putting it in the target's
    // place is a separate step for replace_file, so src.iso still reads "source" below.
    const std::u16string temp = write_replacement(tmp.u16("src.iso"), inputs, 0640, kWriteHello);
    EXPECT_EQ(temp, tmp.u16("src.iso.qvxtmp"));
    EXPECT_EQ(test::read_file(tmp / "src.iso.qvxtmp"), std::vector<uint8_t>({'h', 'e', 'l', 'l', 'o'}));
    EXPECT_EQ(mode_of(tmp / "src.iso.qvxtmp"), 0640u);
    EXPECT_EQ(test::read_file(tmp / "src.iso"), std::vector<uint8_t>({'s', 'o', 'u', 'r', 'c', 'e'}));

    // The target is never touched while the replacement is written, and a
    // failed write leaves no replacement.
    fs::remove(tmp / "src.iso.qvxtmp");
    Error e = test::catch_error([&] {
        write_replacement(tmp.u16("src.iso"), inputs, 0644, [&](DiskFile& out) {
            // This runs while the replacement is being written, which proves that the file existed
            // before the cancellation removed it.
            EXPECT_TRUE(fs::exists(tmp / "src.iso.qvxtmp"));
            out.write("part", 4);
            throw_cancelled();
        });
    });
    EXPECT_EQ(e.code, -2);
    EXPECT_FALSE(fs::exists(tmp / "src.iso.qvxtmp"));
    EXPECT_EQ(test::read_file(tmp / "src.iso"), std::vector<uint8_t>({'s', 'o', 'u', 'r', 'c', 'e'}));
}

// A stale name that is no plain file of ours is never removed or written
// through.
TEST_F(ImageOutputTest, StaleNamesThatAreNotOursStay) {
    // The leftover looks like a regular file but is disk.txt under a second name. Writing to it
    // would destroy an input, so its identity has to be checked before it is opened.
    fs::create_hard_link(tmp / "disk.txt", tmp / "src.iso.qvxtmp");
    EXPECT_EQ(test::catch_error([&] { write_replacement(tmp.u16("src.iso"), inputs, 0644, kWriteHello); }).code, -3);
    EXPECT_EQ(test::read_file(tmp / "disk.txt"), std::vector<uint8_t>({'d', 'i', 's', 'k'}));
    fs::remove(tmp / "src.iso.qvxtmp");

    test::write_file(tmp / "victim", std::string("victim"));
    // victim is not among the inputs, so a comparison of identities would not catch this one; the
    // refusal has to come from the name being a link.
    fs::create_symlink(tmp / "victim", tmp / "src.iso.qvxtmp");
    Error e = test::catch_error([&] { write_replacement(tmp.u16("src.iso"), inputs, 0644, kWriteHello); });
    EXPECT_LT(e.code, 0);
    // rfind with position 0 finds the text only at the very start, so this tests the beginning of
    // the message and leaves the system's reason open.
    EXPECT_EQ(e.message.rfind(u"Cannot create file: " + tmp.u16("src.iso.qvxtmp"), 0), 0u) << e.message;
    EXPECT_TRUE(fs::is_symlink(tmp / "src.iso.qvxtmp"));
    EXPECT_EQ(test::read_file(tmp / "victim"), std::vector<uint8_t>({'v', 'i', 'c', 't', 'i', 'm'}));
}

TEST_F(ImageOutputTest, ReplaceRetriesTenTimes100MsApart) {
    struct RetryCase {
        int failures;
        int result;
        int tries;
        uint64_t slept;
    };
    // A wait of 100 ms follows each failed try, the tenth included: 9 failures cost 900 ms and
    // still succeed, while 10 cost 1000 ms and return EBUSY. With 50 planned failures the loop
    // also stops at ten tries.
    for (const RetryCase& c : {RetryCase{0, 0, 1, 0}, RetryCase{3, 0, 4, 300}, RetryCase{9, 0, 10, 900},
                               RetryCase{10, EBUSY, 10, 1000}, RetryCase{50, EBUSY, 10, 1000}}) {
        SCOPED_TRACE(c.failures);
        test::write_file(tmp / "new", std::string("new"));
        test::write_file(tmp / "old", std::string("old"));
        // The clock and the failing rename are made anew in each round, so their counters start at
        // zero and the rename is real again after the loop.
        test::FakeClock clock;
        test::FailingRename rename(c.failures, EBUSY);
        EXPECT_EQ(replace_file(tmp.u16("new"), tmp.u16("old")), c.result);
        EXPECT_EQ(rename.tries(), c.tries);
        EXPECT_EQ(clock.slept_ms(), c.slept);
        EXPECT_EQ(test::read_file(tmp / "old"), std::vector<uint8_t>(c.result == 0 ? std::vector<uint8_t>{'n', 'e', 'w'}
                                                                                   : std::vector<uint8_t>{'o', 'l', 'd'}));
        // After giving up, both files are still there with their old contents, so the finished
        // replacement is not lost.
        EXPECT_EQ(fs::exists(tmp / "new"), c.result != 0);
    }
    // The real rename's own failure comes back as its errno.
    test::FakeClock clock;
    EXPECT_EQ(replace_file(tmp.u16("missing"), tmp.u16("old")), ENOENT);
}

}  // namespace
}  // namespace qvx
