/*
 * Opens a generated image in the main window and can then modify its project, with the
 * administrator check replaced for the length of each test.
 */
#include "device_commands_fixture.h"

#include "app/core/iso_core.h"
#include "tests/support/app/qt_path.h"

#include "qvx.h"

namespace qvx::test {

void DeviceCommandsTest::SetUp() {
    MainWindowTest::SetUp();
    Quorvantilexis::MainWindow::SetAdminCheck([] { return true; });
}

void DeviceCommandsTest::TearDown() {
    // The check is static and would outlast this test, so the replacement is withdrawn here.
    Quorvantilexis::MainWindow::SetAdminCheck({});
    MainWindowTest::TearDown();
}

QString DeviceCommandsTest::OpenImage(const std::string& name) {
    const std::filesystem::path image = MakeImage(name, {{"readme.txt", 3000}, {"docs/guide.txt", 300000}});
    Open(image);
    return ToQ(image);
}

void DeviceCommandsTest::Change() {
    Quorvantilexis::Core::IsoCore::Check(qvx_project_new_folder(Window().Project().Handle(), 1, u"added"));
    // A failed ASSERT leaves only this method; the calling test goes on.
    ASSERT_TRUE(Window().Project().GetInfo().Modified);
}

}  // namespace qvx::test
