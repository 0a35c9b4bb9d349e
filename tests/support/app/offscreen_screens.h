// Screens of given sizes for a test program: the offscreen platform reads
// them from a configuration file named in QT_QPA_PLATFORM, which has to be
// set before the QApplication exists. A test file that needs them says so
// at namespace scope:
//
//   QVX_OFFSCREEN_SCREENS({"Small", 0, 0, 1024, 600, 1}, {"Large", 1024, 0, 2560, 1440, 2});
//
// The first screen is the primary one. Positions and sizes are the screens'
// device pixels; ratio is the device pixel ratio.
#pragma once

#include <initializer_list>

namespace qvx::test {

struct OffscreenScreen {
    const char* name;
    int x, y, width, height;
    double ratio;
};

// Writes the configuration into a file that is removed at exit and points
// QT_QPA_PLATFORM at it. Returns true so that it can start a global.
bool UseOffscreenScreens(std::initializer_list<OffscreenScreen> screens);

}  // namespace qvx::test

#define QVX_OFFSCREEN_SCREENS(...) \
    [[maybe_unused]] static const bool qvx_offscreen_screens_set = ::qvx::test::UseOffscreenScreens({__VA_ARGS__})
