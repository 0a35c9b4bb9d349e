// The boot dialogs: the proposal of a boot image, the load-sector rule,
// what Apply sends or refuses, and the card list with its buttons.
#include "app/dialogs/boot_dialog.h"
#include "app/dialogs/boot_entry_dialog.h"
#include "app/core/iso_project.h"
#include "app/ui/elided_label.h"
#include "app/ui/language.h"
#include "tests/support/app/project_files.h"
#include "tests/support/app/qt_path.h"
#include "tests/support/app/scripted_answers.h"
#include "tests/support/temp_dir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

namespace {

using namespace Quorvantilexis;
using qvx::test::AskKind;
using qvx::test::ButtonWithText;
using qvx::test::ScriptedAnswers;
using qvx::test::ToQ;
namespace fs = std::filesystem;

// The El Torito platform number for EFI; BIOS is 0.
constexpr int32_t kUefi = 0xEF;

class BootDialogsTest : public qvx::test::TempDirTest {
protected:
    void SetUp() override { L::SetVietnamese(false); }
    // Each call writes into a folder with a new number, so files of an earlier case in a loop
    // cannot turn up as candidates in the next one.
    Core::IsoProject Project(const std::map<std::string, std::string>& files) {
        const fs::path tree = tmp / ("tree" + std::to_string(++trees_));
        fs::create_directories(tree);
        qvx::test::WriteTree(tree, files);
        return qvx::test::ProjectFromTree(tree);
    }
    // The texts of the list's labels, card by card, in order.
    static QStringList Texts(const BootDialog& dialog) {
        QStringList texts;
        for (QLabel* label : dialog.List()->findChildren<QLabel*>()) {
            // Most of these dialogs are read without being shown, when isVisible would be false
            // for every label. isVisibleTo asks whether the label would appear if the list did.
            if (!label->isVisibleTo(dialog.List())) continue;
            // An elided label may display a shortened text, so the full one is taken and the
            // result does not depend on the list's width.
            const auto* elided = qobject_cast<const Ui::ElidedLabel*>(label);
            texts << (elided ? elided->FullText() : label->text());
        }
        return texts;
    }

private:
    int trees_ = 0;
};

TEST_F(BootDialogsTest, TheEntryDialogProposesTheFirstCandidateWithItsSettings) {
    const std::string loader(2048, 'L');
    struct Case {
        const char* name;
        std::map<std::string, std::string> files;
        int32_t platform;
        QString path, sectors;
        bool patch;
    };
    // The proposal follows a fixed preference, not the order of the files: efisys.bin wins over
    // efiboot.img. Lookup ignores case, and the box shows the dialog's own lower-case spelling, as
    // with BOOT/ETFSBOOT.COM. The settings go with the candidate: etfsboot.com brings 8 sectors,
    // isolinux.bin brings 0 and the patch mark. Without a candidate the path stays empty.
    const Case cases[] = {
        {"Windows loader first", {{"boot/etfsboot.com", loader}, {"isolinux/isolinux.bin", loader}}, 0,
         "\\boot\\etfsboot.com", "8", false},
        {"syslinux only", {{"syslinux/isolinux.bin", loader}}, 0, "\\syslinux\\isolinux.bin", "0", true},
        {"names in other case", {{"BOOT/ETFSBOOT.COM", loader}}, 0, "\\boot\\etfsboot.com", "8", false},
        {"no candidate", {{"readme.txt", "x"}}, 0, "", "0", false},
        {"UEFI", {{"EFI/boot/efiboot.img", loader}, {"EFI/MICROSOFT/BOOT/efisys.bin", loader}}, kUefi,
         "\\efi\\microsoft\\boot\\efisys.bin", "0", false},
        {"UEFI isolinux never patches", {{"boot/grub/efi.img", loader}, {"isolinux/isolinux.bin", loader}}, kUefi,
         "\\boot\\grub\\efi.img", "0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Core::IsoProject project = Project(c.files);
        BootEntryDialog dialog(project, c.platform);
        EXPECT_EQ(dialog.windowTitle(), c.platform == kUefi ? "UEFI boot image" : "BIOS boot image");
        EXPECT_TRUE(dialog.InImageChoice()->isChecked());
        EXPECT_EQ(dialog.ImagePathBox()->text(), c.path);
        EXPECT_EQ(dialog.LoadSectorsBox()->text(), c.sectors);
        EXPECT_EQ(dialog.PatchBox()->isChecked(), c.patch);
        // The patch option is hidden for UEFI, besides being left unchecked, so it cannot be
        // turned on there by hand.
        EXPECT_EQ(dialog.PatchBox()->isVisibleTo(&dialog), c.platform != kUefi);
        EXPECT_EQ(dialog.EmulationBox()->count(), 5);
        EXPECT_EQ(dialog.EmulationBox()->currentIndex(), 0);
    }
}

TEST(BootEntryDialog, LoadSectorsAreADecimalAboveZeroElseAutomatic) {
    struct Case {
        QString typed;
        int32_t sectors;
    };
    // Blanks around the number and a plus sign are accepted. Anything that is not wholly decimal
    // gives 0, so "4x" is not read as 4 and "0x10" not as 16. "-3" is a number but below one, and
    // 99999999999 does not fit 32 bits and gives 0 rather than a wrapped value.
    const Case cases[] = {{"4", 4},    {" 4 ", 4},  {"+4", 4}, {"abc", 0}, {"-3", 0},          {"0", 0},
                          {"", 0},     {"4x", 0},   {"0x10", 0}, {"65535", 65535}, {"99999999999", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        EXPECT_EQ(BootEntryDialog::LoadSectorsOf(c.typed), c.sectors);
    }
}

TEST_F(BootDialogsTest, ApplySendsTheChosenSourceOrSaysWhatIsWrong) {
    const std::string loader(2048, 'L');
    qvx::test::write_file(tmp / "disk-boot.img", loader);
    struct Case {
        const char* name;
        bool onDisk;
        QString imagePath, diskPath, sectors;
        int emulation;
        QString title, message;  // empty: applied
        QString source = {};     // of the entry set
        int32_t setSectors = 0, setEmulation = 0;
    };
    // The selected source decides which path box counts; the other is ignored even when filled.
    // Slashes in an image path become backslashes, and a disk path loses the blanks around it. A
    // blank image path means the root, which is refused as a folder, while a blank disk path is
    // refused as missing. Emulation 2 is the 1.44 MB floppy, 2880 sectors of 512 bytes = 1474560,
    // so the 2048-byte loader is refused.
    const Case cases[] = {
        {"in the image", false, "\\boot\\loader.bin", "", "4", 0, "", "", "\\boot\\loader.bin", 4, 0},
        {"a disk file chosen, the image path used", false, "/boot/loader.bin", ToQ(tmp / "disk-boot.img"), "abc", 0,
         "", "", "\\boot\\loader.bin", 0, 0},
        {"on disk", true, "", " " + ToQ(tmp / "disk-boot.img") + " ", "-3", 4, "", "", ToQ(tmp / "disk-boot.img"), 0,
         4},
        {"not in the image", false, "\\nothing.bin", "", "0", 0, "Error", "File not found in the image."},
        {"empty: the root folder", false, "  ", "", "0", 0, "Error", "A boot image must be a file."},
        {"no disk file", true, "\\boot\\loader.bin", " ", "0", 0, "Missing information",
         "Please choose a boot image file."},
        {"a floppy of the wrong size", false, "\\boot\\loader.bin", "", "0", 2, "Error",
         "A floppy emulation image must be exactly 1474560 bytes (this one is 2048)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new project for each case lets the checks below count entries from zero.
        Core::IsoProject project = Project({{"boot/loader.bin", loader}});
        ScriptedAnswers answers;
        BootEntryDialog dialog(project, 0);
        bool stayedOpen = false;
        // The handler runs while the dialog is open and sets every box, so nothing proposed by the
        // constructor is left to influence the case.
        answers.Handle(AskKind::Dialog, "BIOS boot image", [&](QDialog& d) {
            (c.onDisk ? dialog.OnDiskChoice() : dialog.InImageChoice())->setChecked(true);
            dialog.ImagePathBox()->setText(c.imagePath);
            dialog.DiskPathBox()->setText(c.diskPath);
            dialog.LoadSectorsBox()->setText(c.sectors);
            dialog.EmulationBox()->setCurrentIndex(c.emulation);
            ButtonWithText(d, "Apply")->click();
            // An accepted Apply has already closed the dialog, so there is nothing more to press.
            if (c.title.isEmpty()) return;
            // By now the message box has been answered, so this tells whether the refusal left the
            // dialog open for a correction. Cancel then ends ShowDialog, which would otherwise
            // keep waiting.
            stayedOpen = d.isVisible();
            ButtonWithText(d, "Cancel")->click();
        });
        // The answer has to be ready before ShowDialog, because the message box opens during the
        // click on Apply.
        if (!c.title.isEmpty()) answers.Answer(AskKind::Info, c.title, 0);
        const std::any result = dialog.ShowDialog(nullptr);
        // The pointer form of any_cast gives null for an empty result or another type. Checking it
        // first keeps the value casts below from throwing.
        ASSERT_TRUE(std::any_cast<bool>(&result));
        const std::vector<Core::IsoProject::Boot> entries = project.BootEntries();
        if (!c.title.isEmpty()) {
            EXPECT_FALSE(std::any_cast<bool>(result));
            EXPECT_TRUE(stayedOpen);
            // The first ask is the entry dialog itself and the second is the message.
            ASSERT_EQ(answers.Asks().size(), 2u);
            EXPECT_EQ(answers.Asks()[1].message, c.message);
            EXPECT_TRUE(entries.empty()) << "a refusal leaves the project as it was";
            continue;
        }
        EXPECT_TRUE(std::any_cast<bool>(result));
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].Platform, 0);
        EXPECT_EQ(entries[0].Source, c.source);
        EXPECT_EQ(entries[0].LoadSectors, c.setSectors);
        EXPECT_EQ(entries[0].Emulation, c.setEmulation);
        EXPECT_FALSE(entries[0].PatchBootInfoTable);
    }
}

// A caller can tell three endings apart: an empty result when the window is closed, false for
// Cancel and true for Apply.
TEST_F(BootDialogsTest, EscapeGivesNothingAndCancelFalse) {
    Core::IsoProject project = Project({{"a.txt", "a"}});
    ScriptedAnswers answers;
    BootEntryDialog escaped(project, kUefi);
    answers.Handle(AskKind::Dialog, "UEFI boot image", [](QDialog& d) { d.close(); });
    EXPECT_FALSE(escaped.ShowDialog(nullptr).has_value());
    BootEntryDialog cancelled(project, kUefi);
    answers.Handle(AskKind::Dialog, "UEFI boot image", [](QDialog& d) { ButtonWithText(d, "Cancel")->click(); });
    const std::any result = cancelled.ShowDialog(nullptr);
    ASSERT_TRUE(std::any_cast<bool>(&result));
    EXPECT_FALSE(std::any_cast<bool>(result));
}

TEST(BootDialog, NamesOfPlatformsAndEmulations) {
    L::SetVietnamese(false);
    EXPECT_EQ(BootDialog::PlatformName(0), "BIOS (Legacy)");
    EXPECT_EQ(BootDialog::PlatformName(0xEF), "UEFI");
    // Platforms without a name of their own are shown as two capital hex digits, padded with a
    // zero, so 2 becomes 0x02.
    EXPECT_EQ(BootDialog::PlatformName(2), "0x02");
    EXPECT_EQ(BootDialog::PlatformName(0xAB), "0xAB");
    const QStringList emulations = {"No emulation", "Floppy 1.2 MB", "Floppy 1.44 MB", "Floppy 2.88 MB", "Hard disk"};
    for (int code = 0; code < 5; ++code) EXPECT_EQ(BootDialog::EmulationName(code), emulations[code]);
    // A code past the end of the names, such as 9, takes the last one instead of reading beyond
    // the list.
    EXPECT_EQ(BootDialog::EmulationName(9), "Hard disk");
    L::SetVietnamese(true);
    EXPECT_EQ(BootDialog::EmulationName(0), "Không giả lập");
    EXPECT_EQ(BootDialog::EmulationName(4), "Ổ cứng");
    L::SetVietnamese(false);
}

TEST_F(BootDialogsTest, CardsShowEachEntryAndTheNotBootableCardWhenThereIsNone) {
    // The second file has the exact size of a 1.44 MB floppy because its UEFI entry uses that
    // emulation, which refuses other sizes. It shows as 1474560 / 1048576 = 1.41 MB, and the 4096
    // bytes of the first as 4.00 KB.
    Core::IsoProject project =
        Project({{"isolinux/isolinux.bin", std::string(4096, 'i')}, {"efi.img", std::string(1474560, 'e')}});
    BootDialog empty(project);
    EXPECT_EQ(Texts(empty), QStringList({"This image is not bootable."}));

    const int32_t isolinux = qvx_project_find(project.Handle(), u"\\isolinux\\isolinux.bin");
    const int32_t efi = qvx_project_find(project.Handle(), u"\\efi.img");
    project.SetBoot(kUefi, std::nullopt, efi, 2, 0, false);
    project.SetBoot(0, std::nullopt, isolinux, 0, 4, true);
    project.SetBoot(2, std::nullopt, efi, 4, 0, false);
    // A second dialog is built because the first read its entries before there were any.
    BootDialog dialog(project);
    // Each card gives three texts: platform with emulation, source, and sizes. BIOS comes first
    // although it was set after UEFI, and the boot-info-table note appears just on the entry that
    // asked for patching.
    EXPECT_EQ(Texts(dialog), QStringList({"BIOS (Legacy)  •  No emulation", "\\isolinux\\isolinux.bin",
                                          "Size: 4.00 KB   Load sectors: 4   boot-info-table",
                                          "UEFI  •  Floppy 1.44 MB", "\\efi.img", "Size: 1.41 MB   Load sectors: 0",
                                          "0x02  •  Hard disk", "\\efi.img", "Size: 1.41 MB   Load sectors: 0"}));
}

TEST_F(BootDialogsTest, RemoveDropsTheEntryAndExtractWritesItsBytes) {
    const std::string image(1474560, 'e');
    Core::IsoProject project = Project({{"efi.img", image}, {"loader.bin", std::string(2048, 'l')}});
    project.SetBoot(kUefi, std::nullopt, qvx_project_find(project.Handle(), u"\\efi.img"), 0, 0, false);
    project.SetBoot(0, std::nullopt, qvx_project_find(project.Handle(), u"\\loader.bin"), 0, 4, false);
    ScriptedAnswers answers;
    BootDialog dialog(project);
    answers.Answer(AskKind::Picker, "Save boot image", ToQ(tmp / "out.img"));
    // The buttons come in card order, so 0 is BIOS and 1 is UEFI, although UEFI was set first.
    // These pointers are used before the first Remove, which rebuilds the cards.
    QList<QPushButton*> extract;
    for (QPushButton* b : dialog.List()->findChildren<QPushButton*>())
        if (b->text() == "Extract...") extract << b;
    ASSERT_EQ(extract.size(), 2);
    extract[1]->click();
    EXPECT_TRUE(answers.Asks()[0].text.endsWith("/efiboot.img")) << "UEFI's suggested name";
    EXPECT_EQ(qvx::test::read_file(tmp / "out.img"), std::vector<uint8_t>(image.begin(), image.end()));

    // An answer without a path leaves the picker with nothing chosen. No message follows, which is
    // why the failure further down is found at index 3: two pickers, a third one, then its
    // message.
    answers.Answer(AskKind::Picker, "Save boot image");
    extract[0]->click();
    EXPECT_TRUE(answers.Asks()[1].text.endsWith("/boot.bin"));

    // Extracting into a folder that is not there fails with the engine's words.
    answers.Answer(AskKind::Picker, "Save boot image", ToQ(tmp / "no" / "such" / "x.img"))
        .Answer(AskKind::Info, "Error", 0);
    extract[0]->click();
    EXPECT_FALSE(answers.Asks()[3].message.isEmpty());

    // The button is looked up again for each removal, since the cards change in between. The first
    // one found belongs to the BIOS card, so the UEFI entry is what remains.
    ButtonWithText(*dialog.List(), "Remove")->click();
    ASSERT_EQ(project.BootEntries().size(), 1u);
    EXPECT_EQ(project.BootEntries()[0].Platform, kUefi);
    EXPECT_EQ(Texts(dialog)[0], "UEFI  •  No emulation");
    ButtonWithText(*dialog.List(), "Remove")->click();
    EXPECT_EQ(Texts(dialog), QStringList({"This image is not bootable."}));
}

TEST_F(BootDialogsTest, AddingThroughTheEntryDialogRebuildsTheCards) {
    Core::IsoProject project = Project({{"efi/boot/efiboot.img", std::string(2048, 'e')}});
    ScriptedAnswers answers;
    BootDialog dialog(project);
    // Apply is pressed without typing anything, so the entry that gets added is the one the dialog
    // proposed from efi/boot/efiboot.img.
    answers.Handle(AskKind::Dialog, "UEFI boot image", [](QDialog& d) { ButtonWithText(d, "Apply")->click(); })
        .Handle(AskKind::Dialog, "BIOS boot image", [](QDialog& d) { ButtonWithText(d, "Cancel")->click(); });
    ButtonWithText(dialog, "Add UEFI boot image...")->click();
    EXPECT_EQ(answers.Asks()[0].owner, &dialog);
    EXPECT_EQ(Texts(dialog)[0], "UEFI  •  No emulation");
    ButtonWithText(dialog, "Add BIOS boot image...")->click();
    // Three texts make one card: the cancelled BIOS dialog has added nothing.
    EXPECT_EQ(Texts(dialog).size(), 3);
    EXPECT_EQ(project.BootEntries().size(), 1u);
}

TEST_F(BootDialogsTest, AFailureWhileReadingTheEntriesIsAHint) {
    Core::IsoProject project = Core::IsoProject::CreateNew();
    // A disposed project can no longer be read, so the entries fail while the dialog is being
    // built. The constructor must not throw; the error's text takes the place of the cards.
    project.Dispose();
    BootDialog dialog(project);
    EXPECT_EQ(Texts(dialog), QStringList({"Invalid argument."}));
}

}  // namespace
