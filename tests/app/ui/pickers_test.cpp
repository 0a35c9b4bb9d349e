// The pickers shown offscreen and answered by the test: their filters in
// both languages, matching without regard to case, names without an
// extension, start folders, suggested names, our own overwrite question,
// and cancelling.
#include "app/ui/language.h"
#include "app/ui/pickers.h"

#include "tests/support/app/modal_script.h"
#include "tests/support/app/qt_path.h"
#include "tests/support/temp_dir.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <filesystem>

namespace Quorvantilexis::Ui {
namespace {

namespace fs = std::filesystem;
using qvx::test::ModalScript;
using qvx::test::ToQ;
using qvx::test::WaitUntil;

// The names the picker shows in its current folder.
QStringList VisibleNames(QFileDialog* dialog) {
    // Reads the model behind the picker's list view, below the view's root index, which stands for
    // the current folder. The view is found by the object name that Qt's own dialog gives it; if
    // it is not there, the result is empty.
    QStringList names;
    auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
    if (!view || !view->model()) return names;
    const QAbstractItemModel* model = view->model();
    const QModelIndex root = view->rootIndex();
    for (int row = 0; row < model->rowCount(root); ++row) {
        const QModelIndex index = model->index(row, 0, root);
        // A file system model can keep entries that fail the name filter as disabled rows instead
        // of removing them, so only enabled rows count as shown.
        if (model->flags(index) & Qt::ItemIsEnabled) names << index.data().toString();
    }
    names.sort();
    return names;
}

// Waits up to 5000 ms because the file system model fills its rows in the background, and right
// after a change of folder or filter the list can still be the old one or incomplete. Both lists
// are sorted, so the order in the view does not matter.
bool ShowsExactly(QFileDialog* dialog, QStringList names) {
    names.sort();
    return WaitUntil([&] { return VisibleNames(dialog) == names; }, 5000);
}

// Gives an empty string when the name box is not found, so a comparison with an expected name
// fails instead of reading through a null pointer.
QString FileNameText(QFileDialog* dialog) {
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    return edit ? edit->text() : QString();
}

// Replaces the whole text of the name box, including any suggested name, without sending key
// events.
void Type(QFileDialog* dialog, const QString& text) {
    if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) edit->setText(text);
}

// What the picker's own button does (QFileDialog keeps accept protected).
void Accept(QFileDialog* dialog) { static_cast<QDialog*>(dialog)->accept(); }

// Picks the button by its visible text, so a button in the wrong language is not found. In that
// case the box is still rejected after the failure is noted, because its modal loop would
// otherwise keep the test waiting.
void Click(QMessageBox* box, const QString& text) {
    for (QAbstractButton* button : box->buttons())
        if (button->text() == text) return button->click();
    ADD_FAILURE() << "no button " << text.toStdString();
    box->reject();
}

// Starts each test in English with a folder that holds upper and lower case extensions, a name
// without an extension, a file that is no image, and a subfolder. The language is one setting for
// the whole program, so TearDown puts it back to Vietnamese for the tests that follow.
class PickersTest : public qvx::test::TempDirTest {
protected:
    void SetUp() override {
        L::SetVietnamese(false);
        for (const char* name : {"A.ISO", "b.iso", "noext", "c.txt", "disk.IMG"})
            qvx::test::write_file(tmp / name, std::string("x"));
        fs::create_directory(tmp / "sub");
        folder = ToQ(tmp.path());
    }
    void TearDown() override { L::SetVietnamese(true); }
    QString folder;
};

// Holds the function and not its result, so the list can be built again after each change of
// language. Entry i of english, vietnamese and patterns describes entry i of that list.
struct FilterCase {
    FileTypes (*list)();
    QStringList english;
    QStringList vietnamese;
    QList<QStringList> patterns;
};

TEST_F(PickersTest, FilterListsAreBuiltInTheLanguageOfTheMoment) {
    const QStringList images = {"*.iso", "*.img", "*.bin", "*.cue", "*.nrg", "*.mdf", "*.mds", "*.ccd", "*.ima"};
    const FilterCase cases[] = {
        {&Pickers::Images, {"Disc images", "All files"}, {"Ảnh đĩa", "Tất cả tệp"}, {images, {"*"}}},
        {&Pickers::IsoOnly, {"ISO image", "All files"}, {"Ảnh ISO", "Tất cả tệp"}, {{"*.iso"}, {"*"}}},
        {&Pickers::DiskImages,
         {"Disk image", "All files"},
         {"Ảnh ổ đĩa", "Tất cả tệp"},
         {{"*.img", "*.iso", "*.bin"}, {"*"}}},
        {&Pickers::AllFiles, {"All files"}, {"Tất cả tệp"}, {{"*"}}},
    };
    for (const FilterCase& c : cases) {
        for (bool vietnamese : {false, true}) {
            L::SetVietnamese(vietnamese);
            const FileTypes types = c.list();
            // Stops the test on a wrong count, because the loop below uses i to index the expected
            // lists as well.
            ASSERT_EQ(types.size(), c.english.size());
            for (qsizetype i = 0; i < types.size(); ++i) {
                EXPECT_EQ(types[i].Name, vietnamese ? c.vietnamese[i] : c.english[i]);
                EXPECT_EQ(types[i].Patterns, c.patterns[i]);
            }
        }
    }
}

TEST_F(PickersTest, OpenFileMatchesAnyCaseAndAllFilesShowsNamesWithoutExtension) {
    ModalScript script;
    script.Then<QFileDialog>([&](QFileDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Open disc image"));
        EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
        // The start path names a file that is gone: its folder is used.
        EXPECT_EQ(QDir(dialog->directory()).absolutePath(), folder);
        const QStringList filters = dialog->nameFilters();
        ASSERT_EQ(filters.size(), 2);
        // The patterns are lower case, yet A.ISO and disk.IMG match. The folder sub shows under
        // each filter, as name filters apply to files only.
        EXPECT_TRUE(ShowsExactly(dialog, {"sub", "A.ISO", "b.iso", "disk.IMG"}));
        dialog->selectNameFilter(filters[1]);
        EXPECT_TRUE(ShowsExactly(dialog, {"sub", "A.ISO", "b.iso", "disk.IMG", "noext", "c.txt"}));
        dialog->selectNameFilter(filters[0]);
        EXPECT_TRUE(ShowsExactly(dialog, {"sub", "A.ISO", "b.iso", "disk.IMG"}));
        Type(dialog, QStringLiteral("A.ISO"));
        Accept(dialog);
    });
    // Has to come before the call: OpenFile does not return until its dialog closes, so the step
    // above must run from inside the dialog's event loop.
    script.Start();
    const auto chosen =
        Pickers::OpenFile(nullptr, QStringLiteral("Open disc image"), Pickers::Images(), ToQ(tmp / "gone.iso"));
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(chosen, ToQ(tmp / "A.ISO"));
}

TEST_F(PickersTest, IsoOnlyShowsUpperCaseIsoAndHidesTheRest) {
    ModalScript script;
    script.Then<QFileDialog>([&](QFileDialog* dialog) {
        EXPECT_TRUE(ShowsExactly(dialog, {"sub", "A.ISO", "b.iso"}));
        dialog->reject();
    });
    script.Start();
    EXPECT_EQ(Pickers::OpenFile(nullptr, QStringLiteral("t"), Pickers::IsoOnly(), folder), std::nullopt);
    // The nullopt alone would not show that a picker had opened, so the script must also have run
    // to its end.
    EXPECT_TRUE(script.Finished());
}

TEST_F(PickersTest, AStartPathInAFolderThatIsGoneGivesNoStartFolder) {
    // Here the folder is missing too, not just the file, so there is no part of the path to start
    // in.
    const QString gone = ToQ(tmp / "gone" / "image.iso");
    ModalScript script;
    script.Then<QFileDialog>([&](QFileDialog* dialog) {
        // Only the missing folder is ruled out; where the picker starts instead is left open.
        EXPECT_NE(QDir(dialog->directory()).absolutePath(), ToQ(tmp / "gone"));
        dialog->reject();
    });
    script.Start();
    EXPECT_EQ(Pickers::OpenFile(nullptr, QStringLiteral("t"), Pickers::Images(), gone), std::nullopt);
    EXPECT_TRUE(script.Finished());
}

TEST_F(PickersTest, CancellingAnyPickerGivesNothing) {
    ModalScript script;
    // One step for each of the four calls below. OpenFiles reports a cancel as an empty list, the
    // other three as nullopt.
    for (int i = 0; i < 4; ++i) script.Then<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
    script.Start();
    EXPECT_EQ(Pickers::OpenFile(nullptr, QStringLiteral("t"), Pickers::Images(), folder), std::nullopt);
    EXPECT_TRUE(Pickers::OpenFiles(nullptr, QStringLiteral("t")).isEmpty());
    EXPECT_EQ(Pickers::OpenFolder(nullptr, QStringLiteral("t")), std::nullopt);
    EXPECT_EQ(
        Pickers::SaveFile(nullptr, QStringLiteral("t"), ToQ(tmp / "x.iso"), QStringLiteral("iso"), Pickers::IsoOnly()),
        std::nullopt);
    EXPECT_TRUE(script.Finished());
}

TEST_F(PickersTest, OpenFilesReturnsEveryChosenFile) {
    ModalScript script;
    script.Then<QFileDialog>([&](QFileDialog* dialog) {
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
        EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("All files (*)")});
        // OpenFiles is given no start path, so the step moves the dialog to the test folder
        // itself. This comes before the typing, since bare names are looked up in the dialog's
        // current folder.
        dialog->setDirectory(folder);
        EXPECT_TRUE(ShowsExactly(dialog, {"sub", "A.ISO", "b.iso", "disk.IMG", "noext", "c.txt"}));
        // Several names in the box are written in quotes with a space between them, which is how
        // QFileDialog tells them apart.
        Type(dialog, QStringLiteral("\"noext\" \"c.txt\""));
        Accept(dialog);
    });
    script.Start();
    QStringList chosen = Pickers::OpenFiles(nullptr, QStringLiteral("Add files to the image"));
    // Sorted so that the test does not depend on the order in which the files are returned.
    chosen.sort();
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(chosen, (QStringList{ToQ(tmp / "c.txt"), ToQ(tmp / "noext")}));
}

TEST_F(PickersTest, OpenFolderReturnsTheFolder) {
    ModalScript script;
    script.Then<QFileDialog>([&](QFileDialog* dialog) {
        EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
        EXPECT_TRUE(dialog->testOption(QFileDialog::ShowDirsOnly));
        dialog->setDirectory(folder);
        Type(dialog, QStringLiteral("sub"));
        Accept(dialog);
    });
    script.Start();
    EXPECT_EQ(Pickers::OpenFolder(nullptr, QStringLiteral("t")), ToQ(tmp / "sub"));
    EXPECT_TRUE(script.Finished());
}

// The suggested path is split: sub becomes the start folder and image.iso the text of the name
// box. The typed name "out" has no extension, so the default suffix makes it out.iso. No such file
// exists, so no overwrite question comes up and one step is enough.
TEST_F(PickersTest, SaveFileStartsAtTheSuggestionAndAddsTheDefaultExtension) {
    ModalScript script;
    script.Then<QFileDialog>([&](QFileDialog* dialog) {
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(QDir(dialog->directory()).absolutePath(), ToQ(tmp / "sub"));
        EXPECT_EQ(FileNameText(dialog), QStringLiteral("image.iso"));
        EXPECT_EQ(dialog->defaultSuffix(), QStringLiteral("iso"));
        Type(dialog, QStringLiteral("out"));
        Accept(dialog);
    });
    script.Start();
    EXPECT_EQ(Pickers::SaveFile(nullptr, QStringLiteral("Save ISO image"), ToQ(tmp / "sub" / "image.iso"),
                                QStringLiteral("iso"), Pickers::IsoOnly()),
              ToQ(tmp / "sub" / "out.iso"));
    EXPECT_TRUE(script.Finished());
}

TEST_F(PickersTest, ASuggestionWithoutAFolderStillOpensWithItsName) {
    ModalScript script;
    script.Then<QFileDialog>([&](QFileDialog* dialog) {
        EXPECT_EQ(FileNameText(dialog), QStringLiteral("disc.iso"));
        // A bare name leaves the start folder open, so the step picks the test folder; the
        // suggested name stays in the box and is accepted as it is.
        dialog->setDirectory(folder);
        Accept(dialog);
    });
    script.Start();
    EXPECT_EQ(Pickers::SaveFile(nullptr, QStringLiteral("t"), QStringLiteral("disc.iso"), QStringLiteral("iso"),
                                Pickers::IsoOnly()),
              ToQ(tmp / "disc.iso"));
    EXPECT_TRUE(script.Finished());
}

// The parameter is the language: false runs a test in English, true in Vietnamese. Each test sets
// it in its body, after SetUp has chosen English.
class OverwriteQuestion : public PickersTest, public ::testing::WithParamInterface<bool> {};

TEST_P(OverwriteQuestion, IsOursAndCancelGoesBackToThePicker) {
    const bool vietnamese = GetParam();
    L::SetVietnamese(vietnamese);
    // SetUp has already written b.iso, and that is what brings the question up.
    const QString target = ToQ(tmp / "b.iso");
    const QString replace = vietnamese ? QStringLiteral("Thay thế") : QStringLiteral("Replace");
    const QString cancel = vietnamese ? QStringLiteral("Huỷ") : QStringLiteral("Cancel");
    ModalScript script;
    // Used for both showings of the picker, so after Cancel it must open in the same folder with
    // the same name in its box.
    auto chooseExisting = [&](QFileDialog* dialog) {
        EXPECT_TRUE(dialog->testOption(QFileDialog::DontConfirmOverwrite)) << "Qt's English question stays off";
        EXPECT_EQ(QDir(dialog->directory()).absolutePath(), folder);
        EXPECT_EQ(FileNameText(dialog), QStringLiteral("b.iso"));
        Accept(dialog);
    };
    auto checkQuestion = [&](QMessageBox* box) {
        EXPECT_EQ(box->windowTitle(), vietnamese ? QStringLiteral("Ghi đè?") : QStringLiteral("Overwrite?"));
        EXPECT_EQ(box->text(), target + (vietnamese ? QStringLiteral(" đã tồn tại. Thay thế?")
                                                    : QStringLiteral(" already exists. Replace it?")));
        // As plain text, a path with characters that look like markup is shown letter for letter.
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
    };
    // The order of the steps is the rule under test: Cancel must lead to a second picker, not end
    // the call, and Replace must then give the chosen path back.
    script.Then<QFileDialog>(chooseExisting)
        .Then<QMessageBox>([&](QMessageBox* box) {
            checkQuestion(box);
            Click(box, cancel);
        })
        .Then<QFileDialog>(chooseExisting)
        .Then<QMessageBox>([&](QMessageBox* box) {
            checkQuestion(box);
            Click(box, replace);
        });
    script.Start();
    EXPECT_EQ(Pickers::SaveFile(nullptr, QStringLiteral("t"), target, QStringLiteral("iso"), Pickers::IsoOnly()),
              target);
    EXPECT_TRUE(script.Finished());
}

// Rejecting the box counts as Cancel, so the picker opens once more, and only rejecting that ends
// the call with nullopt. c.txt exists and already has an extension, so the default suffix is not
// added and the question does come up.
TEST_P(OverwriteQuestion, ClosingTheQuestionReplacesNothing) {
    L::SetVietnamese(GetParam());
    ModalScript script;
    script.Then<QFileDialog>([](QFileDialog* dialog) { Accept(dialog); })
        .Then<QMessageBox>([](QMessageBox* box) { box->reject(); })
        .Then<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
    script.Start();
    EXPECT_EQ(
        Pickers::SaveFile(nullptr, QStringLiteral("t"), ToQ(tmp / "c.txt"), QStringLiteral("iso"), Pickers::AllFiles()),
        std::nullopt);
    EXPECT_TRUE(script.Finished());
}

// The lambda names the two runs English and Vietnamese, where gtest would otherwise number them 0
// and 1.
INSTANTIATE_TEST_SUITE_P(BothLanguages, OverwriteQuestion, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Vietnamese" : "English"; });

}  // namespace
}  // namespace Quorvantilexis::Ui
