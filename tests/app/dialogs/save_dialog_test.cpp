// The save dialog: the target's name rules, the file-system flags with
// their live estimate, the picker and what Accept asks for.
#include "app/dialogs/save_dialog.h"
#include "app/core/iso_project.h"
#include "app/ui/fmt.h"
#include "app/ui/language.h"
#include "tests/support/app/project_files.h"
#include "tests/support/app/qt_path.h"
#include "tests/support/app/scripted_answers.h"
#include "tests/support/temp_dir.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace Quorvantilexis;
using qvx::test::AskKind;
using qvx::test::ButtonWithText;
using qvx::test::ScriptedAnswers;
using qvx::test::ToQ;

// Checks SaveDialog at three levels: the static path rule, a dialog that is read and changed
// without being shown, and whole modal runs through ShowFor. Since ShowFor blocks, a test first
// queues a handler on ScriptedAnswers, which then acts as the user while the dialog is open. The
// fixture supplies a temporary folder and a project built from a small tree in it. The path rule
// trims the input, keeps an .iso or .img ending in either letter case, appends .iso otherwise, and
// resolves relative names against the given folder.
TEST(SaveDialog, TargetTakesIsoUnlessItEndsInIsoOrImg) {
    struct Case {
        QString typed, expected;
    };
    // Only a real ending counts: "iso" has no dot and becomes "iso.iso", while ".iso" already ends
    // correctly and stays. Blank input stays empty instead of turning into "/data/out/.iso", so a
    // missing path can still be recognised.
    const Case cases[] = {
        {"image", "/data/out/image.iso"},
        {"disk.IMG", "/data/out/disk.IMG"},
        {"a.bin", "/data/out/a.bin.iso"},
        {"  spaced.iso \t", "/data/out/spaced.iso"},
        {"/abs/x.ISO", "/abs/x.ISO"},
        {"sub/y", "/data/out/sub/y.iso"},
        {"../up.img", "/data/up.img"},
        {"iso", "/data/out/iso.iso"},
        {".iso", "/data/out/.iso"},
        {"a.img.txt", "/data/out/a.img.txt.iso"},
        {"   ", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        EXPECT_EQ(SaveDialog::TargetOf(c.typed, "/data/out"), c.expected);
    }
    EXPECT_EQ(SaveDialog::TargetOf("bare", ""), "bare.iso");
}

class SaveDialogTest : public qvx::test::TempDirTest {
protected:
    void SetUp() override {
        // The language is shared static state, and the browsing test below leaves it on
        // Vietnamese, so it is reset before each test.
        L::SetVietnamese(false);
        qvx::test::WriteTree(tmp / "tree", {{"readme.txt", std::string(70000, 'r')}, {"docs/a.txt", "a"}});
        project = std::make_unique<Core::IsoProject>(qvx::test::ProjectFromTree(tmp / "tree"));
    }
    // Asks the same project for the expected size, so the tests check which flags the dialog uses
    // and how it words the line, not the size arithmetic.
    QString EstimateFor(int32_t flags) const {
        return "Estimated image size: " + Ui::Fmt::Size(project->Estimate(flags));
    }
    // Held by pointer because the project can only be built in SetUp, once the tree exists on
    // disk.
    std::unique_ptr<Core::IsoProject> project;
};

TEST_F(SaveDialogTest, FlagsFollowTheBoxesAndEveryChangeRecomputesTheEstimate) {
    SaveDialog dialog(*project, ToQ(tmp / "out.iso"));
    EXPECT_TRUE(dialog.IsoBox()->isChecked());
    EXPECT_FALSE(dialog.IsoBox()->isEnabled());
    EXPECT_EQ(dialog.Fs(), 7);
    EXPECT_EQ(dialog.EstimateLine()->text(), EstimateFor(7));
    // If both sizes printed alike, a line that never refreshed could still pass the comparisons
    // below.
    ASSERT_NE(EstimateFor(1), EstimateFor(7)) << "the fixture should make UDF cost room";
    struct Case {
        bool joliet, udf;
        int32_t flags;
    };
    // The flags add up from 1 for ISO, 2 for Joliet and 4 for UDF, so UDF without Joliet is 1 + 4
    // = 5. The dialog starts at 7, and the last row repeats the first to cover clearing boxes that
    // were set again.
    const Case cases[] = {{false, false, 1}, {true, false, 3}, {false, true, 5}, {true, true, 7}, {false, false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        dialog.JolietBox()->setChecked(c.joliet);
        dialog.UdfBox()->setChecked(c.udf);
        EXPECT_EQ(dialog.Fs(), c.flags);
        EXPECT_EQ(dialog.EstimateLine()->text(), EstimateFor(c.flags));
    }
}

TEST_F(SaveDialogTest, AFailingEstimateShowsItsMessageInTheLine) {
    Core::IsoProject gone = Core::IsoProject::CreateNew();
    gone.Dispose();
    // The project is already disposed here, so the estimate made during construction fails and its
    // message takes the place of the size.
    SaveDialog dialog(gone, {});
    EXPECT_EQ(dialog.EstimateLine()->text(), "Invalid argument.");
}

TEST_F(SaveDialogTest, AcceptClosesWithTheTargetAndFlagsOrAsksForAMissingPath) {
    struct Case {
        const char* name;
        QString typed;
        bool udf;
        std::optional<QString> target;  // none: a blank path, asked for again
    };
    const Case cases[] = {
        {"a name without extension", "image", false, ToQ(tmp / "image.iso")},
        {"an IMG name", ToQ(tmp / "disk.IMG"), true, ToQ(tmp / "disk.IMG")},
        {"a blank path, then a name", "  ", true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedAnswers answers;
        SaveDialog dialog(*project, ToQ(tmp / "suggested.iso"));
        EXPECT_EQ(dialog.PathBox()->text(), ToQ(tmp / "suggested.iso"));
        bool stayedOpen = false, focusBack = false;
        // Queued before ShowFor, which does not return until this handler has closed the dialog.
        answers.Handle(AskKind::Dialog, "Save image as ISO", [&](QDialog& d) {
            dialog.PathBox()->setText(c.typed);
            dialog.UdfBox()->setChecked(c.udf);
            ButtonWithText(d, "Save")->click();
            // With a usable path the first Save has closed the dialog; the remaining steps serve
            // only the blank row.
            if (c.target) return;
            // Both states must be read before the second Save, which closes the dialog.
            stayedOpen = d.isVisible();
            focusBack = d.focusWidget() == dialog.PathBox();
            dialog.PathBox()->setText("later");
            ButtonWithText(d, "Save")->click();
        });
        if (!c.target) answers.Answer(AskKind::Info, "Missing information", 0);
        const std::optional<SaveOptions> result = dialog.ShowFor(nullptr);
        ASSERT_TRUE(result);
        // "later" has no folder of its own, so it lands beside the suggested file, in tmp.
        EXPECT_EQ(result->Path, c.target.value_or(ToQ(tmp / "later.iso")));
        // Joliet is left checked, which gives 1 + 2 = 3 without UDF and 7 with it.
        EXPECT_EQ(result->FileSystems, c.udf ? 7 : 3);
        if (!c.target) {
            EXPECT_TRUE(stayedOpen);
            EXPECT_TRUE(focusBack);
            // Entry 0 is the save dialog itself, so the notice is entry 1.
            EXPECT_EQ(answers.Asks()[1].message, "Please choose an output file path.");
        }
    }
}

TEST_F(SaveDialogTest, CancelEscapeAndTheCloseButtonGiveNothing) {
    const std::function<void(QDialog&)> ways[] = {
        [](QDialog& d) { ButtonWithText(d, "Cancel")->click(); },
        [](QDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); },
        [](QDialog& d) { d.close(); },
    };
    for (const auto& way : ways) {
        ScriptedAnswers answers;
        SaveDialog dialog(*project, {});
        answers.Handle(AskKind::Dialog, "Save image as ISO", way);
        EXPECT_EQ(dialog.ShowFor(nullptr), std::nullopt);
    }
}

TEST_F(SaveDialogTest, BrowsingAsksTheSavePickerFromThePathBox) {
    L::SetVietnamese(true);
    ScriptedAnswers answers;
    SaveDialog dialog(*project, ToQ(tmp / "start.iso"));
    answers.Answer(AskKind::Picker, "Lưu ảnh ISO", ToQ(tmp / "picked.iso"));
    const std::optional<QString> picked = dialog.PickPath();
    EXPECT_EQ(picked, ToQ(tmp / "picked.iso"));
    // The picker has to start from the path currently in the box.
    EXPECT_EQ(answers.Asks()[0].text, ToQ(tmp / "start.iso"));
    EXPECT_TRUE(answers.Asks()[0].message.startsWith("Ảnh ISO (*.iso)"));
}

TEST_F(SaveDialogTest, ANameWithoutFolderGoesToTheDesktopWithoutASuggestion) {
    ScriptedAnswers answers;
    SaveDialog dialog(*project, {});
    answers.Handle(AskKind::Dialog, "Save image as ISO", [&](QDialog& d) {
        dialog.PathBox()->setText("plain");
        ButtonWithText(d, "Save")->click();
    });
    const std::optional<SaveOptions> result = dialog.ShowFor(nullptr);
    ASSERT_TRUE(result);
    // The folder depends on the account running the test, so only an absolute path and the file
    // name are checked.
    EXPECT_TRUE(result->Path.startsWith('/'));
    EXPECT_TRUE(result->Path.endsWith("/plain.iso"));
}

}  // namespace
