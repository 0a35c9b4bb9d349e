// The pure part of virtual drives: folder names made from image names,
// escaped image paths, the mounted-images text and the mounts that belong
// to the base folder in a mount table as the kernel writes it.
#include "engine/core/mount_table.h"
#include "engine/core/text.h"
#include "engine/devices/virtual_drive_names.h"

#include "tests/support/print_u16.h"

#include <gtest/gtest.h>

namespace qvx {
namespace {

// Characters other than ASCII letters, digits, dots, hyphens and underscores become an underscore,
// a whole run just one: the three characters between 2020 and disc give a single one. Leading
// dots, hyphens and underscores go, and so does a trailing underscore, so Đĩa ends as a. When
// nothing usable is left, as with --- or 日本語, the name is image.
TEST(MountPointName, FromTheImageName) {
    struct Case {
        std::u16string path;
        // Null marks the row whose expected name is built in the loop instead of written out.
        const char16_t* name;
    } cases[] = {
        {u"/iso/debian-12.5.0-amd64-netinst.iso", u"debian-12.5.0-amd64-netinst"},
        {u"/iso/Album 2024.ISO", u"Album_2024"},
        {u"/iso/My Album (2020) [disc 1].iso", u"My_Album_2020_disc_1"},
        {u"/iso/Bài hát.iso", u"B_i_h_t"},
        {u"/iso/Đĩa.iso", u"a"},
        {u"/iso/\U0001F600smile.iso", u"smile"},
        {u"/iso/a|b\nc\td.iso", u"a_b_c_d"},
        {u"/iso/.hidden.iso", u"hidden"},
        {u"/iso/..iso", u"image"},
        {u"/iso/.iso", u"image"},
        {u"/iso/-rf.iso", u"rf"},
        {u"/iso/---.iso", u"image"},
        {u"/iso/日本語.iso", u"image"},
        {u"/iso/a.b.c.iso", u"a.b.c"},
        {u"/iso/name_.iso", u"name"},
        {u"relative.iso", u"relative"},
        {u"/iso/x\xDCFFy.iso", u"x_y"},  // a byte that is not UTF-8
        {u"/iso/" + std::u16string(100, u'n') + u".iso", nullptr},
    };
    for (const Case& c : cases) {
        const std::u16string name = mount_point_name(c.path);
        if (c.name) {
            EXPECT_EQ(name, c.name) << wide_to_utf8(c.path);
        } else {
            // The stem of 100 letters is cut to 64.
            EXPECT_EQ(name, std::u16string(64, u'n'));
        }
        // Each name made must also pass the recogniser, so a change to the rules of one function
        // has to be matched in the other.
        EXPECT_TRUE(is_mount_point_name(wide_to_utf8(name))) << wide_to_utf8(name);
    }
}

TEST(MountPointName, NumberedAndRecognised) {
    // Number 1 leaves the name bare; the suffix starts with 2.
    EXPECT_EQ(numbered_mount_point_name(u"disc", 1), u"disc");
    EXPECT_EQ(numbered_mount_point_name(u"disc", 2), u"disc-2");
    EXPECT_EQ(numbered_mount_point_name(u"disc", 999), u"disc-999");
    // A stem already at the 64-character cut must still be recognised after numbering with 999.
    EXPECT_TRUE(is_mount_point_name(wide_to_utf8(numbered_mount_point_name(std::u16string(64, u'n'), 999))));
    // A name has to start with a letter or digit, and a blank, a separator, a line end or a byte
    // outside ASCII spoils it anywhere.
    for (const char* bad : {"", ".", "..", ".x", "-x", "_x", "a b", "a|b", "a/b", "a\n", "B\xc3\xa0i"})
        EXPECT_FALSE(is_mount_point_name(bad)) << bad;
    EXPECT_EQ(image_record_path("/run/quorvantilexis/disc"), "/run/quorvantilexis/disc.image");
}

// Control characters, the backslash, the Unicode line separators and undecodable bytes are written
// as three octal digits for each UTF-8 byte: U+0085 is C2 85 and becomes \302\205. The backslash
// is escaped too, so that a real one cannot be taken for the start of an escape.
TEST(MountedImagesText, EscapesWhatCouldBreakALine) {
    struct Case {
        // Owns its text with a length, because the row with a NUL inside needs all 13 units; a
        // plain pointer would end at the NUL.
        std::u16string path;
        const char16_t* shown;
    } cases[] = {
        {u"/iso/plain.iso", u"/iso/plain.iso"},
        {u"/iso/a|b.iso", u"/iso/a|b.iso"},
        {u"/iso/Bài hát \U0001F600.iso", u"/iso/Bài hát \U0001F600.iso"},
        {u"/iso/a\nb.iso", u"/iso/a\\012b.iso"},
        {u"/iso/a\r\nb.iso", u"/iso/a\\015\\012b.iso"},
        {u"/iso/tab\t.iso", u"/iso/tab\\011.iso"},
        {std::u16string(u"/iso/nul\0.iso", 13), u"/iso/nul\\000.iso"},
        {u"/iso/del\x7F.iso", u"/iso/del\\177.iso"},
        {u"/iso/back\\slash.iso", u"/iso/back\\134slash.iso"},
        {u"/iso/nel\x85.iso", u"/iso/nel\\302\\205.iso"},
        {u"/iso/ls\x2028ps\x2029.iso", u"/iso/ls\\342\\200\\250ps\\342\\200\\251.iso"},
        {u"/iso/raw\xDCFF.iso", u"/iso/raw\\377.iso"},
        {u"", u""},
    };
    for (const Case& c : cases) EXPECT_EQ(escape_image_path(c.path), c.shown) << wide_to_utf8(c.path);

    // The second path carries a line end and a made-up entry. Escaped, it stays on its own line,
    // and its | does no harm because the first | of a line already ended the folder. An unknown
    // image leaves nothing after the |.
    const std::vector<MountedImage> images = {
        {u"/run/quorvantilexis/a", u"/iso/a.iso"},
        {u"/run/quorvantilexis/forged", u"/iso/x.iso\r\n/run/quorvantilexis/evil|/etc/passwd"},
        {u"/run/quorvantilexis/unknown", u""},
    };
    const std::u16string text = mounted_images_text(images);
    EXPECT_EQ(text,
              u"/run/quorvantilexis/a|/iso/a.iso\r\n"
              u"/run/quorvantilexis/forged|/iso/x.iso\\015\\012/run/quorvantilexis/evil|/etc/passwd\r\n"
              u"/run/quorvantilexis/unknown|\r\n");
    // Counts line ends, stepping over both units of each pair: three images must give exactly
    // three lines.
    size_t lines = 0;
    for (size_t at = text.find(u"\r\n"); at != std::u16string::npos; at = text.find(u"\r\n", at + 2)) ++lines;
    EXPECT_EQ(lines, images.size());
    EXPECT_EQ(mounted_images_text({}), u"");
}

// The fifth field is the mount point, with octal escapes for blanks and control characters. Only
// direct children with an acceptable name count, so b\040c, which decodes to a name with a blank,
// is left out. The result is sorted: b comes first in the table but last in the list.
TEST(MountedImagesText, MountsDirectlyInTheBaseFolder) {
    const char* table =
        "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "30 22 0:44 / /run/quorvantilexis/b rw - fuse.fuseiso fuseiso rw\n"
        "31 22 7:0 / /run/quorvantilexis/a ro - iso9660 /dev/loop0 ro\n"
        "32 22 7:1 / /run/quorvantilexis/a ro - udf /dev/loop1 ro\n"   // stacked: listed once
        "33 22 7:2 / /run/quorvantilexis ro - tmpfs tmpfs rw\n"          // the base itself
        "34 22 7:3 / /run/quorvantilexis/a/deeper ro - udf /dev/loop3 ro\n"
        "35 22 7:4 / /run/quorvantilexisX/a ro - udf /dev/loop4 ro\n"   // a prefix of the text only
        "36 22 7:5 / /run/quorvantilexis/b\\040c ro - udf /dev/loop5 ro\n"
        "37 22 7:6 / /run/quorvantilexis/b\\011c ro - udf /dev/loop6 ro\n"
        "38 22 7:7 / /run/quorvantilexis/b\\012c ro - udf /dev/loop7 ro\n"
        "39 22 7:8 / /run/quorvantilexis/.hidden ro - udf /dev/loop8 ro\n"
        "40 22 7:9 / /run/quorvantilexis/a-2 ro - udf /dev/loop9 ro\n"
        "41 22 7:10 / /run/other/c ro - udf /dev/loop10 ro\n";
    const std::vector<MountRecord> records = parse_mountinfo(table);
    EXPECT_EQ(mount_points_under(records, "/run/quorvantilexis"),
              (std::vector<std::string>{"/run/quorvantilexis/a", "/run/quorvantilexis/a-2", "/run/quorvantilexis/b"}));
    EXPECT_EQ(mount_points_under(records, "/run/quorvantilexis/"), mount_points_under(records, "/run/quorvantilexis"));
    // An empty or relative base matches nothing, rather than every mount.
    EXPECT_TRUE(mount_points_under(records, "").empty());
    EXPECT_TRUE(mount_points_under(records, "run/quorvantilexis").empty());

    // A base folder with a blank works; one whose path the text could not
    // carry lists nothing.
    const std::vector<MountRecord> odd = parse_mountinfo(
        "50 22 7:0 / /tmp/my\\040base/x ro - udf /dev/loop0 ro\n"
        "51 22 7:1 / /tmp/new\\012line/x ro - udf /dev/loop1 ro\n"
        "52 22 7:2 / /tmp/bar|base/x ro - udf /dev/loop2 ro\n"
        "53 22 7:3 / /tmp/\xF0\x9F\x98\x80/x ro - udf /dev/loop3 ro\n");
    EXPECT_EQ(mount_points_under(odd, "/tmp/my base"), std::vector<std::string>{"/tmp/my base/x"});
    EXPECT_EQ(mount_points_under(odd, "/tmp/\xF0\x9F\x98\x80"), std::vector<std::string>{"/tmp/\xF0\x9F\x98\x80/x"});
    EXPECT_TRUE(mount_points_under(odd, "/tmp/new\nline").empty());
    // A | in the base would be read as the end of the folder in the mounted-images text.
    EXPECT_TRUE(mount_points_under(odd, "/tmp/bar|base").empty());
}

}  // namespace
}  // namespace qvx
