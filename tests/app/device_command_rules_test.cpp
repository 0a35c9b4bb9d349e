// The device commands' decisions that need no window, as tables.
#include "app/device_command_rules.h"
#include "app/ui/language.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

using namespace Quorvantilexis;
using Mounted = Core::IsoCore::MountedImage;

// The last suffix decides, in either letter case. "/a/image.iso.cue" fails because cue comes last,
// and "/a/iso" fails because a bare name without a dot has no suffix at all.
TEST(DeviceCommandRules, OnlyPlainImagesAreWrittenAsTheyStand) {
    struct Case {
        const char* path;
        bool plain;
    };
    const Case cases[] = {
        {"/a/debian.iso", true}, {"/a/DEBIAN.ISO", true}, {"/a/stick.img", true}, {"/a/floppy.IMA", true},
        {"/a/game.cue", false},  {"/a/game.bin", false},  {"/a/disc.nrg", false}, {"/a/disc.mdf", false},
        {"/a/disc.mds", false},  {"/a/disc.ccd", false},  {"/a/iso", false},      {"/a/image.iso.cue", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(IsPlainImage(c.path), c.plain);
    }
}

TEST(DeviceCommandRules, ConversionTargetsAreTheFilesTheEngineWrites) {
    struct Case {
        const char* destination;
        int32_t format;
        QStringList targets;
    };
    // Format 0 gives back the destination as the single target, even for a .cue name. Format 1
    // gives a pair, the .bin before the .cue, and the order matters because the lists are compared
    // whole. A .cue or .bin ending is swapped for its partner, but another suffix stays and is
    // added to, so "/out/disc.iso" gives "/out/disc.iso.bin". "disc.BIN" keeps its capitals as the
    // path that was typed, while "disc.CUE" comes back as "disc.cue".
    const Case cases[] = {
        {"/out/disc.iso", 0, {"/out/disc.iso"}},
        {"/out/disc.cue", 0, {"/out/disc.cue"}},
        {"/out/disc.bin", 1, {"/out/disc.bin", "/out/disc.cue"}},
        {"/out/disc.CUE", 1, {"/out/disc.bin", "/out/disc.cue"}},
        {"/out/disc.BIN", 1, {"/out/disc.BIN", "/out/disc.cue"}},
        {"/out/disc", 1, {"/out/disc.bin", "/out/disc.cue"}},
        {"/out/disc.iso", 1, {"/out/disc.iso.bin", "/out/disc.iso.cue"}},
        {"/out/../out/./disc.cue", 1, {"/out/disc.bin", "/out/disc.cue"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.destination);
        EXPECT_EQ(ConvertTargets(c.destination, c.format), c.targets);
    }
    // A relative destination is resolved against the process's current folder. That folder differs
    // from run to run, so the expected path is worked out here and not in the table.
    EXPECT_EQ(ConvertTargets("rel.iso", 0), QStringList{QDir::current().absoluteFilePath("rel.iso")});
}

// The order of the buttons is part of the rule, since MountActionOf later reads a choice by its
// position: pick, the current image if offered, one unmount per image in list order, then Cancel.
TEST(DeviceCommandRules, MountMenuOffersTheCurrentImageAndOneUnmountPerImage) {
    L::SetVietnamese(false);
    const std::vector<Mounted> two = {{"/run/quorvantilexis/debian", "/home/u/debian.iso"},
                                      {"/run/quorvantilexis/arch", "/home/u/arch.iso"}};
    struct Case {
        const char* name;
        std::vector<Mounted> mounted;
        QString current;
        QStringList buttons;
        QString message;
    };
    // An image is offered as current when its path ends in .iso in either case. The bare "iso" is
    // shorter than that ending and has to be turned down without reading before its start. With
    // two images mounted, the message has one line for each, joined by CRLF with none at the end.
    const Case cases[] = {
        {"nothing mounted, no image", {}, "", {"Mount an image...", "Cancel"}, "No image is mounted."},
        {"an ISO in capitals", {}, "/home/u/DEBIAN.ISO", {"Mount an image...", "Mount current image", "Cancel"},
         "No image is mounted."},
        {"an IMG is not offered", {}, "/home/u/disk.img", {"Mount an image...", "Cancel"}, "No image is mounted."},
        {"too short to be an ISO", {}, "iso", {"Mount an image...", "Cancel"}, "No image is mounted."},
        {"two mounted",
         two,
         "/home/u/x.iso",
         {"Mount an image...", "Mount current image", "Unmount /run/quorvantilexis/debian",
          "Unmount /run/quorvantilexis/arch", "Cancel"},
         "/run/quorvantilexis/debian:  /home/u/debian.iso\r\n/run/quorvantilexis/arch:  /home/u/arch.iso"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MountMenu menu = MountMenuFor(c.mounted, c.current);
        EXPECT_EQ(menu.Buttons, c.buttons);
        EXPECT_EQ(menu.Message, c.message);
    }
    // The language is shared by the whole process. Captions follow it while the mount paths inside
    // them stay as they are, and it is put back to English at the end so that later tests find the
    // captions they expect.
    L::SetVietnamese(true);
    EXPECT_EQ(MountMenuFor(two, "/a.iso").Buttons,
              QStringList({"Gắn một ảnh...", "Gắn ảnh hiện tại", "Gỡ /run/quorvantilexis/debian",
                           "Gỡ /run/quorvantilexis/arch", "Huỷ"}));
    EXPECT_EQ(MountMenuFor({}, "").Message, "Chưa gắn ảnh nào.");
    L::SetVietnamese(false);
}

// The same number can mean different things: choice 2 is the first unmount when the current image
// is offered and the second when it is not. That is why the decision takes the menu as well as the
// choice.
TEST(DeviceCommandRules, EachButtonOfTheMountMenuMeansOneThing) {
    using Kind = MountAction::Kind;
    const std::vector<Mounted> two = {{"/run/q/e", "/e.iso"}, {"/run/q/f", "/f.iso"}};
    struct Case {
        const char* name;
        std::vector<Mounted> mounted;
        QString current;
        int choice;
        Kind kind;
        int index;
    };
    // The unmount index is the choice less the buttons before it. With the current image offered,
    // choice 3 gives 3 - 2 = 1; without it, choice 2 gives 2 - 1 = 1. A closed menu (-1) and the
    // Cancel button after the last unmount both give None with index -1.
    const Case cases[] = {
        {"closed", two, "/x.iso", -1, Kind::None, -1},
        {"pick", two, "/x.iso", 0, Kind::PickAndMount, -1},
        {"current", two, "/x.iso", 1, Kind::MountCurrent, -1},
        {"first unmount with current offered", two, "/x.iso", 2, Kind::Unmount, 0},
        {"second unmount with current offered", two, "/x.iso", 3, Kind::Unmount, 1},
        {"cancel", two, "/x.iso", 4, Kind::None, -1},
        {"first unmount without current", two, "", 1, Kind::Unmount, 0},
        {"second unmount without current", two, "", 2, Kind::Unmount, 1},
        {"cancel without current", two, "", 3, Kind::None, -1},
        {"cancel of an empty menu", {}, "", 1, Kind::None, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The count has to come from the same list the menu was built from, because it marks where
        // the unmount buttons end and Cancel begins.
        const MountAction action = MountActionOf(MountMenuFor(c.mounted, c.current), c.choice,
                                                 static_cast<int>(c.mounted.size()));
        EXPECT_EQ(action.What, c.kind);
        EXPECT_EQ(action.Index, c.index);
    }
}

TEST(DeviceCommandRules, FolderLabelIsTheFoldersNameCutTo32Units) {
    const QString forty(40, QChar('a'));
    // The four UTF-8 bytes become two UTF-16 units, at positions 31 and 32 counted from zero. A
    // plain cut after 32 units would keep half of the pair, so the expected label stops at 31.
    const QString surrogateAt32 = QString(31, QChar('b')) + QString::fromUtf8("\xF0\x9F\x92\xBF") + "tail";
    struct Case {
        QString folder;
        QString label;
    };
    // A slash at the end does not hide the folder's name, and the root, which has no name, gives
    // an empty label.
    const Case cases[] = {
        {"/home/u/Win11_Setup", "Win11_Setup"},
        {"/home/u/Win11_Setup/", "Win11_Setup"},
        {"/home/u/" + forty, QString(32, QChar('a'))},
        {"/media/" + surrogateAt32, QString(31, QChar('b'))},
        {"/", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        EXPECT_EQ(FolderLabel(c.folder), c.label);
    }
}

}  // namespace
