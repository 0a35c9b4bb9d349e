// The window tests of the device and tool commands: the main window with
// the administrator check answered yes (the tests run as root, but the
// check must not depend on it), an image opened in it, and a change it has
// not saved.
#pragma once

#include "tests/support/app/main_window_fixture.h"

#include <QString>

#include <string>

namespace qvx::test {

class DeviceCommandsTest : public MainWindowTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // An image made of a small tree and opened in the window, unchanged.
    QString OpenImage(const std::string& name = "disc");
    // A new folder in the open project, which then has unsaved changes.
    void Change();
};

}  // namespace qvx::test
