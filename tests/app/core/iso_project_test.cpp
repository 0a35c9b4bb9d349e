// The project facade through the real libqvx.so: a project made, filled,
// listed, edited, saved and read back; ownership of the handle; boot
// entries; the refusals with their codes and texts.
#include "app/core/iso_project.h"
#include "app/ui/language.h"

#include "tests/support/app/qt_path.h"
#include "tests/support/iso_fixtures.h"
#include "tests/support/peer_tools.h"
#include "tests/support/project_images.h"
#include "tests/support/temp_dir.h"

#include "qvx.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace Quorvantilexis::Core {
namespace {

namespace fs = std::filesystem;
// The id of the root folder. The root's own parent is 0, so 0 is not the id of an item.
constexpr int32_t kRoot = 1;
// The three file systems are bits of one mask and can be asked for in one call.
constexpr int32_t kAllFileSystems = QVX_FS_ISO9660 | QVX_FS_JOLIET | QVX_FS_UDF;

using qvx::test::ToQ;

// Every item below the folder as "\path size" (folders "\path/" with their
// child count), in the engine's order, through List and PathOf alone.
void Listing(const IsoProject& project, int32_t folder, std::vector<std::string>& out) {
    // Depth first: a folder's line is written before those of its contents. The number after a
    // folder counts direct children only, so \docs shows 3 although more lies deeper.
    for (const IsoProject::Entry& entry : project.List(folder)) {
        const std::string path = project.PathOf(entry.Id).toStdString();
        if (entry.IsFolder) {
            out.push_back(path + "/ " + std::to_string(entry.Children));
            Listing(project, entry.Id, out);
        } else {
            out.push_back(path + " " + std::to_string(entry.Size));
        }
    }
}
// Starts below the root, which gets no line of its own; an empty project gives an empty list.
std::vector<std::string> Listing(const IsoProject& project) {
    std::vector<std::string> out;
    Listing(project, kRoot, out);
    return out;
}

// Goes to the engine directly through the handle, and a path that is not found throws through
// Check instead of giving a negative id to the caller.
int32_t Find(const IsoProject& project, const QString& path) {
    return IsoCore::Check(qvx_project_find(project.Handle(), Native::Text(path)));
}

// The code and text a call throws; code 0 when it did not.
template <typename Call>
CoreException Thrown(Call&& call) {
    // Hands the exception back as a value, so that a test can look at its code and text after the
    // call. A call that throws nothing is already a failure here, whatever the caller checks next.
    try {
        call();
    } catch (const CoreException& e) {
        return e;
    }
    ADD_FAILURE() << "no CoreException";
    return CoreException(0, QString());
}

// Texts are compared in English by default; tests that switch the language rely on TearDown to put
// Vietnamese back.
class ProjectTest : public qvx::test::TempDirTest {
protected:
    void SetUp() override { L::SetVietnamese(false); }
    void TearDown() override { L::SetVietnamese(true); }
};

TEST_F(ProjectTest, ANewProjectIsEmpty) {
    // An Info that was not filled in must hold empty strings, not null ones. Qt tells the two
    // apart, and isEmpty would not show the difference.
    const IsoProject::Info blank;
    EXPECT_FALSE(blank.Label.isNull());
    EXPECT_FALSE(blank.SourcePath.isNull());

    IsoProject project = IsoProject::CreateNew();
    ASSERT_NE(project.Handle(), nullptr);
    const IsoProject::Info info = project.GetInfo();
    EXPECT_EQ(info.Label, QStringLiteral("NEW_VOLUME"));
    EXPECT_TRUE(info.SourcePath.isEmpty());
    EXPECT_EQ(info.Files, 0);
    EXPECT_EQ(info.Folders, 0);
    EXPECT_EQ(info.BootCount, 0);
    EXPECT_FALSE(info.Modified);
    // Even an image with no files needs its volume structures, so the estimate is above zero.
    EXPECT_GT(info.EstimatedSize, 0);
    EXPECT_TRUE(project.List(kRoot).empty());
    EXPECT_TRUE(project.BootEntries().empty());
    EXPECT_EQ(project.PathOf(kRoot), QStringLiteral("\\"));
    const IsoProject::Entry root = project.Get(kRoot);
    EXPECT_EQ(root.Id, kRoot);
    EXPECT_EQ(root.Parent, 0);
    EXPECT_TRUE(root.IsFolder);
}

// Walks one project through its whole life. The same expected listing is compared three times:
// before saving, in the project after saving, and in a second project opened from the file.
TEST_F(ProjectTest, MadeFilledEditedAndSavedReadsBackEqual) {
    QVX_REQUIRE_TOOL("xorriso");
    qvx::test::make_project_tree(tmp / "tree");
    IsoProject project = IsoProject::CreateNew();
    // The efi folder is left out on purpose, so that the second boot image below can come from
    // outside the project's tree.
    for (const char* name : {"boot", "docs", "readme.txt", "empty.txt"})
        IsoCore::Check(qvx_project_add_path(project.Handle(), kRoot, Native::Text(ToQ(tmp / "tree" / name)), 0));
    const int32_t made = IsoCore::Check(qvx_project_new_folder(project.Handle(), kRoot, u"Made here"));
    project.Rename(Find(project, QStringLiteral("\\readme.txt")), QStringLiteral("Đọc tôi.txt"));
    // The blanks at both ends are dropped, while the one inside the label stays.
    project.SetLabel(QStringLiteral("  ROUND TRIP  "));
    // A boot image is named in one of two ways: by an item of the project, with no path, as here,
    // or by a file on disk with 0 for the item, as in the next call. 0xEF is the El Torito
    // platform number for UEFI.
    project.SetBoot(0, std::nullopt, Find(project, QStringLiteral("\\boot\\bios.img")), 0, 4, true);
    project.SetBoot(0xEF, ToQ(tmp / "tree" / "efi" / "efi.img"), 0, 0, 0, false);

    // Taken before the save, because saving clears Modified; its counts are also the measure for
    // the reopened image.
    const IsoProject::Info before = project.GetInfo();
    EXPECT_TRUE(before.Modified);
    EXPECT_EQ(before.Label, QStringLiteral("ROUND TRIP"));
    EXPECT_EQ(before.BootCount, 2);
    // Origin 2 marks a folder made inside the project. An item read from a saved image has 0, as
    // the extraction test shows.
    EXPECT_EQ(project.Get(made).Origin, 2);
    const std::vector<std::string> listed = Listing(project);
    const std::vector<std::string> expected = {
        "\\boot/ 1",
        "\\boot\\bios.img 5001",
        "\\docs/ 3",
        "\\docs\\deep/ 1",
        "\\docs\\deep\\deeper/ 1",
        "\\docs\\deep\\deeper\\leaf.txt 5",
        "\\docs\\big.bin 9437307",
        "\\docs\\Tiếng Việt.txt 10",
        "\\Made here/ 0",
        "\\Đọc tôi.txt 13",
        "\\empty.txt 0",
    };
    // Folders stand before files at each level, so \docs\deep comes before \docs\big.bin. The
    // order of the adding calls plays no part.
    EXPECT_EQ(listed, expected);

    const fs::path saved = tmp / "saved.iso";
    auto sink = std::make_shared<ProgressSink>();
    int reports = 0;
    sink->Report = [&](int64_t, int64_t, const std::optional<QString>&) { ++reports; };
    EXPECT_EQ(project.Save(ToQ(saved), kAllFileSystems, sink), 0);
    EXPECT_GT(reports, 0);

    // The same project now stands on the saved image.
    const IsoProject::Info after = project.GetInfo();
    // Saving moves the project onto the new file: its source is now the image just written, and
    // the items must still list the same.
    EXPECT_EQ(after.SourcePath, ToQ(saved));
    EXPECT_FALSE(after.Modified);
    EXPECT_EQ(Listing(project), expected);

    // A separate project with nothing in memory from the first, so whatever it reports was really
    // written to the file.
    IsoProject reopened = IsoProject::Open(ToQ(saved), nullptr);
    const IsoProject::Info info = reopened.GetInfo();
    EXPECT_EQ(info.Label, QStringLiteral("ROUND TRIP"));
    EXPECT_EQ(info.Files, before.Files);
    EXPECT_EQ(info.Folders, before.Folders);
    EXPECT_EQ(info.FileBytes, before.FileBytes);
    EXPECT_EQ(info.SourceSize, static_cast<int64_t>(fs::file_size(saved)));
    EXPECT_EQ(Listing(reopened), expected);
    const std::vector<IsoProject::Boot> boots = reopened.BootEntries();
    ASSERT_EQ(boots.size(), 2u);
    EXPECT_EQ(boots[0].Platform, 0);
    EXPECT_EQ(boots[0].Size, 5001);
    EXPECT_TRUE(boots[0].PatchBootInfoTable);
    EXPECT_EQ(boots[0].Source, QStringLiteral("\\boot\\bios.img"));
    EXPECT_EQ(boots[1].Platform, 0xEF);
    EXPECT_EQ(boots[1].Index, 1);
    // A boot image from outside the tree is kept out of it in the image:
    // read back, it is a run of 512-byte sectors in the source.
    EXPECT_EQ(boots[1].Size, 200192);
    // With no item in the tree to point to, the entry has 0 for the item and describes its place
    // in the source instead.
    EXPECT_EQ(boots[1].NodeId, 0);
    EXPECT_TRUE(boots[1].Source.startsWith(QStringLiteral("[hidden in source image] LBA ")))
        << boots[1].Source.toStdString();

    // And the peer reads the same tree from it.
    std::vector<std::string> peer = qvx::test::xorriso_paths(saved);
    // The other program shows paths with forward slashes, so the same items are looked for in that
    // form.
    EXPECT_NE(std::find(peer.begin(), peer.end(), "/Made here"), peer.end());
    EXPECT_NE(std::find(peer.begin(), peer.end(), "/docs/deep/deeper/leaf.txt"), peer.end());
}

// Unlike Save, Export must not move the project onto the new file: the source stays empty and the
// changes still count as unsaved.
TEST_F(ProjectTest, ExportWritesANewImageAndLeavesTheProjectAsItWas) {
    IsoProject project = IsoProject::CreateNew();
    qvx::test::write_file(tmp / "a.txt", std::string("abc"));
    IsoCore::Check(qvx_project_add_path(project.Handle(), kRoot, Native::Text(ToQ(tmp / "a.txt")), 0));
    EXPECT_EQ(project.Export(ToQ(tmp / "out.iso"), QVX_FS_ISO9660, nullptr), 0);
    EXPECT_TRUE(project.GetInfo().SourcePath.isEmpty());
    EXPECT_TRUE(project.GetInfo().Modified);
    IsoProject exported = IsoProject::Open(ToQ(tmp / "out.iso"), nullptr);
    // The file was added as a.txt, and with neither Joliet nor UDF there is no second name table
    // to keep the lower case.
    EXPECT_EQ(Listing(exported), std::vector<std::string>{"\\A.TXT 3"}) << "ISO 9660 alone keeps upper-case names";
}

TEST_F(ProjectTest, TheHandleIsFreedExactlyOnce) {
    IsoProject project = IsoProject::CreateNew();
    project.Dispose();
    EXPECT_EQ(project.Handle(), nullptr);
    project.Dispose();  // a second free would be a double free under the sanitizer

    IsoProject first = IsoProject::CreateNew();
    QvxProject* handle = first.Handle();
    // The move takes the handle over and leaves null behind, so the destructor of the first
    // project has nothing to free. That null is read on purpose in the next check.
    IsoProject second = std::move(first);
    EXPECT_EQ(first.Handle(), nullptr);
    EXPECT_EQ(second.Handle(), handle);
    // Assigning over a live project must free its old handle before or while taking the new one;
    // losing it would show up as a leak.
    second = IsoProject::CreateNew();  // the old project is freed, not leaked
    EXPECT_NE(second.Handle(), nullptr);
}

// Disposing leaves a null handle, and each call still goes to the engine, which refuses it with
// -3. The message must follow the language at the time of the call.
TEST_F(ProjectTest, EveryOperationAfterDisposeFailsWithInvalidArgument) {
    IsoProject project = IsoProject::CreateNew();
    project.Dispose();
    // DeleteMany gets one id because an empty list does nothing and would not fail. Save gets a
    // path that can be written, so the null handle is the only reason to refuse.
    const std::vector<std::function<void()>> calls = {
        [&] { project.GetInfo(); },
        [&] { project.SetLabel(QStringLiteral("X")); },
        [&] { project.Estimate(kAllFileSystems); },
        [&] { project.Get(kRoot); },
        [&] { project.List(kRoot); },
        [&] { project.PathOf(kRoot); },
        [&] { project.Rename(kRoot, QStringLiteral("x")); },
        [&] { project.DeleteMany({2}); },
        [&] { project.BootEntries(); },
        [&] { project.RemoveBoot(0); },
        [&] { project.Save(ToQ(tmp / "x.iso"), 1, nullptr); },
    };
    for (bool vietnamese : {false, true}) {
        L::SetVietnamese(vietnamese);
        for (const auto& call : calls) {
            const CoreException e = Thrown(call);
            EXPECT_EQ(e.Code(), -3);
            EXPECT_EQ(e.Message(),
                      vietnamese ? QStringLiteral("Tham số không hợp lệ.") : QStringLiteral("Invalid argument."));
        }
    }
}

TEST_F(ProjectTest, LabelNoneIsTheEmptyLabelAndTheSameLabelChangesNothing) {
    IsoProject project = IsoProject::CreateNew();
    project.SetLabel(std::nullopt);
    EXPECT_EQ(project.GetInfo().Label, QString());
    // The new project was called NEW_VOLUME, so going to the empty label is a real change.
    EXPECT_TRUE(project.GetInfo().Modified);
    // Saving clears the flag, which is needed to see below which calls set it again.
    ASSERT_EQ(project.Save(ToQ(tmp / "blank.iso"), QVX_FS_ISO9660, nullptr), 0);
    ASSERT_FALSE(project.GetInfo().Modified);
    const QString label = project.GetInfo().Label;  // what the image holds for no label
    project.SetLabel(label);
    // The blanks are dropped before the comparison, so this is still the label the project already
    // has and the flag stays clear.
    project.SetLabel(QStringLiteral("  ") + label + QStringLiteral(" "));
    EXPECT_FALSE(project.GetInfo().Modified);
    // The flag comes back on, so the label read from the image was not the empty one, although the
    // project was saved without a label.
    project.SetLabel(std::nullopt);
    EXPECT_TRUE(project.GetInfo().Modified);
    EXPECT_EQ(project.GetInfo().Label, QString());
}

// A wrong kind of item gives -3 and an unknown id gives -6. Callers can tell the two apart by the
// code alone, without reading the text.
TEST_F(ProjectTest, ListGetAndRenameRefusalsCarryTheirCodes) {
    IsoProject project = IsoProject::CreateNew();
    qvx::test::write_file(tmp / "file.txt", std::string("x"));
    const int32_t file =
        IsoCore::Check(qvx_project_add_path(project.Handle(), kRoot, Native::Text(ToQ(tmp / "file.txt")), 0));
    CoreException notFolder = Thrown([&] { project.List(file); });
    EXPECT_EQ(notFolder.Code(), -3);
    EXPECT_EQ(notFolder.Message(), QStringLiteral("Not a folder."));
    CoreException missing = Thrown([&] { project.Get(999); });
    EXPECT_EQ(missing.Code(), -6);
    EXPECT_EQ(missing.Message(), QStringLiteral("Item not found in the image."));
    EXPECT_EQ(Thrown([&] { project.PathOf(999); }).Code(), -6);
    // None reaches the engine as a null name, which it reads as empty.
    EXPECT_LT(Thrown([&] { project.Rename(file, std::nullopt); }).Code(), 0);
    // The refused rename must leave the old name in place.
    EXPECT_EQ(project.Get(file).Name, QStringLiteral("file.txt"));
}

// There is no undoing: what was deleted before the failure stays deleted, and what comes after it
// is not touched.
TEST_F(ProjectTest, DeleteManyTakesTheItemsInOrderAndStopsAtAFailure) {
    IsoProject project = IsoProject::CreateNew();
    std::vector<int32_t> ids;
    for (const char* name : {"a", "b", "c"}) {
        const QString folder = QString::fromLatin1(name);
        ids.push_back(IsoCore::Check(qvx_project_new_folder(project.Handle(), kRoot, Native::Text(folder))));
    }
    // An empty list is accepted and changes nothing.
    project.DeleteMany({});
    EXPECT_EQ(project.List(kRoot).size(), 3u);
    // The first folder goes, the root is refused, and the id behind it is not reached. Folders b
    // and c remain, which gives the 2 expected below.
    const CoreException e = Thrown([&] { project.DeleteMany({ids[0], kRoot, ids[1]}); });
    EXPECT_EQ(e.Code(), -3);
    EXPECT_EQ(e.Message(), QStringLiteral("The root folder cannot be deleted."));
    ASSERT_EQ(project.List(kRoot).size(), 2u);
    project.DeleteMany({ids[2], ids[1]});
    EXPECT_TRUE(project.List(kRoot).empty());
}

// Each level adds a backslash and 250 letters, so 20 levels make 20 * 251 = 5020 units. The path
// is cut to 4095 and no error is raised.
TEST_F(ProjectTest, PathOfALongPathKeepsItsFirst4095Units) {
    IsoProject project = IsoProject::CreateNew();
    const std::u16string name(250, u'p');
    int32_t folder = kRoot;
    for (int level = 0; level < 20; ++level)
        folder = IsoCore::Check(qvx_project_new_folder(project.Handle(), folder, name.c_str()));
    const QString path = project.PathOf(folder);
    EXPECT_EQ(path.size(), 4095);
    // The start is what must survive: the first folder's full name and the separator behind it.
    EXPECT_TRUE(path.startsWith(QStringLiteral("\\") + QString::fromStdU16String(name) + QStringLiteral("\\")));
}

TEST_F(ProjectTest, ExtractWritesTheChosenItemsAndAnEmptyChoiceDoesNothing) {
    IsoProject project = IsoProject::CreateNew();
    qvx::test::write_file(tmp / "one.txt", std::string("one"));
    qvx::test::write_file(tmp / "two.txt", std::string("two"));
    IsoCore::Check(qvx_project_add_path(project.Handle(), kRoot, Native::Text(ToQ(tmp / "one.txt")), 0));
    IsoCore::Check(qvx_project_add_path(project.Handle(), kRoot, Native::Text(ToQ(tmp / "two.txt")), 0));
    // Saved first, so that the items are then read out of the image and not copied from the files
    // on disk.
    ASSERT_EQ(project.Save(ToQ(tmp / "two.iso"), kAllFileSystems, nullptr), 0);

    // An empty choice succeeds at once, without even creating the target folder.
    EXPECT_EQ(project.Extract({}, ToQ(tmp / "no such folder"), nullptr), 0);
    EXPECT_FALSE(fs::exists(tmp / "no such folder"));

    fs::create_directory(tmp / "out");
    auto sink = std::make_shared<ProgressSink>();
    std::vector<QString> texts;
    sink->Report = [&](int64_t, int64_t, const std::optional<QString>& text) {
        if (text) texts.push_back(*text);
    };
    // Looked up after the save, so the id belongs to the project as it stands on the new image.
    const int32_t saved = Find(project, QStringLiteral("\\one.txt"));
    EXPECT_EQ(project.Get(saved).Origin, 0) << "read from the saved image";
    EXPECT_EQ(project.Extract({saved}, ToQ(tmp / "out"), sink), 0);
    EXPECT_EQ(qvx::test::read_file(tmp / "out" / "one.txt"), (std::vector<uint8_t>{'o', 'n', 'e'}));
    // Both files lie in the same folder, so this shows that only the chosen id was written.
    EXPECT_FALSE(fs::exists(tmp / "out" / "two.txt"));
    EXPECT_NE(std::find(texts.begin(), texts.end(), QStringLiteral("Extracting \\one.txt")), texts.end());
}

// Adds a finished image with two boot entries to the project setup. The base setup is called first
// because this override replaces it.
class OpenedImage : public ProjectTest {
protected:
    void SetUp() override {
        ProjectTest::SetUp();
        QVX_REQUIRE_TOOL("xorriso");
        ASSERT_TRUE(qvx::test::make_project_image(tmp / "tree", tmp / "project.iso"));
        image = ToQ(tmp / "project.iso");
    }
    QString image;
};

TEST_F(OpenedImage, BootEntriesAreReadRemovedAndExtracted) {
    IsoProject project = IsoProject::Open(image, nullptr);
    std::vector<IsoProject::Boot> boots = project.BootEntries();
    ASSERT_EQ(boots.size(), 2u);
    EXPECT_EQ(boots[0].Index, 0);
    EXPECT_EQ(boots[0].Platform, 0);
    EXPECT_EQ(boots[0].LoadSectors, 4);
    EXPECT_TRUE(boots[0].PatchBootInfoTable);
    // This boot image is also a file of the tree, so the entry points to that item.
    EXPECT_EQ(boots[0].NodeId, Find(project, QStringLiteral("\\boot\\bios.img")));
    EXPECT_EQ(boots[1].Platform, 0xEF);
    EXPECT_FALSE(boots[1].PatchBootInfoTable);
    // The exact size of the file. The image made in the saving test gives 200192 for the same
    // file, since there only whole sectors are known.
    EXPECT_EQ(boots[1].Size, 200000);

    project.ExtractBoot(1, ToQ(tmp / "efi.out"));
    EXPECT_EQ(qvx::test::read_file(tmp / "efi.out"), qvx::test::read_file(tmp / "tree" / "efi" / "efi.img"));

    // Removing the first entry moves the next one up: UEFI was at index 1 and is now at 0. An
    // index taken before a removal must not be used after it.
    project.RemoveBoot(0);
    boots = project.BootEntries();
    ASSERT_EQ(boots.size(), 1u);
    EXPECT_EQ(boots[0].Platform, 0xEF);
    EXPECT_EQ(boots[0].Index, 0);
    EXPECT_TRUE(project.GetInfo().Modified);

    for (bool vietnamese : {false, true}) {
        L::SetVietnamese(vietnamese);
        // With one entry left, -1 and 1 are the nearest indexes outside the list on either side.
        for (int32_t index : {-1, 1}) {
            const CoreException e = Thrown([&] { project.RemoveBoot(index); });
            EXPECT_EQ(e.Code(), -6);
            EXPECT_EQ(e.Message(), QStringLiteral("Boot entry not found.")) << "English in both languages";
        }
    }
}

TEST_F(OpenedImage, OpenReportsProgressAndACancelLeavesNothing) {
    auto sink = std::make_shared<ProgressSink>();
    std::optional<QString> first;
    sink->Report = [&](int64_t, int64_t, const std::optional<QString>& text) {
        // Later texts are ignored, because only the opening status is compared.
        if (text && !first) first = text;
    };
    IsoProject project = IsoProject::Open(image, sink);
    EXPECT_EQ(first, QStringLiteral("Opening project.iso..."));
    EXPECT_EQ(project.GetInfo().Label, QStringLiteral("PROJECT"));

    auto cancelling = std::make_shared<ProgressSink>();
    // A fresh sink with the flag already set; the first one has been used for an open that
    // succeeded.
    cancelling->Cancel = true;
    EXPECT_TRUE(Thrown([&] { IsoProject::Open(image, cancelling); }).Cancelled());
}

TEST_F(ProjectTest, OpenOfAFileThatIsNoImageThrowsAndMakesNoProject) {
    // At 70000 bytes the file reaches past byte 32768, where the volume descriptors of an ISO 9660
    // image begin. It is refused for its content and not for being too short to look at.
    qvx::test::write_file(tmp / "notes.iso", std::string(70000, 'x'));
    const CoreException e = Thrown([&] { IsoProject::Open(ToQ(tmp / "notes.iso"), nullptr); });
    EXPECT_LT(e.Code(), 0);
    EXPECT_FALSE(e.Cancelled());
    EXPECT_FALSE(e.Message().isEmpty());
}

// The estimate covers more than the 100000 bytes of data, and more again when the Joliet and UDF
// structures are added.
TEST_F(ProjectTest, EstimateGrowsWithTheFileSystems) {
    IsoProject project = IsoProject::CreateNew();
    qvx::test::write_file(tmp / "a.bin", std::string(100000, 'a'));
    IsoCore::Check(qvx_project_add_path(project.Handle(), kRoot, Native::Text(ToQ(tmp / "a.bin")), 0));
    const int64_t iso = project.Estimate(QVX_FS_ISO9660);
    const int64_t all = project.Estimate(kAllFileSystems);
    EXPECT_GT(iso, 100000);
    EXPECT_GT(all, iso);
    // GetInfo takes no mask; its estimate is the one for all three file systems together.
    EXPECT_EQ(project.GetInfo().EstimatedSize, all);
}

}  // namespace
}  // namespace Quorvantilexis::Core
