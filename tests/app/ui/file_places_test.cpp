// Where the program looks for files, and when two names are one file.
#include "app/ui/file_places.h"
#include "tests/support/app/qt_path.h"
#include "tests/support/temp_dir.h"

#include <QDir>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace Quorvantilexis::Ui;
using qvx::test::ToQ;
namespace fs = std::filesystem;

// Checks on real files in a temporary folder when two paths count as one file, and on plain
// strings and changed environment variables how folders, relative names and the desktop folder are
// worked out. The fixture gives the tests that touch the disk a folder of their own through tmp;
// the string test needs none. The desktop test changes the environment of the whole process, so it
// puts the old values back before it ends.
class FilePlacesTest : public qvx::test::TempDirTest {};

TEST_F(FilePlacesTest, SameFileIsDecidedByIdentityNotByCase) {
    qvx::test::write_file(tmp / "a.iso", "a");
    // This needs a case-sensitive file system: elsewhere this write would land in a.iso, and the
    // two names would be one file.
    qvx::test::write_file(tmp / "A.ISO", "b");
    fs::create_hard_link(tmp / "a.iso", tmp / "hard.iso");
    fs::create_symlink(tmp / "a.iso", tmp / "soft.iso");
    struct Case {
        QString a, b;
        bool same;
    };
    const Case cases[] = {
        {ToQ(tmp / "a.iso"), ToQ(tmp / "a.iso"), true},
        {ToQ(tmp / "a.iso"), ToQ(tmp / "A.ISO"), false},
        {ToQ(tmp / "a.iso"), ToQ(tmp / "hard.iso"), true},
        {ToQ(tmp / "a.iso"), ToQ(tmp / "soft.iso"), true},
        {ToQ(tmp / "a.iso"), ToQ(tmp / "." / "a.iso"), true},
        {ToQ(tmp / "gone.iso"), ToQ(tmp / "gone.iso"), true},
        {ToQ(tmp / "gone.iso"), ToQ(tmp / "GONE.iso"), false},
        {ToQ(tmp / "a.iso"), "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.a + " | " + c.b).toStdString());
        EXPECT_EQ(SameFile(c.a, c.b), c.same);
        // Asked the other way round too, since the answer must not depend on the order of the
        // names.
        EXPECT_EQ(SameFile(c.b, c.a), c.same);
    }
}

TEST(FilePlaces, FoldersAndRelativeNames) {
    EXPECT_EQ(FolderOf("/x/y/a.iso"), "/x/y");
    EXPECT_EQ(FolderOf("/a.iso"), "/");
    EXPECT_EQ(FolderOf("a.iso"), "");
    EXPECT_EQ(ResolveAgainst("a.iso", "/x/y"), "/x/y/a.iso");
    EXPECT_EQ(ResolveAgainst("../a.iso", "/x/y"), "/x/a.iso");
    EXPECT_EQ(ResolveAgainst("/abs/a.iso", "/x/y"), "/abs/a.iso");
    EXPECT_EQ(ResolveAgainst("a.iso", ""), "a.iso");
}

TEST_F(FilePlacesTest, TheDesktopIsTheXdgFolderWhenItExistsElseHome) {
    const QByteArray home = qgetenv("HOME"), config = qgetenv("XDG_CONFIG_HOME"), desktop = qgetenv("XDG_DESKTOP_DIR");
    qputenv("HOME", QByteArray::fromStdString(tmp.path().string()));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((tmp / "config").string()));
    qunsetenv("XDG_DESKTOP_DIR");
    EXPECT_EQ(DesktopFolder(), ToQ(tmp.path())) << "no Desktop folder yet";
    fs::create_directories(tmp / "Desktop");
    // The same call answers differently once the folder exists, so the first answer must not be
    // kept.
    EXPECT_EQ(DesktopFolder(), ToQ(tmp / "Desktop"));
    qputenv("HOME", home);
    qputenv("XDG_CONFIG_HOME", config);
    if (!desktop.isNull()) qputenv("XDG_DESKTOP_DIR", desktop);
    // A null value means the variable was not set at the start, so it is removed instead of being
    // left behind empty.
    if (config.isNull()) qunsetenv("XDG_CONFIG_HOME");
}

}  // namespace
