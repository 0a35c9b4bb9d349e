// The convert dialog: the suggested output for a source and a format, and
// what Accept asks for, in its order.
#include "app/dialogs/convert_dialog.h"
#include "app/ui/language.h"
#include "tests/support/app/qt_path.h"
#include "tests/support/app/scripted_answers.h"
#include "tests/support/temp_dir.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

using namespace Quorvantilexis;
using qvx::test::AskKind;
using qvx::test::ButtonWithText;
using qvx::test::ScriptedAnswers;
using qvx::test::ToQ;

// Checks ConvertDialog from the suggested output path to the ConvertRequest it closes with.
// SuggestedOutput is tested alone first, then through the boxes, where a change of source or
// format writes a new suggestion into the output box. Because of that link, a test that wants its
// own output must set it after the other two. ShowFor runs the scripted clicks and returns the
// trimmed request, or nullopt when the dialog is rejected. Each test starts in English, with a
// fresh directory holding three small image files.
class ConvertDialogTest : public qvx::test::TempDirTest {
protected:
    void SetUp() override {
        L::SetVietnamese(false);
        qvx::test::write_file(tmp / "a.iso", "iso");
        qvx::test::write_file(tmp / "a.bin", "bin");
        qvx::test::write_file(tmp / "multi.part.iso", "iso");
    }
    QString At(const std::string& name) const { return ToQ(tmp / name); }
};

TEST_F(ConvertDialogTest, SuggestsTheSourceNameWithTheFormatsExtensionBesideIt) {
    struct Case {
        QString source;
        int32_t format;
        std::optional<QString> output;
    };
    // Format 0 gives .iso and format 1 gives .bin. The new extension replaces just the last one,
    // so multi.part.iso becomes multi.part.bin, and a name without one gets it appended.
    // "-converted" is added when the result would hit the source itself: a.iso to ISO gives
    // a-converted.iso. A file that merely exists is no reason for it, as a.bin lies in the
    // directory and is still suggested for a.iso. A blank source has no suggestion.
    const Case cases[] = {
        {At("a.iso"), 0, At("a-converted.iso")},
        {At("a.iso"), 1, At("a.bin")},
        {At("a.bin"), 1, At("a-converted.bin")},
        {At("a.bin"), 0, At("a.iso")},
        // A sheet's BIN/CUE would be written over the sheet and its data.
        {At("a.cue"), 1, At("a-converted.bin")},
        {At("a.cue"), 0, At("a.iso")},
        {"  " + At("a.iso") + " ", 0, At("a-converted.iso")},
        {At("multi.part.iso"), 1, At("multi.part.bin")},
        // On Linux another case is another file: nothing to step around.
        {At("A.ISO"), 0, At("A.iso")},
        {"noext", 0, "noext.iso"},
        {"/top.nrg", 1, "/top.bin"},
        {"   ", 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.source + " " + QString::number(c.format)).toStdString());
        EXPECT_EQ(ConvertDialog::SuggestedOutput(c.source, c.format), c.output);
    }
}

TEST_F(ConvertDialogTest, TheOutputBoxFollowsTheSourceAndTheFormat) {
    ConvertDialog dialog(At("a.iso"));
    EXPECT_EQ(dialog.FormatBox()->currentIndex(), 0);
    EXPECT_EQ(dialog.OutputBox()->text(), At("a-converted.iso"));
    // The source is still a.iso, so the BIN name is free of it and needs no suffix.
    dialog.FormatBox()->setCurrentIndex(1);
    EXPECT_EQ(dialog.OutputBox()->text(), At("a.bin"));
    // Now source and format agree on a.bin, and the suffix comes back.
    dialog.SourceBox()->setText(At("a.bin"));
    EXPECT_EQ(dialog.OutputBox()->text(), At("a-converted.bin"));
    dialog.OutputBox()->setText("mine.bin");
    // A blank source yields no suggestion, so there is nothing to write and the typed name
    // survives.
    dialog.SourceBox()->setText("");
    EXPECT_EQ(dialog.OutputBox()->text(), "mine.bin") << "a blank source leaves the output alone";

    // Opened without a source, the dialog must leave both boxes empty instead of suggesting a bare
    // extension.
    ConvertDialog empty({});
    EXPECT_EQ(empty.SourceBox()->text(), "");
    EXPECT_EQ(empty.OutputBox()->text(), "");
}

TEST_F(ConvertDialogTest, AcceptChecksSourceThenItsFileThenOutput) {
    struct Case {
        const char* name;
        QString source, output;
        QString title, message;  // empty: accepted
        bool focusOnSource;
    };
    // The first two refused rows have two faults each and so fix the order: a blank source is
    // reported before a blank output, and so is a missing source file. A folder does not count as
    // a source file. The last row has blanks around both paths and must still be accepted.
    const Case cases[] = {
        {"blank source and output", " ", " ", "Missing information", "Please choose a source image file.", true},
        {"missing source, blank output", At("gone.iso"), "", "File not found",
         "Source image file not found: " + At("gone.iso"), true},
        {"a folder as source", ToQ(tmp.path()), At("x.iso"), "File not found",
         "Source image file not found: " + ToQ(tmp.path()), true},
        {"blank output", At("a.iso"), "  ", "Missing information", "Please choose an output file path.", false},
        {"all there", " " + At("a.iso") + " ", " " + At("b.bin") + " ", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedAnswers answers;
        ConvertDialog dialog({});
        bool stayedOpen = false, focused = false;
        answers.Handle(AskKind::Dialog, "Convert image format", [&](QDialog& d) {
            dialog.SourceBox()->setText(c.source);
            dialog.FormatBox()->setCurrentIndex(1);
            // The output comes last, because setting the source or the format replaces the text of
            // this box with a suggestion.
            dialog.OutputBox()->setText(c.output);
            ButtonWithText(d, "Convert")->click();
            // An accepted request has already closed the dialog, so there is nothing left to look
            // at or reject.
            if (c.title.isEmpty()) return;
            stayedOpen = d.isVisible();
            // The focus must land on the box that has to be corrected, which is the source for all
            // refusals but the blank output.
            focused = d.focusWidget() == (c.focusOnSource ? dialog.SourceBox() : dialog.OutputBox());
            d.reject();
        });
        // Queued just for the refused rows. An accepted request must not raise a box.
        if (!c.title.isEmpty()) answers.Answer(AskKind::Info, c.title, 0);
        const std::optional<ConvertRequest> result = dialog.ShowFor(nullptr);
        if (c.title.isEmpty()) {
            ASSERT_TRUE(result);
            EXPECT_EQ(result->Source, At("a.iso"));
            EXPECT_EQ(result->Output, At("b.bin"));
            EXPECT_EQ(result->Format, 1);
            continue;
        }
        EXPECT_EQ(result, std::nullopt);
        EXPECT_TRUE(stayedOpen);
        EXPECT_TRUE(focused);
        // The convert dialog and one message box: the checks stop at the first failure, even when
        // the output is blank too.
        ASSERT_EQ(answers.Asks().size(), 2u);
        EXPECT_EQ(answers.Asks()[1].message, c.message);
    }
}

TEST_F(ConvertDialogTest, BareNamesAreTakenBesideTheGivenSource) {
    ScriptedAnswers answers;
    // The full path given here supplies the directory. The bare names typed below are completed
    // with it, and not with the working directory of the process.
    ConvertDialog dialog(At("a.bin"));
    answers.Handle(AskKind::Dialog, "Convert image format", [&](QDialog& d) {
        dialog.SourceBox()->setText("a.iso");
        dialog.OutputBox()->setText("out.iso");
        ButtonWithText(d, "Convert")->click();
    });
    const std::optional<ConvertRequest> result = dialog.ShowFor(nullptr);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->Source, At("a.iso"));
    EXPECT_EQ(result->Output, At("out.iso"));
    EXPECT_EQ(result->Format, 0);
}

TEST_F(ConvertDialogTest, BrowsingUsesTheImageFiltersAndTheFormatsExtension) {
    L::SetVietnamese(true);
    ScriptedAnswers answers;
    ConvertDialog dialog(At("a.iso"));
    dialog.FormatBox()->setCurrentIndex(1);
    answers.Answer(AskKind::Picker, "Chọn ảnh", At("a.bin")).Answer(AskKind::Picker, "Lưu thành", At("z.bin"));
    // The browse buttons have no text to find them by, so they are collected as the untitled ones.
    // The source's comes first and the output's second.
    const QList<QPushButton*> browse = [&] {
        QList<QPushButton*> found;
        for (QPushButton* b : dialog.findChildren<QPushButton*>())
            if (b->text().isEmpty()) found << b;
        return found;
    }();
    ASSERT_EQ(browse.size(), 2);
    // The picked a.bin goes through the source box, so with format 1 the output suggestion changes
    // as well and has to avoid the new source.
    browse[0]->click();
    EXPECT_EQ(dialog.SourceBox()->text(), At("a.bin"));
    EXPECT_EQ(dialog.OutputBox()->text(), At("a-converted.bin"));
    browse[1]->click();
    EXPECT_EQ(dialog.OutputBox()->text(), At("z.bin"));
    // The dialog itself is never shown here, so the two pickers are the first entries in the
    // record.
    EXPECT_TRUE(answers.Asks()[0].message.startsWith("Ảnh đĩa ("));
    // The save picker starts from the path that stood in the output box when it was opened.
    EXPECT_EQ(answers.Asks()[1].text, At("a-converted.bin"));
}

}  // namespace
