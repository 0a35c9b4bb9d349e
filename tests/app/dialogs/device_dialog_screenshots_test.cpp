// Pictures of the device dialogs for review, in both languages and both
// themes: the burn dialog with a blank CD and with no disc, the USB dialog
// in ISO and raw mode, the disk backup dialog and the drive tools.
#include "app/dialogs/burn_dialog.h"
#include "app/dialogs/disk_backup_dialog.h"
#include "app/dialogs/drive_tools_dialog.h"
#include "app/dialogs/usb_dialog.h"
#include "tests/support/app/device_lists.h"
#include "tests/support/app/screenshot.h"
#include "tests/support/app/scripted_answers.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace Quorvantilexis;
using qvx::test::AskKind;
using qvx::test::Drive;
using qvx::test::ScriptedAnswers;

// Shows the dialog, lets its listing end, prepares it and shoots it.
template <typename Dialog>
void Shoot(Dialog& dialog, const QString& name, const std::function<void(Dialog&)>& prepare = {}) {
    ScriptedAnswers answers;
    // Matched by the dialog's own title, so one helper serves each dialog class in either
    // language.
    answers.Handle(AskKind::Dialog, dialog.windowTitle(), [&](QDialog&) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.Loading(); }, 5000));
        // An empty function means there is nothing to prepare. Calling it would throw.
        if (prepare) prepare(dialog);
        // Runs the event loop briefly, so that pending layout and painting are done before the
        // picture is taken.
        QTest::qWait(30);
        qvx::test::SaveScreenshot(dialog, name);
        // Closes the dialog only after the picture, which also lets the ShowDialog call below
        // return.
        dialog.CloseWithoutResult();
    });
    dialog.ShowDialog(nullptr);
}

// The lister ignores its flag and returns the same two sticks each time, so the pictures do not
// depend on the disks of the machine. The second stick is 64 GiB; the shift is done in 64 bits
// because the value does not fit in an int.
DiskLister Sticks() {
    return [](bool) {
        return std::vector<DiskInfo>{qvx::test::UsbStick(41, "/dev/sdb", "SanDisk Cruzer Blade"),
                                     qvx::test::UsbStick(42, "/dev/sdc", "Kingston DataTraveler", int64_t{64} << 30)};
    };
}

TEST(DeviceDialogScreenshots, BurnDialog) {
    // The dialogs are built inside the callback, once for each look, so that their texts and
    // colours come from the look that is current. The look's name ends the picture's name and
    // keeps the pictures apart.
    qvx::test::ForEachLook([](const QString& look) {
        // The file need not exist. A missing image is refused when Burn is clicked, and no picture
        // does that.
        const QString image = "/home/user/Downloads/debian-12.5.0-amd64-netinst.iso";
        BurnDialog blank(image, false,
                         qvx::test::FixedList(std::vector<Drive>{qvx::test::BlankCdWriter(), qvx::test::ReadOnlyDrive()}));
        Shoot<BurnDialog>(blank, "burn-blank-cd-" + look);
        BurnDialog empty(image, false, qvx::test::FixedList(std::vector<Drive>{qvx::test::EmptyWriter()}));
        Shoot<BurnDialog>(empty, "burn-no-disc-" + look);
    });
}

TEST(DeviceDialogScreenshots, UsbAndBackupDialogs) {
    qvx::test::ForEachLook([](const QString& look) {
        UsbDialog iso(std::nullopt, QString("DEBIAN_12"), false, true, Sticks());
        Shoot<UsbDialog>(iso, "usb-iso-mode-" + look);
        UsbDialog raw("/home/user/Downloads/archlinux-x86_64.iso", std::nullopt, false, true, Sticks());
        // The template argument has to be written out, since Dialog cannot be deduced from a
        // lambda passed for a std::function.
        Shoot<UsbDialog>(raw, "usb-raw-mode-" + look, [](UsbDialog& d) { d.RawMode()->setChecked(true); });
        DiskBackupDialog backup(Sticks());
        Shoot<DiskBackupDialog>(backup, "disk-backup-" + look,
                                [](DiskBackupDialog& d) { d.PathBox()->setText("/home/user/usb-backup.img"); });
    });
}

TEST(DeviceDialogScreenshots, DriveTools) {
    qvx::test::ForEachLook([](const QString& look) {
        // The actions stay empty, as the picture only needs the window and no tool is started.
        DriveToolsDialog tools(DriveToolActions{},
                               qvx::test::FixedList(std::vector<Drive>{qvx::test::RewritableDvdWriter(),
                                                                       qvx::test::ReadOnlyDrive()}));
        Shoot<DriveToolsDialog>(tools, "drive-tools-" + look);
    });
}

}  // namespace
