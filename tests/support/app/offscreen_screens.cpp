/*
 * Describes a set of screens in a JSON file and has Qt's offscreen platform load it. The call is
 * meant to run while globals are initialized, before main makes the QApplication, because Qt reads
 * QT_QPA_PLATFORM at that point. The path is kept for the handler that removes the file at exit.
 */
#include "tests/support/app/offscreen_screens.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <unistd.h>

namespace qvx::test {
namespace {

// A local static is built on first use, so it is ready even when another file's global calls in
// before this file's own globals exist.
std::string& ConfigPath() {
    static std::string path;
    return path;
}

void RemoveConfig() {
    std::error_code ignored;
    std::filesystem::remove(ConfigPath(), ignored);
}

}  // namespace

bool UseOffscreenScreens(std::initializer_list<OffscreenScreen> screens) {
    // The process id keeps test programs that run at the same time from overwriting each other's
    // screens.
    ConfigPath() = (std::filesystem::temp_directory_path() /
                    ("qvx-offscreen-screens-" + std::to_string(getpid()) + ".json"))
                       .string();
    std::ofstream out(ConfigPath(), std::ios::trunc);
    out << "{\"synchronousWindowSystemEvents\": false, \"windowFrameMargins\": true, \"screens\": [";
    bool first = true;
    for (const OffscreenScreen& screen : screens) {
        if (!first) out << ", ";
        first = false;
        out << "{\"name\": \"" << screen.name << "\", \"x\": " << screen.x << ", \"y\": " << screen.y
            << ", \"width\": " << screen.width << ", \"height\": " << screen.height
            << ", \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": " << screen.ratio << "}";
    }
    out << "]}\n";
    out.close();
    // Registered after the path string was built, so at exit the handler runs before that string
    // is destroyed.
    std::atexit(RemoveConfig);
    const std::string platform = "offscreen:configfile=" + ConfigPath();
    setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
    return true;
}

}  // namespace qvx::test
