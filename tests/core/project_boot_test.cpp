// Attaching boot entries to a project: what is refused, what is replaced,
// and the order of the entries.
#include "engine/core/error.h"
#include "engine/core/image_project.h"

#include "tests/support/catch_error.h"
#include "tests/support/print_u16.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qvx {
namespace {

// The id that import_tree gets as the place for the tree, so the children of the imported root are
// found directly below it, as in \bios.img.
constexpr int32_t kRoot = 1;

// Makes a file node with a single extent at byte 40960. No test here opens a source image, so
// set_boot has to decide from the size alone, and an item of 67108865 bytes costs no storage.
FsNode file_item(std::u16string name, int64_t size) {
    FsNode n;
    n.name = std::move(name);
    n.size = size;
    n.extents = {{40960, size}};
    return n;
}

// Holds a project whose items sit on or beside the limits of set_boot. Tests name items by path
// and boot entries by their index in boot_entries.
class ProjectBootTest : public test::TempDirTest {
protected:
    ProjectBootTest() {
        FsNode root;
        root.is_folder = true;
        FsNode folder;
        folder.name = u"boot";
        folder.is_folder = true;
        // 1474560 is the exact size for emulation 2, 67108865 is 64 * 1024 * 1024 + 1, one byte
        // too many for a boot info table, and 0 is the empty image.
        root.children = {folder, file_item(u"bios.img", 2048), file_item(u"floppy.img", 1474560),
                         file_item(u"big.img", 67108865), file_item(u"empty.img", 0)};
        p.import_tree(root, kRoot);
        // The import itself may touch both fields, so they are set last. A successful set_boot
        // leaves true and -1, which differ from false and 12345, so the first test can see that
        // the call wrote them.
        p.modified = false;
        p.cached_size = 12345;
    }
    int32_t id(std::u16string_view path) const { return p.find_path(path); }
    // Writes `size` bytes of value 1 and returns the full path. Callers keep the string in a
    // local, because set_boot gets a raw pointer from c_str().
    std::u16string disk_file(const std::string& name, size_t size) {
        test::write_file(tmp / name, std::vector<uint8_t>(size, 1));
        return tmp.u16(name);
    }
    std::vector<int32_t> platforms() const {
        std::vector<int32_t> out;
        for (const BootEntry& e : p.boot_entries) out.push_back(e.platform);
        return out;
    }

    ImageProject p;
};

TEST_F(ProjectBootTest, EntryFromAProjectFile) {
    // The arguments are platform, disk path, node id, emulation, load sectors and the table flag.
    // The result is the index of the entry in boot_entries.
    EXPECT_EQ(p.set_boot(0, nullptr, id(u"\\bios.img"), 0, 4, true), 0);
    ASSERT_EQ(p.boot_entries.size(), 1u);
    const BootEntry& e = p.boot_entries[0];
    EXPECT_EQ(e.node_id, id(u"\\bios.img"));
    EXPECT_EQ(e.size, 2048);
    EXPECT_EQ(e.load_sectors, 4);
    EXPECT_TRUE(e.patch_boot_info_table);
    EXPECT_EQ(e.load_segment, 0);
    EXPECT_EQ(e.system_type, 0);
    EXPECT_TRUE(e.disk_path.empty());
    EXPECT_TRUE(p.modified);
    // The boot entry makes the earlier size out of date, so the cached 12345 has to give way to
    // -1.
    EXPECT_EQ(p.cached_size, -1);
}

TEST_F(ProjectBootTest, EntryFromADiskFileIgnoredWhenANodeIsGiven) {
    std::u16string path = disk_file("uefi.img", 3000);
    EXPECT_EQ(p.set_boot(0xEF, path.c_str(), 0, 0, 0, false), 0);
    EXPECT_EQ(p.boot_entries[0].disk_path, path);
    EXPECT_EQ(p.boot_entries[0].size, 3000);
    EXPECT_EQ(p.boot_entries[0].node_id, 0);

    // Same platform as before, so entry 0 is replaced. Both a path and a node are given and the
    // node wins: the path is cleared and the size goes from 3000 to 2048.
    EXPECT_EQ(p.set_boot(0xEF, path.c_str(), id(u"\\bios.img"), 0, 0, false), 0);
    EXPECT_TRUE(p.boot_entries[0].disk_path.empty());
    EXPECT_EQ(p.boot_entries[0].size, 2048);
}

TEST_F(ProjectBootTest, OrderAndReplacement) {
    std::u16string path = disk_file("x.img", 2048);
    EXPECT_EQ(p.set_boot(0, path.c_str(), 0, 0, 0, false), 0);
    // A platform not yet in the list is appended, so the result is 1.
    EXPECT_EQ(p.set_boot(0xEF, path.c_str(), 0, 0, 0, false), 1);
    EXPECT_EQ(platforms(), (std::vector<int32_t>{0, 0xEF}));
    // A second BIOS entry replaces the first in place.
    EXPECT_EQ(p.set_boot(0, nullptr, id(u"\\bios.img"), 0, 0, false), 0);
    EXPECT_EQ(platforms(), (std::vector<int32_t>{0, 0xEF}));
    EXPECT_EQ(p.boot_entries[0].node_id, id(u"\\bios.img"));

    ImageProject q;
    EXPECT_EQ(q.set_boot(0xEF, path.c_str(), 0, 0, 0, false), 0);
    // Platform 2 lands behind 0xEF although its number is smaller: entries other than BIOS keep
    // the order in which they were added.
    EXPECT_EQ(q.set_boot(2, path.c_str(), 0, 0, 0, false), 1);
    // BIOS goes to the front.
    EXPECT_EQ(q.set_boot(0, path.c_str(), 0, 0, 0, false), 0);
    std::vector<int32_t> order;
    for (const BootEntry& e : q.boot_entries) order.push_back(e.platform);
    EXPECT_EQ(order, (std::vector<int32_t>{0, 0xEF, 2}));
    // Platform 2 was added at index 1, but the BIOS entry put in front moved it to 2. Replacement
    // finds it by platform and reports the new index.
    EXPECT_EQ(q.set_boot(2, path.c_str(), 0, 0, 9, false), 2);
    EXPECT_EQ(q.boot_entries[2].load_sectors, 9);
}

// Each case breaks one rule, and each refusal must leave the entries, the modified flag and the
// cached size as they were.
TEST_F(ProjectBootTest, Refusals) {
    std::u16string disk = disk_file("x.img", 2048);
    std::u16string floppy_plus = disk_file("f.img", 1474561);
    // An empty `message` means that just the code is compared, as for the missing file. `path`
    // points into strings declared above the table, which must outlive it.
    struct RefusalCase {
        const char* name;
        int32_t platform;
        const char16_t* path;
        int32_t node;
        int32_t emulation;
        int32_t load_sectors;
        bool patch;
        int32_t code;
        std::u16string message;
    };
    const std::u16string floppy_text =
        u"A floppy emulation image must be exactly 1474560 bytes (this one is 1474561).";
    // Code -6 stands for something that was not found, a node or a file, and -3 for an argument or
    // image that is not acceptable. Emulation 1 asks for 1228800 bytes and emulation 2 for
    // 1474560.
    const RefusalCase cases[] = {
        {"a folder", 0, nullptr, id(u"\\boot"), 0, 0, false, -3, u"A boot image must be a file."},
        {"an unknown node", 0, nullptr, 999, 0, 0, false, -6, u"Item not found in the image."},
        {"no path and no node", 0, nullptr, 0, 0, 0, false, -3, u"Invalid argument."},
        {"a missing file", 0, u"/nonexistent/boot.img", 0, 0, 0, false, -6, u""},
        {"a floppy one byte too large", 0, floppy_plus.c_str(), 0, 2, 0, false, -3, floppy_text},
        {"a 1.2 MB floppy of the wrong size", 0, nullptr, id(u"\\bios.img"), 1, 0, false, -3,
         u"A floppy emulation image must be exactly 1228800 bytes (this one is 2048)."},
        {"an empty image", 0, nullptr, id(u"\\empty.img"), 0, 0, false, -3, u"The boot image is empty."},
        {"a table in a 64 MiB + 1 image", 0, nullptr, id(u"\\big.img"), 0, 0, true, -3,
         u"Boot info table: image too large."},
        {"platform 256", 256, disk.c_str(), 0, 0, 0, false, -3, u"Invalid argument."},
        {"platform -1", -1, disk.c_str(), 0, 0, 0, false, -3, u"Invalid argument."},
        {"emulation 5", 0, disk.c_str(), 0, 5, 0, false, -3, u"Invalid argument."},
        {"load sectors 65536", 0, disk.c_str(), 0, 0, 65536, false, -3, u"Invalid argument."},
        {"load sectors -1", 0, disk.c_str(), 0, 0, -1, false, -3, u"Invalid argument."},
    };
    // One entry is in place before the cases run, so a refused call that added, removed or
    // replaced an entry would show up.
    std::u16string path = disk_file("keep.img", 2048);
    p.set_boot(0xEF, path.c_str(), 0, 0, 0, false);
    // Reset after the set_boot above, which changes both fields itself. 777 cannot be confused
    // with the -1 of a successful edit.
    p.modified = false;
    p.cached_size = 777;
    for (const RefusalCase& c : cases) {
        Error e = test::catch_error(
            [&] { p.set_boot(c.platform, c.path, c.node, c.emulation, c.load_sectors, c.patch); });
        EXPECT_EQ(e.code, c.code) << c.name;
        if (!c.message.empty()) {
            EXPECT_EQ(e.message, c.message) << c.name;
        }
        EXPECT_EQ(platforms(), std::vector<int32_t>{0xEF}) << c.name;
        EXPECT_EQ(p.boot_entries[0].disk_path, path) << c.name;
        EXPECT_FALSE(p.modified) << c.name;
        EXPECT_EQ(p.cached_size, 777) << c.name;
    }
}

// A written catalog has room for 32 entries; a 33rd is refused when it is
// set, not dropped when the image is written.
TEST_F(ProjectBootTest, AThirtyThirdEntryIsRefused) {
    std::u16string path = disk_file("x.img", 2048);
    // Platforms 0 to 31 are all different, so none replaces another, and each entry's index equals
    // its platform. The replacement of platform 5 at the end relies on this.
    for (int32_t platform = 0; platform < 32; ++platform) p.set_boot(platform, path.c_str(), 0, 0, 0, false);
    p.modified = false;
    p.cached_size = 777;
    for (bool vietnamese : {false, true}) {
        set_vietnamese(vietnamese);
        Error e = test::catch_error([&] { p.set_boot(32, path.c_str(), 0, 0, 0, false); });
        // The language is not part of the project, so it is switched back right after the call,
        // before any check, and does not carry over into later tests.
        set_vietnamese(false);
        EXPECT_EQ(e.code, -8);
        EXPECT_EQ(e.message, vietnamese ? u"Một ảnh đĩa chứa tối đa 32 mục khởi động." : u"An image holds at most 32 boot entries.");
    }
    EXPECT_EQ(p.boot_entries.size(), 32u);
    EXPECT_FALSE(p.modified);
    EXPECT_EQ(p.cached_size, 777);
    // Replacing one of the 32 is still an edit like any other.
    EXPECT_EQ(p.set_boot(5, nullptr, id(u"\\bios.img"), 0, 0, false), 5);
    EXPECT_EQ(p.boot_entries[5].node_id, id(u"\\bios.img"));
}

// A boot image from disk is a file's bytes: a FIFO would block the open
// or give nothing, a device would be read to its end.
TEST_F(ProjectBootTest, ADiskBootImageMustBeARegularFile) {
    const std::string fifo = (tmp / "pipe").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A writer that never writes: the open does not block, the read would.
    const int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    // Without the open descriptor the FIFO case could hang the test, so it stops here if the open
    // failed.
    ASSERT_GE(writer, 0);
    // /dev/zero has no end, so the refusal has to come from the kind of file and not from reading
    // it.
    for (const std::u16string& path : {tmp.u16("pipe"), std::u16string(u"/dev/zero")}) {
        Error e = test::catch_error([&] { p.set_boot(0, path.c_str(), 0, 0, 0, false); });
        EXPECT_EQ(e.code, -3);
        EXPECT_EQ(e.message, u"Cannot open file: " + path + u"\r\nThe name exists and is not a regular file.");
    }
    ::close(writer);
    EXPECT_TRUE(p.boot_entries.empty());
}

// The other side of Refusals: the highest or exact values that are still accepted.
TEST_F(ProjectBootTest, AcceptedLimits) {
    std::u16string path = disk_file("x.img", 2048);
    // floppy.img has exactly the 1474560 bytes that emulation 2 demands.
    EXPECT_EQ(p.set_boot(0, nullptr, id(u"\\floppy.img"), 2, 0, false), 0);
    EXPECT_EQ(p.boot_entries[0].emulation, 2);
    // 255, 4 and 65535 are each one below a value that Refusals expects to fail: 256, 5 and 65536.
    EXPECT_EQ(p.set_boot(255, path.c_str(), 0, 4, 65535, false), 1);
    EXPECT_EQ(p.boot_entries[1].load_sectors, 65535);
    // Exactly 64 MiB may carry the table.
    ImageProject q;
    FsNode root;
    root.is_folder = true;
    // 67108864 is 64 * 1024 * 1024, one byte less than big.img, which is refused with the table.
    root.children = {file_item(u"limit.img", 67108864)};
    q.import_tree(root, kRoot);
    EXPECT_EQ(q.set_boot(0, nullptr, q.find_path(u"\\limit.img"), 0, 0, true), 0);
    // Without the table, a larger image is fine.
    EXPECT_EQ(p.set_boot(0, nullptr, id(u"\\big.img"), 0, 0, false), 0);
}

TEST_F(ProjectBootTest, VietnameseTexts) {
    // Stays on for all five calls and is switched off before the checks. The errors keep the text
    // they were thrown with, so comparing them later is fine.
    set_vietnamese(true);
    std::u16string floppy = disk_file("f.img", 100);
    Error folder = test::catch_error([&] { p.set_boot(0, nullptr, id(u"\\boot"), 0, 0, false); });
    // Emulation 3 asks for 2949120 bytes. The message carries both the demanded size and the real
    // one, 100.
    Error size = test::catch_error([&] { p.set_boot(0, floppy.c_str(), 0, 3, 0, false); });
    Error empty = test::catch_error([&] { p.set_boot(0, nullptr, id(u"\\empty.img"), 0, 0, false); });
    Error table = test::catch_error([&] { p.set_boot(0, nullptr, id(u"\\big.img"), 0, 0, true); });
    Error invalid = test::catch_error([&] { p.set_boot(0, nullptr, 0, 0, 0, false); });
    set_vietnamese(false);
    EXPECT_EQ(folder.message, u"Ảnh boot phải là một tệp.");
    EXPECT_EQ(size.message, u"Ảnh giả lập đĩa mềm phải đúng 2949120 byte (ảnh này 100).");
    EXPECT_EQ(empty.message, u"Ảnh boot rỗng.");
    // This message is the same in both languages.
    EXPECT_EQ(table.message, u"Boot info table: image too large.");
    EXPECT_EQ(invalid.message, u"Tham số không hợp lệ.");
}

}  // namespace
}  // namespace qvx
