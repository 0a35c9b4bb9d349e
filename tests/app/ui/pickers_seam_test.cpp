// Pickers and their overwrite question go through the answering seam, so a
// window test answers them from its script.
#include "app/ui/language.h"
#include "app/ui/pickers.h"
#include "tests/support/app/qt_path.h"
#include "tests/support/app/scripted_answers.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

using namespace Quorvantilexis;
using Ui::Pickers;
using qvx::test::AskKind;
using qvx::test::ScriptedAnswers;

// Drives the pickers without a user, from answers written down beforehand. The ScriptedAnswers
// object is filled first and stays alive during the calls; the answers are listed in the order in
// which the pickers and questions come up. Asks() holds what was asked in that same order, so a
// test can check the returned value and also the title, text and buttons put to the user. English
// is set first because the expected texts are English.
TEST(PickersThroughTheSeam, ScriptedPathsComeBackAsChosen) {
    L::SetVietnamese(false);
    ScriptedAnswers answers;
    // Three ways of choosing nothing are mixed in: the empty entry between /a and /b is dropped,
    // while an answer without a value and an empty string both come back as nullopt.
    answers.Answer(AskKind::Picker, "Open image", QString("/images/a.iso"))
        .Answer(AskKind::Picker, "Add files", QStringList{"/a", "", "/b"})
        .Answer(AskKind::Picker, "Choose folder")
        .Answer(AskKind::Picker, "Open image", QString());
    EXPECT_EQ(Pickers::OpenFile(nullptr, "Open image", Pickers::Images(), "/"), "/images/a.iso");
    EXPECT_EQ(Pickers::OpenFiles(nullptr, "Add files"), QStringList({"/a", "/b"}));
    EXPECT_EQ(Pickers::OpenFolder(nullptr, "Choose folder"), std::nullopt);
    EXPECT_EQ(Pickers::OpenFile(nullptr, "Open image", Pickers::Images(), "/"), std::nullopt);
    const qvx::test::Asked& first = answers.Asks()[0];
    EXPECT_TRUE(first.message.startsWith("Disc images (*.iso *.img")) << first.message.toStdString();
    EXPECT_EQ(first.text, "/");
}

TEST(PickersThroughTheSeam, TheOverwriteQuestionIsScriptedToo) {
    L::SetVietnamese(false);
    qvx::test::TempDir dir;
    qvx::test::write_file(dir / "old.iso", std::string("x"));
    const QString existing = qvx::test::ToQ(dir / "old.iso");

    ScriptedAnswers answers;
    answers.Answer(AskKind::Picker, "Save image", existing)
        .Answer(AskKind::Question, "Overwrite?", 1)  // Cancel: back to the picker
        .Answer(AskKind::Picker, "Save image", existing)
        .Answer(AskKind::Question, "Overwrite?", 0);
    // Button 1 (Cancel) brings the picker up again and button 0 (Replace) ends the call, so the
    // asks are picker, question, picker, question at indexes 0 to 3.
    EXPECT_EQ(Pickers::SaveFile(nullptr, "Save image", existing, "iso", Pickers::IsoOnly()), existing);
    const qvx::test::Asked& question = answers.Asks()[1];
    EXPECT_EQ(question.buttons, QStringList({"Replace", "Cancel"}));
    EXPECT_TRUE(question.danger);
    EXPECT_EQ(question.focused, "Cancel");
    EXPECT_TRUE(question.message.contains(existing));
    EXPECT_EQ(answers.Asks()[2].text, existing);
}

}  // namespace
