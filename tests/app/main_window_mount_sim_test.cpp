// Virtual drives from the window, as root in a mount namespace of the
// test's own with the engine's base folder in a temporary folder: the
// current image and a picked one mounted, the menu listing them, each
// unmounted by its own button; the mount question in pictures.
#include "app/log_store.h"
#include "app/ui/elided_label.h"
#include "app/ui/language.h"
#include "engine/core/text.h"
#include "engine/devices/virtual_drive.h"
#include "tests/support/app/device_commands_fixture.h"
#include "tests/support/app/qt_path.h"
#include "tests/support/app/screenshot.h"
#include "tests/support/app/scripted_answers.h"
#include "tests/support/mount_namespace.h"

#include <QDialog>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

using namespace Quorvantilexis;
using qvx::test::AskKind;
using qvx::test::ScriptedAnswers;
using qvx::test::ToQ;
namespace fs = std::filesystem;

// Fixture for mounting through the window with nothing of the host touched. SetUp points the
// engine's virtual drive code at tmp / "base" through seam_, the tests queue their dialog answers
// and run Command::Mount, and TearDown treats an image still mounted as a failure. A test
// therefore has to unmount what it mounts before it ends.
class MountCommandTest : public qvx::test::DeviceCommandsTest {
protected:
    void SetUp() override {
        // Before the window starts any thread: a process shares its mount
        // namespace with its threads.
        QVX_REQUIRE_PRIVATE_MOUNTS();
        // The base fixture goes first here and last in TearDown, so the seam is set up and taken
        // down inside its lifetime.
        DeviceCommandsTest::SetUp();
        seam_.base_folder = qvx::test::u16(tmp / "base");
        qvx::set_virtual_drive_seam(&seam_);
        // gtest runs TearDown even when SetUp ends early. Because this flag is set last, TearDown
        // then neither lists nor unmounts anything outside the private namespace.
        installed_ = true;
    }
    void TearDown() override {
        if (installed_) {
            // This runs while the seam is still set, so the listing looks in the test's base
            // folder. ADD_FAILURE is not fatal, so the loop goes on and unmounts the leftovers
            // too.
            for (const qvx::MountedImage& mounted : qvx::list_mounted_images()) {
                ADD_FAILURE() << "left mounted: " << qvx::wide_to_utf8(mounted.mount_point);
                qvx_unmount(mounted.mount_point.c_str());
            }
            // The engine was given the address of a member, so the pointer is withdrawn before the
            // fixture is destroyed.
            qvx::set_virtual_drive_seam(nullptr);
        }
        DeviceCommandsTest::TearDown();
    }
    // canonical() resolves symbolic links and throws when the path does not exist, so this is
    // called only after a first mount has succeeded.
    QString Base() const { return ToQ(fs::canonical(tmp / "base")); }
    // FullText() gives the whole text even where the label shows it shortened; without a status
    // label the result is an empty string.
    QString Status() { return Window().StatusText() ? Window().StatusText()->FullText() : QString(); }

    qvx::VirtualDriveSeam seam_;
    bool installed_ = false;
};

TEST_F(MountCommandTest, MountTheCurrentImageAndAPickedOneThenUnmountEach) {
    const QString current = OpenImage("Album 2024");
    const fs::path picked = MakeImage("second", {{"b.txt", 10}});
    MainWindow& window = Window();

    ScriptedAnswers answers(std::chrono::seconds(60));
    answers.Answer(AskKind::Question, "Virtual drive", 1);
    // The answer queued above is a button index: 1 is "Mount current image" in the list checked
    // below. Answers have to be queued before Guard, which works through the dialogs before it
    // returns.
    window.Guard(Command::Mount);
    ASSERT_EQ(answers.Asks().size(), 1u);
    EXPECT_EQ(answers.Asks()[0].message, "No image is mounted.");
    EXPECT_EQ(answers.Asks()[0].buttons, QStringList({"Mount an image...", "Mount current image", "Cancel"}));
    // The mount folder takes its name from the image with the space replaced: "Album 2024" becomes
    // "Album_2024".
    const QString first = Base() + "/Album_2024";
    EXPECT_TRUE(window.LogText().contains("Mounted: " + current + " \u2192 " + first)) << window.LogText().toStdString();
    EXPECT_TRUE(Status().endsWith("Mounted at " + first)) << Status().toStdString();

    answers.Answer(AskKind::Question, "Virtual drive", 0).Answer(AskKind::Picker, "Mount image", ToQ(picked));
    window.Guard(Command::Mount);
    const QString second = Base() + "/second";
    ASSERT_EQ(answers.Remaining(), 0);
    // Asks() keeps growing over the test, so index 1 is the second menu. It was shown before the
    // picked image was mounted and so lists the first mount alone.
    EXPECT_EQ(answers.Asks()[1].message, first + ":  " + current);

    // The menu now lists both; the button of the second unmounts it alone.
    answers.Answer(AskKind::Question, "Virtual drive", 3);
    window.Guard(Command::Mount);
    const auto& menu = answers.Asks().back();
    // Unmount buttons come after the two mount buttons, in the order of the mounts: the first
    // image has index 2, the second index 3, and Cancel moves to 4.
    EXPECT_EQ(menu.buttons, QStringList({"Mount an image...", "Mount current image", "Unmount " + first,
                                         "Unmount " + second, "Cancel"}));
    EXPECT_EQ(menu.message, first + ":  " + current + "\r\n" + second + ":  " + ToQ(picked));
    EXPECT_TRUE(window.LogText().contains("Unmounted " + second));
    ASSERT_EQ(qvx::list_mounted_images().size(), 1u);

    answers.Answer(AskKind::Question, "Virtual drive", 2);
    window.Guard(Command::Mount);
    EXPECT_TRUE(window.LogText().contains("Unmounted " + first));
    EXPECT_TRUE(qvx::list_mounted_images().empty());
    // Polled instead of checked once, which leaves the loop device behind the image a moment to be
    // released after the unmount.
    EXPECT_TRUE(qvx::test::eventually([&] { return qvx::test::loops_backed_by(current.toStdString()).empty(); }));
}

TEST_F(MountCommandTest, AnImageThatIsNotAnIsoIsRefusedWithTheEnginesMessage) {
    const fs::path image = tmp / "disk.img";
    // 4096 zero bytes are two sectors of 2048. ISO 9660 puts its volume descriptors at sector 16,
    // byte 32768, far past the end of this file.
    qvx::test::write_file(image, std::string(4096, '\0'));
    ScriptedAnswers answers(std::chrono::seconds(60));
    answers.Answer(AskKind::Question, "Virtual drive", 0)
        .Answer(AskKind::Picker, "Mount image", ToQ(image))
        .Answer(AskKind::Info, "Error", 0);
    Window().Guard(Command::Mount);
    ASSERT_EQ(answers.Remaining(), 0);
    // The engine's wording is not fixed here; the test asks only that there is a message and that
    // the log carries the same one.
    EXPECT_FALSE(answers.Asks().back().message.isEmpty());
    EXPECT_TRUE(Window().LogText().contains("Error: " + answers.Asks().back().message));
    EXPECT_TRUE(qvx::list_mounted_images().empty());
}

TEST_F(MountCommandTest, ScreenshotsOfTheMountQuestion) {
    const QString current = OpenImage("debian-12");
    ScriptedAnswers mount(std::chrono::seconds(60));
    mount.Answer(AskKind::Question, "Virtual drive", 1);
    // Mounted once before the loop, so each picture shows a menu with an unmount button.
    Window().Guard(Command::Mount);
    qvx::test::ForEachLook([&](const QString& look) {
        ScriptedAnswers answers(std::chrono::seconds(60));
        answers.Handle(AskKind::Question, L::T("Virtual drive", "Ổ ảo"), [&](QDialog& question) {
            qvx::test::SaveScreenshot(question, "mount-question-" + look);
            // Cancel leaves the image mounted for the next look. Title and button go through L::T
            // because the language changes between looks.
            qvx::test::ButtonWithText(question, L::T("Cancel", "Huỷ"))->click();
        });
        Window().Guard(Command::Mount);
    });
    ScriptedAnswers unmount(std::chrono::seconds(60));
    // With one image mounted, index 2 is its unmount button. The English title matches only if
    // ForEachLook has put the language back.
    unmount.Answer(AskKind::Question, "Virtual drive", 2);
    Window().Guard(Command::Mount);
    EXPECT_TRUE(qvx::list_mounted_images().empty());
}

}  // namespace
