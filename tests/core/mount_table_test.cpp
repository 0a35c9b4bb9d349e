/*
 * Feeds hand-written mount table text to parse_mountinfo and single strings to
 * unescape_mount_field, then checks the records and strings that come back. Parsing is lenient by
 * line: one that does not fit is dropped and the rest still give records. Field escapes are
 * decoded during the parse, so a record's mount point is already the real path.
 */
#include "engine/core/mount_table.h"

#include <gtest/gtest.h>

namespace qvx {
namespace {

TEST(MountTable, ParsesFieldsAndOptionalTags) {
    const char* text =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "41 22 0:45 / /run/user/1000/doc rw,nosuid master:7 propagate_from:2 - fuse.portal portal rw\n"
        "57 22 7:0 /sub /mnt/a\\040b\\011c\\012d\\134e rw - iso9660 /dev/loop0 ro\n";
    std::vector<MountRecord> records = parse_mountinfo(text);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].mount_id, 22);
    EXPECT_EQ(records[0].parent_id, 1);
    EXPECT_EQ(records[0].major, 8u);
    EXPECT_EQ(records[0].minor, 1u);
    EXPECT_EQ(records[0].fs_type, "ext4");
    EXPECT_EQ(records[0].source, "/dev/sda1");
    EXPECT_EQ(records[1].mount_point, "/run/user/1000/doc");
    EXPECT_EQ(records[1].fs_type, "fuse.portal");
    EXPECT_EQ(records[1].major, 0u);
    EXPECT_EQ(records[2].root, "/sub");
    EXPECT_EQ(records[2].mount_point, "/mnt/a b\tc\nd\\e");
}

TEST(MountTable, SkipsLinesWithoutTheShape) {
    const char* text =
        "garbage\n"
        "1 2 8:1 / /x rw\n"                       // no separator
        "1 2 8 / /x rw - ext4 /dev/sda1 rw\n"     // no major:minor
        "1 2 8:1 / /x rw - ext4\n"                // separator without source
        "x 2 8:1 / /x rw - ext4 /dev/a rw\n"      // id not a number
        "1 2 8:99999999999 / /x rw - ext4 /dev/a rw\n"
        "3 2 8:2 / /ok rw - ext4 /dev/sda2 rw";    // last line without its line break
    // Seven lines go in and only the last one survives, so a bad line neither ends the parse nor
    // leaves a half-filled record behind.
    std::vector<MountRecord> records = parse_mountinfo(text);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].mount_point, "/ok");
}

TEST(MountTable, EscapesTable) {
    // An escape is a backslash and three octal digits that fit in a byte: \040 is 32, a space,
    // while \777 would be 511 and stays as written, like escapes that are cut short or hold an 8.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"plain", "plain"},     {"a\\040b", "a b"}, {"\\134", "\\"},  {"end\\04", "end\\04"},
        {"\\08x", "\\08x"},     {"\\777", "\\777"}, {"\\", "\\"},     {"\\101\\102", "AB"},
        {"\\200", "\x80"},
    };
    for (const Case& c : cases) EXPECT_EQ(unescape_mount_field(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace qvx
