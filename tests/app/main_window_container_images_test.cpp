// Images in the containers other programs write (BIN/CUE, NRG, MDF/MDS,
// CCD/IMG) taken through the window as a user would: opened, looked at,
// reported on and converted back to a plain ISO.
#include "app/dialogs/convert_dialog.h"
#include "app/main_window.h"
#include "tests/support/app/main_window_fixture.h"
#include "tests/support/app/qt_path.h"
#include "tests/support/app/scripted_answers.h"
#include "tests/support/app/window_actions.h"
#include "tests/support/container_images.h"
#include "tests/support/cue_writer.h"
#include "tests/support/image_checks.h"
#include "tests/support/peer_tools.h"
#include "tests/support/temp_dir.h"

#include <QDialog>
#include <QLabel>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace {

using namespace Quorvantilexis;
using qvx::test::AskKind;
using qvx::test::ScriptedAnswers;
using qvx::test::ToQ;
namespace fs = std::filesystem;

// Wraps one small disc image in four container formats and drives the main window with each
// wrapped copy. The table pairs a format's expected display text with a function that writes it;
// the fixture builds the plain bytes once, runs those functions in turn, opens each result and
// passes it to the test's own body. The bodies check what the window shows, convert back to the
// plain bytes, or extract, edit and save. One window serves the whole loop, so a body starts from
// whatever the previous one left, and the next opening must be able to replace it.
struct Container {
    const char* name;
    const char* format;  // as the information row names it, raw sector size and all
    // Writes the container from the plain image; returns the file to open.
    std::function<fs::path(const std::vector<uint8_t>&, const fs::path& folder)> make;
};

const Container kContainers[] = {
    {"BIN/CUE", "BIN/CUE (2352)",
     [](const std::vector<uint8_t>& plain, const fs::path& folder) {
         const std::vector<uint8_t> raw = qvx::test::wrap_plain_image(plain, {});
         // The temporary stream closes at the end of this statement, so the data is on disk before
         // the sheet is written and opened.
         std::ofstream(folder / "disc.bin", std::ios::binary)
             .write(reinterpret_cast<const char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
         // The sheet names its data file without a folder, so both files have to stay in the same
         // one.
         qvx::test::write_single_track_cue(folder / "disc.cue", "disc.bin");
         return folder / "disc.cue";
     }},
    {"NRG", "NRG",
     [](const std::vector<uint8_t>& plain, const fs::path& folder) {
         qvx::test::make_nrg_image(plain, folder / "disc.nrg");
         return folder / "disc.nrg";
     }},
    {"MDF/MDS", "MDF/MDS (2448)",
     [](const std::vector<uint8_t>& plain, const fs::path& folder) {
         qvx::test::make_mdf_image(plain, folder / "disc.mdf");
         // The helper is given the .mdf path, yet the .mds beside it is the file to open.
         return folder / "disc.mds";
     }},
    {"CCD/IMG", "CCD/IMG (2352)",
     [](const std::vector<uint8_t>& plain, const fs::path& folder) {
         qvx::test::make_ccd_image(plain, folder / "disc.ccd");
         return folder / "disc.ccd";
     }},
};

class ContainerImages : public qvx::test::WindowCommandsTest {
protected:
    // A plain image with a folder, a file inside it and one at the root.
    std::vector<uint8_t> Plain() {
        // The name matters beyond this call: the extraction test compares with the tmp/plain.tree
        // folder and takes setup.exe from it. The sizes 3000 and 70000 come back in the expected
        // project tree.
        return qvx::test::read_file(MakeImage("plain", {{"docs/", 0}, {"docs/readme.txt", 3000}, {"setup.exe", 70000}}));
    }
    // Each container in turn, written in a folder of its own from the plain
    // image and opened in the window.
    void ForEachOpened(
        const std::function<void(const Container&, const fs::path& folder, const std::vector<uint8_t>& plain)>& body) {
        const std::vector<uint8_t> plain = Plain();
        for (const Container& c : kContainers) {
            SCOPED_TRACE(c.name);
            // Cuts "BIN/CUE" to "BIN", since the slash would otherwise create a nested folder. The
            // first three letters must stay different for each table entry, or two containers
            // would share a folder and their disc.* files.
            const fs::path folder = tmp / std::string(c.name).substr(0, 3);
            fs::create_directories(folder);
            const fs::path image = c.make(plain, folder);
            Open(image);
            // A failure here returns from this function and skips the remaining containers. A
            // fatal failure inside a body only leaves that body, and the loop goes on with the
            // next one.
            ASSERT_EQ(Window().CurrentImagePath(), ToQ(image)) << Window().LogText().toStdString();
            body(c, folder, plain);
        }
    }
};

TEST_F(ContainerImages, EachOpensWithItsTreeFormatAndReport) {
    QVX_REQUIRE_TOOL("xorriso");
    MainWindow& w = Window();
    ForEachOpened([&](const Container& c, const fs::path&, const std::vector<uint8_t>&) {
        const fs::path image = w.CurrentImagePath().toStdString();
        EXPECT_FALSE(w.LogText().contains("Error")) << w.LogText().toStdString();
        EXPECT_EQ(w.FormatText()->text(), QString("Format: ") + c.format);
        // Counts the whole tree: docs/readme.txt and setup.exe make two files, docs one folder.
        // The entry list checked next holds just the root level.
        EXPECT_EQ(w.CountText()->text(), "2 files, 1 folders");
        EXPECT_EQ(qvx::test::EntryNames(w), QStringList({"docs", "setup.exe"}));
        EXPECT_EQ(qvx::test::ProjectTree(w.Project()),
                  std::vector<std::string>({"\\docs\\", "\\docs\\readme.txt 3000", "\\setup.exe 70000"}));
        EXPECT_TRUE(w.windowTitle().startsWith(ToQ(image.filename()) + " — ")) << w.windowTitle().toStdString();

        ScriptedAnswers answers;
        QString report;
        // Registered before the command runs, because the dialog is answered while the command is
        // under way.
        answers.Handle(AskKind::Dialog, "Image information", [&](QDialog& d) {
            report = d.findChild<QPlainTextEdit*>()->toPlainText();
            d.reject();
        });
        w.Guard(Command::ImageInfo);
        // Fatal, so an unopened dialog is reported as such and not as an empty report.
        ASSERT_TRUE(answers.WaitUntilUsed());
        EXPECT_TRUE(report.contains(c.format)) << report.toStdString();
        EXPECT_TRUE(report.contains("QVX_TEST")) << report.toStdString();
    });
}

TEST_F(ContainerImages, EachConvertsThroughTheDialogBackToThePlainImage) {
    QVX_REQUIRE_TOOL("xorriso");
    MainWindow& w = Window();
    ForEachOpened([&](const Container& c, const fs::path& folder, const std::vector<uint8_t>& plain) {
        // The dialog comes up with the open image and a name beside it; the
        // user picks the format and takes the rest as it stands.
        const bool sheet = std::string(c.name) == "BIN/CUE";
        struct Step {
            int32_t format;
            fs::path output;
        };
        // Both steps start from the same container, because converting does not change which image
        // is open. Format 1 writes a .bin that must also equal the plain image byte for byte.
        for (const Step& step : {Step{0, folder / "disc.iso"},
                                 Step{1, folder / (sheet ? "disc-converted.bin" : "disc.bin")}}) {
            SCOPED_TRACE(step.format);
            ScriptedAnswers answers;
            QString source, output;
            answers
                .Handle(AskKind::Dialog, "Convert image format",
                        [&](QDialog& d) {
                            auto& dialog = dynamic_cast<ConvertDialog&>(d);
                            // Set before the output box is read, as the proposed name follows the
                            // format: disc.iso for 0, a .bin for 1.
                            dialog.FormatBox()->setCurrentIndex(step.format);
                            source = dialog.SourceBox()->text();
                            output = dialog.OutputBox()->text();
                            qvx::test::ButtonWithText(d, "Convert")->click();
                        })
                .Answer(AskKind::Info, "Convert", 0);
            w.Guard(Command::Convert);
            ASSERT_TRUE(answers.WaitUntilUsed());
            EXPECT_EQ(source, w.CurrentImagePath());
            EXPECT_EQ(output, ToQ(step.output));
            EXPECT_EQ(answers.Asks().back().message, "Done: " + output);
            EXPECT_EQ(qvx::test::read_file(step.output), plain);
        }
    });
}

TEST_F(ContainerImages, EachIsExtractedWholeThenEditedAndSavedAsAnIsoBesideIt) {
    QVX_REQUIRE_TOOL("xorriso");
    MainWindow& w = Window();
    ForEachOpened([&](const Container&, const fs::path& folder, const std::vector<uint8_t>&) {
        ScriptedAnswers answers;
        answers.Answer(AskKind::Picker, "Extract to folder", ToQ(folder / "out"));
        qvx::test::PressKey(w, Qt::Key_E, Qt::ControlModifier);
        ASSERT_TRUE(answers.WaitUntilUsed());
        qvx::test::RunCommands(50);
        // Compares with the folder the plain image was made from, so the container's reader and
        // the extraction are checked together.
        qvx::test::expect_same_folders(tmp / "plain.tree", folder / "out");

        // An edit, then Save: not an ISO, so the dialog asks where, and the
        // saved image replaces the container as the one that is open.
        answers.Answer(AskKind::Question, "Item exists", 0);
        w.Guard([&] { w.AddPathsAsync({ToQ(tmp / "plain.tree" / "setup.exe")}); });
        QString suggested;
        answers.Handle(AskKind::Dialog, "Save image as ISO", [&](QDialog& d) {
            suggested = d.findChild<QLineEdit*>()->text();
            qvx::test::ButtonWithText(d, "Save")->click();
        });
        qvx::test::PressKey(w, Qt::Key_S, Qt::ControlModifier);
        ASSERT_TRUE(answers.WaitUntilUsed());
        qvx::test::RunCommands(50);
        // The proposed name comes from the image's QVX_TEST name, not from disc.*, and the folder
        // is the container's own. As each container has its own folder, no earlier QVX_TEST.iso is
        // in the way.
        EXPECT_EQ(suggested, ToQ(folder / "QVX_TEST.iso"));
        EXPECT_EQ(w.CurrentImagePath(), suggested) << w.LogText().toStdString();
        EXPECT_EQ(w.FormatText()->text(), "Format: ISO");
        qvx::test::expect_sound_image(folder / "QVX_TEST.iso", {}, {"/docs/readme.txt", "/setup.exe"});
    });
}

}  // namespace
