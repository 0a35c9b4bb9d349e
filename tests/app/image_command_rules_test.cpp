// The image commands' decisions as tables: save suggestions and in-place
// saves, question texts, boot settings of a selected file, the new image's
// information, the start line and when a drop asks.
#include "app/image_command_rules.h"
#include "app/ui/language.h"
#include "tests/support/app/qt_path.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace Quorvantilexis;
using qvx::test::ToQ;

TEST(ImageCommandRules, TheTablesOfExtensions) {
    // Together with the 17 names below this shows that the set holds those extensions and no
    // others.
    EXPECT_EQ(ExecutableExtensions().size(), 17);
    // SETUP.EXE and run.Bat match because ExtensionOf returns lower case, so its result can be
    // looked up directly.
    for (const char* name : {"SETUP.EXE", "a.msi", "run.Bat", "x.cmd", "s.ps1", "a.vbs", "a.vbe", "a.js", "a.jse",
                             "a.wsf", "a.wsh", "a.scr", "a.com", "a.pif", "a.lnk", "a.hta", "a.reg"})
        EXPECT_TRUE(ExecutableExtensions().contains(ExtensionOf(name))) << name;
    // Only a last extension counts: a.exe.txt is a .txt, and "exe" without a dot has none.
    for (const char* name : {"readme.txt", "exe", "a.exe.txt", "noext", "a.sh"})
        EXPECT_FALSE(ExecutableExtensions().contains(ExtensionOf(name))) << name;
    // A list, not a set: the order is compared as well.
    EXPECT_EQ(ImageExtensions(),
              QStringList({".iso", ".img", ".ima", ".bin", ".cue", ".nrg", ".mdf", ".mds", ".ccd"}));
    EXPECT_EQ(ExtensionOf("archive.tar.GZ"), ".gz");
    EXPECT_EQ(ExtensionOf("none"), "");
}

TEST(ImageCommandRules, SaveSuggestionsAndInPlaceSaves) {
    // inPlace is what SavesInPlace must return for a plain Save of the current path.
    struct Case {
        QString current, label, suggested;
        bool inPlace, inPlaceAs;
    };
    // Only a current path ending in .iso, in either case, is suggested unchanged. Otherwise the
    // name is the label plus .iso, or image.iso for an empty label, in the folder of the current
    // image or the given fallback folder when there is none. So /x/b.img labelled DATA gives
    // /x/DATA.iso, /top.nrg gives /T.iso without a doubled slash, and a.iso.bak counts as .bak.
    const Case cases[] = {
        {"/x/a.ISO", "DATA", "/x/a.ISO", true, false},
        {"", "NEW_VOLUME", "/home/u/Desktop/NEW_VOLUME.iso", false, false},
        {"", "", "/home/u/Desktop/image.iso", false, false},
        {"/x/b.img", "DATA", "/x/DATA.iso", false, false},
        {"/x/c.bin", "", "/x/image.iso", false, false},
        {"/top.nrg", "T", "/T.iso", false, false},
        {"/x/a.iso.bak", "L", "/x/L.iso", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.current.toStdString());
        EXPECT_EQ(SuggestedSavePath(c.current, c.label, "/home/u/Desktop"), c.suggested);
        EXPECT_EQ(SavesInPlace(false, c.current), c.inPlace);
        // The first argument is true for Save As, which overrides even a path that a plain Save
        // would write in place.
        EXPECT_FALSE(SavesInPlace(true, c.current)) << "Save As always asks";
    }
}

TEST(ImageCommandRules, QuestionTexts) {
    L::SetVietnamese(false);
    EXPECT_EQ(LastComponent("/data/photos/"), "photos");
    // All trailing slashes go before the last component is cut, otherwise a folder path would give
    // an empty name.
    EXPECT_EQ(LastComponent("/data/photos//"), "photos");
    EXPECT_EQ(LastComponent("/data/a.txt"), "a.txt");
    EXPECT_EQ(LastComponent("a.txt"), "a.txt");
    EXPECT_EQ(ItemExistsMessage("/home/u/data/"), "\"data\" already exists in this folder.");

    Core::IsoProject::Entry entry;
    entry.Name = "notes.txt";
    // One entry is named in the question; from two on only the number is given, so the text stays
    // short whatever is selected.
    EXPECT_EQ(DeleteMessage({entry}), "Remove \"notes.txt\" from the image?");
    EXPECT_EQ(DeleteMessage(std::vector<Core::IsoProject::Entry>(5, entry)), "Remove 5 items from the image?");
    L::SetVietnamese(true);
    EXPECT_EQ(ItemExistsMessage("/a/b.iso"), "\"b.iso\" đã có trong thư mục này.");
    EXPECT_EQ(DeleteMessage({entry}), "Xoá \"notes.txt\" khỏi ảnh?");
    EXPECT_EQ(DeleteMessage(std::vector<Core::IsoProject::Entry>(2, entry)), "Xoá 2 mục khỏi ảnh?");
    // The language is shared by the whole process, so the test puts English back for those that
    // run after it.
    L::SetVietnamese(false);
}

TEST(ImageCommandRules, BootSettingsOfASelectedFile) {
    struct Case {
        // The value the context menu passes on: 0 for a BIOS boot image, 0xEF for a UEFI one.
        int32_t platform;
        QString name;
        int64_t size;
        int32_t emulation, sectors;
        bool patch;
    };
    // For platform 0 three rules work independently. The size sets the emulation: 1474560 bytes
    // gives 2, 2949120 gives 3, and other sizes such as 1228800 give 0. The name ETFSBOOT.COM
    // raises the sectors from 4 to 8. A name starting with isolinux, in either case, turns on the
    // patch, so ISOLINUX-debug.bin at 1474560 bytes gets both emulation 2 and the patch. Platform
    // 0xEF ignores name and size and leaves everything at zero.
    const Case cases[] = {
        {0, "ETFSBOOT.COM", 2048, 0, 8, false},     {0, "isolinux.bin", 24576, 0, 4, true},
        {0, "floppy.img", 1474560, 2, 4, false},    {0, "big-floppy.img", 2949120, 3, 4, false},
        {0, "hd.img", 1228800, 0, 4, false},        {0, "ISOLINUX-debug.bin", 1474560, 2, 4, true},
        {0xEF, "isolinux.bin", 1474560, 0, 0, false}, {0xEF, "efiboot.img", 2949120, 0, 0, false},
        {0xEF, "etfsboot.com", 2048, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const BootSettings settings = BootSettingsFor(c.platform, c.name, c.size);
        EXPECT_EQ(settings.Emulation, c.emulation);
        EXPECT_EQ(settings.LoadSectors, c.sectors);
        EXPECT_EQ(settings.PatchBootInfoTable, c.patch);
    }
}

TEST(ImageCommandRules, NewImageInformationAndTheStartLine) {
    L::SetVietnamese(false);
    Core::IsoProject::Info info;
    info.Label = "NEW_VOLUME";
    info.Files = 3;
    info.Folders = 1;
    // Sizes are shown in steps of 1024 with two decimals: 1536 / 1024 is 1.50 KB, and 1048576 is
    // 1024 * 1024, so 1.00 MB.
    info.FileBytes = 1536;
    info.EstimatedSize = 1048576;
    // The lines are joined with \r\n, also on Linux, and the comparison covers that.
    EXPECT_EQ(NewImageInformation(info),
              "New image (not saved yet)\r\nLabel: NEW_VOLUME\r\n3 files, 1 folders, 1.50 KB\r\nEstimated ISO size: "
              "1.00 MB");
    EXPECT_EQ(StartLine(false), "Quorvantilexis started — Linux");
    EXPECT_EQ(StartLine(true), "Quorvantilexis started — Linux (Administrator)");
    L::SetVietnamese(true);
    EXPECT_EQ(NewImageInformation(info),
              "Ảnh mới (chưa lưu)\r\nNhãn: NEW_VOLUME\r\n3 tệp, 1 thư mục, 1.50 KB\r\nKích thước ISO dự kiến: 1.00 MB");
    // The words around it are translated, but "(Administrator)" stays the same in both languages.
    EXPECT_EQ(StartLine(true), "Quorvantilexis đã khởi động — Linux (Administrator)");
    L::SetVietnamese(false);
}

// These rules look at the disk, so the paths have to be real files and folders.
class DropRulesTest : public qvx::test::TempDirTest {};

TEST_F(DropRulesTest, OnlyOneExistingImageFileAsks) {
    qvx::test::write_file(tmp / "disc.ISO", "x");
    qvx::test::write_file(tmp / "two.iso", "x");
    qvx::test::write_file(tmp / "notes.txt", "x");
    // A folder with an image's extension, to show that the name alone is not enough.
    std::filesystem::create_directories(tmp / "folder.iso");
    struct Case {
        QStringList paths;
        bool asks;
    };
    // The question needs exactly one path, and it must be an existing regular file with an image
    // extension in either case. Two images, a folder, a missing file and an empty drop are all
    // taken without asking.
    const Case cases[] = {
        {{ToQ(tmp / "disc.ISO")}, true},
        {{ToQ(tmp / "disc.ISO"), ToQ(tmp / "two.iso")}, false},
        {{ToQ(tmp / "notes.txt")}, false},
        {{ToQ(tmp / "folder.iso")}, false},
        {{ToQ(tmp / "gone.iso")}, false},
        {{}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paths.join(", ").toStdString());
        EXPECT_EQ(DropAsksOpenOrAdd(c.paths), c.asks);
    }
}

}  // namespace
