// The boot dialog on a small screen: a card list that grows past the
// screen while the dialog is open is fitted into it again.
#include "app/dialogs/boot_dialog.h"
#include "app/core/iso_project.h"
#include "app/ui/language.h"
#include "app/ui/screen_fit.h"
#include "tests/support/app/modal_script.h"
#include "tests/support/app/offscreen_screens.h"
#include "tests/support/app/project_files.h"
#include "tests/support/app/scripted_answers.h"
#include "tests/support/temp_dir.h"

#include <QGuiApplication>
#include <QScreen>
#include <QLayout>

#include <gtest/gtest.h>

QVX_OFFSCREEN_SCREENS({"Small", 0, 0, 1024, 600, 1});

namespace {

using namespace Quorvantilexis;
using qvx::test::AskKind;
using qvx::test::ScriptedAnswers;

class BootDialogFitTest : public qvx::test::TempDirTest {};

TEST_F(BootDialogFitTest, CardsAddedWhileOpenRefitTheDialogToItsScreen) {
    L::SetVietnamese(false);
    // The fitting is installed before the dialog is built, so it is already in place when the
    // dialog opens and grows.
    Ui::ScreenFit::Install();
    qvx::test::WriteTree(tmp / "tree", {{"loader.bin", std::string(2048, 'l')}});
    Core::IsoProject project = qvx::test::ProjectFromTree(tmp / "tree");
    const int32_t loader = qvx_project_find(project.Handle(), u"\\loader.bin");
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();

    ScriptedAnswers answers;
    BootDialog dialog(project);
    int before = 0, after = 0;
    bool grew = false;
    answers.Handle(AskKind::Dialog, "Boot options (El Torito)", [&](QDialog& d) {
        before = d.frameGeometry().height();
        // The entries go straight into the project, which the open dialog does not notice by
        // itself; Render is what makes it read them again. Eight different platform numbers make
        // the list long.
        for (int32_t platform = 1; platform <= 8; ++platform)
            project.SetBoot(platform, std::nullopt, loader, 0, 4, false);
        dialog.Render();
        // The new height comes with later events and not within Render, so the test keeps the loop
        // turning for up to five seconds until it shows.
        grew = qvx::test::WaitUntil([&] { return d.frameGeometry().height() > before; }, 5000);
        // This condition is never met, so the full 200 ms pass. The refit may follow the growth,
        // and the final height is read after both.
        qvx::test::WaitUntil([] { return false; }, 200);
        after = d.frameGeometry().height();
        EXPECT_LE(d.frameGeometry().bottom(), area.bottom());
        EXPECT_GE(d.frameGeometry().top(), area.top());
        d.reject();
    });
    // The handler runs inside this call, so the heights below are valid once it has returned. Both
    // limits are needed: a dialog that never grew would also fit the screen.
    dialog.ShowDialog(nullptr);
    EXPECT_TRUE(grew);
    EXPECT_LE(after, area.height());
    EXPECT_GT(after, before);
}

}  // namespace
