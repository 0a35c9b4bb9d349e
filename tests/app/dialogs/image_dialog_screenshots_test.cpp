// Pictures of the image dialogs for review, in both languages and both
// themes: save with its estimate, convert, the boot list empty and with a
// BIOS and a UEFI card, and the two entry dialogs.
#include "app/dialogs/boot_dialog.h"
#include "app/dialogs/boot_entry_dialog.h"
#include "app/dialogs/convert_dialog.h"
#include "app/dialogs/save_dialog.h"
#include "app/core/iso_project.h"
#include "tests/support/app/project_files.h"
#include "tests/support/app/qt_path.h"
#include "tests/support/app/screenshot.h"
#include "tests/support/app/scripted_answers.h"
#include "tests/support/temp_dir.h"

#include <QComboBox>

#include <gtest/gtest.h>

namespace {

using namespace Quorvantilexis;
using qvx::test::AskKind;
using qvx::test::ScriptedAnswers;
using qvx::test::ToQ;

// Builds a small project from a file tree and takes pictures of the image dialogs opened on it.
// SetUp writes the files and makes the project, and Show scripts the handler that shoots and
// closes a dialog before opening it. One project serves all the looks of a test, so the boot
// entries set in one look have to be removed before the next, or the empty list could not be
// shown.
class ImageDialogScreenshots : public qvx::test::TempDirTest {
protected:
    void SetUp() override {
        qvx::test::WriteTree(tmp / "tree", {{"boot/etfsboot.com", std::string(2048, 'b')},
                                            {"efi/microsoft/boot/efisys.bin", std::string(1474560, 'e')},
                                            {"sources/install.wim", std::string(300000, 'w')}});
        project = std::make_unique<Core::IsoProject>(qvx::test::ProjectFromTree(tmp / "tree"));
    }
    void Show(DialogBase& dialog, const QString& name) {
        // The script lives for this one call, so nothing is left over for the next dialog.
        ScriptedAnswers answers;
        answers.Handle(AskKind::Dialog, dialog.windowTitle(), qvx::test::ShootAndClose(name));
        dialog.ShowDialog(nullptr);
    }
    std::unique_ptr<Core::IsoProject> project;
};

TEST_F(ImageDialogScreenshots, SaveAndConvert) {
    qvx::test::ForEachLook([&](const QString& look) {
        SaveDialog save(*project, "/home/user/Desktop/WIN11_24H2.iso");
        Show(save, "save-dialog-" + look);
        ConvertDialog convert("/home/user/images/disc.nrg");
        // Moves to the second format, so the picture shows that one rather than the first in the
        // list.
        convert.FormatBox()->setCurrentIndex(1);
        Show(convert, "convert-dialog-" + look);
    });
}

TEST_F(ImageDialogScreenshots, BootListAndEntries) {
    qvx::test::ForEachLook([&](const QString& look) {
        while (!project->BootEntries().empty()) project->RemoveBoot(0);
        // The loop above removes entry 0 until none is left, since the remaining entries move
        // down; from the second look on there are entries to remove.
        BootDialog empty(*project);
        Show(empty, "boot-dialog-empty-" + look);
        // Platform 0 is BIOS and 0xEF is UEFI, as in El Torito. Both are set before the dialogs
        // that show them are built.
        project->SetBoot(0, std::nullopt, qvx_project_find(project->Handle(), u"\\boot\\etfsboot.com"), 0, 8, false);
        project->SetBoot(0xEF, std::nullopt,
                         qvx_project_find(project->Handle(), u"\\efi\\microsoft\\boot\\efisys.bin"), 0, 0, false);
        BootDialog cards(*project);
        Show(cards, "boot-dialog-cards-" + look);
        BootEntryDialog bios(*project, 0);
        Show(bios, "boot-entry-bios-" + look);
        BootEntryDialog uefi(*project, 0xEF);
        Show(uefi, "boot-entry-uefi-" + look);
    });
}

}  // namespace
