// The program's private temporary folder: where it is made, the names made
// inside it, and its removal.
#include "app/temp_folder.h"
#include "tests/support/app/qt_path.h"
#include "tests/support/temp_dir.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace Quorvantilexis;
using qvx::test::ToQ;
namespace fs = std::filesystem;

// The temporary folder is state of the whole process, so each test starts and ends without one,
// and TMPDIR points into the test's own folder in between.
class TempFolderTest : public qvx::test::TempDirTest {
protected:
    void SetUp() override {
        saved_ = qgetenv("TMPDIR");
        qputenv("TMPDIR", QByteArray::fromStdString(tmp.path().string()));
        // This comes after TMPDIR is set: a folder left from before is dropped, and the next one
        // asked for is made at the new place.
        TempFolder::Remove();
    }
    void TearDown() override {
        // The program's folder goes first, while the test's folder around it still exists.
        TempFolder::Remove();
        qputenv("TMPDIR", saved_);
    }

private:
    QByteArray saved_;
};

TEST_F(TempFolderTest, IsMadeOnFirstUseForThisUserAlone) {
    EXPECT_FALSE(TempFolder::Made());
    const QString folder = TempFolder::Path();
    EXPECT_TRUE(TempFolder::Made());
    EXPECT_EQ(TempFolder::Path(), folder) << "one folder per process";
    const QFileInfo info(folder);
    EXPECT_EQ(info.absolutePath(), ToQ(tmp.path()));
    // The six characters at the end vary from run to run, so the pattern fixes their number and
    // not their value.
    EXPECT_TRUE(QRegularExpression("^Quorvantilexis-.{6}$").match(info.fileName()).hasMatch())
        << info.fileName().toStdString();
    EXPECT_TRUE(info.isDir());
    // The mask leaves the permission bits, which must be exactly read, write and search for the
    // owner, with nothing for group or others.
    EXPECT_EQ(fs::status(folder.toStdString()).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(TempFolderTest, NamesInsideAreNewEveryTime) {
    const QString entryA = TempFolder::NewEntryFolder();
    const QString entryB = TempFolder::NewEntryFolder();
    EXPECT_NE(entryA, entryB);
    for (const QString& entry : {entryA, entryB}) {
        EXPECT_EQ(QFileInfo(entry).absolutePath(), TempFolder::Path());
        EXPECT_TRUE(QRegularExpression("^[0-9a-f]{8}$").match(QFileInfo(entry).fileName()).hasMatch());
        // An entry folder exists as soon as its name is returned, unlike the image path below,
        // which is just a free name.
        EXPECT_TRUE(QFileInfo(entry).isDir());
    }
    const QString iso = TempFolder::NewIsoPath();
    EXPECT_EQ(QFileInfo(iso).absolutePath(), TempFolder::Path());
    EXPECT_TRUE(QRegularExpression("^Quorvantilexis-[0-9a-f]{8}\\.iso$").match(QFileInfo(iso).fileName()).hasMatch());
    EXPECT_FALSE(QFileInfo::exists(iso)) << "the export makes the file";
}

TEST_F(TempFolderTest, RemoveTakesTheFolderWithEverythingAndAFreshOneFollows) {
    const QString entry = TempFolder::NewEntryFolder();
    qvx::test::write_file(fs::path(entry.toStdString()) / "readme.txt", "text");
    fs::create_directories(tmp / "outside");
    qvx::test::write_file(tmp / "outside" / "keep.txt", "keep");
    // The link inside the entry leads to a folder outside. Removal has to delete the link itself;
    // following it would take keep.txt along.
    fs::create_directory_symlink(tmp / "outside", fs::path(entry.toStdString()) / "link");
    const QString first = TempFolder::Path();

    TempFolder::Remove();
    EXPECT_FALSE(TempFolder::Made());
    EXPECT_FALSE(QFileInfo::exists(first));
    EXPECT_TRUE(fs::exists(tmp / "outside" / "keep.txt"));
    TempFolder::Remove();  // twice is fine

    // After a removal the next request makes a new folder, so a caller must not hold on to a path
    // from before.
    const QString second = TempFolder::Path();
    EXPECT_TRUE(QFileInfo(second).isDir());
}

TEST_F(TempFolderTest, ATmpdirThatIsNoFolderFallsBackToTmp) {
    // The variable names a regular file, which is created on the next line, before the folder is
    // asked for.
    qputenv("TMPDIR", QByteArray::fromStdString((tmp / "file").string()));
    qvx::test::write_file(tmp / "file", "not a folder");
    // TMPDIR that is no folder falls back to /tmp, as the engine does.
    EXPECT_TRUE(TempFolder::Path().startsWith("/tmp/Quorvantilexis-"));
}

}  // namespace
