/*
 * Gives each test a main window made on first use, with fixed language and theme, and builds the
 * trees and images it opens. SetUp redirects the settings folder and saves the look before
 * changing it; TearDown drops the window and puts the look back. Window, Reopen and Open share one
 * window_ pointer, and Settle runs the event loop wherever queued work has to finish.
 */
#include "tests/support/app/main_window_fixture.h"

#include "app/core/iso_core.h"
#include "app/theme.h"
#include "app/ui/language.h"
#include "tests/support/app/qt_path.h"
#include "tests/support/iso_maker.h"
#include "tests/support/peer_tools.h"

#include "qvx.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace qvx::test {

using Quorvantilexis::AppTheme;
using Quorvantilexis::L;
using Quorvantilexis::MainWindow;

namespace {

// The first call makes the folder and sets XDG_CONFIG_HOME; later calls return the same one, so
// settings carry over between tests of one program. The TempDir is never deleted, which keeps the
// reference valid even during static destruction.
const TempDir& ConfigHome() {
    static TempDir* const home = [] {
        auto* dir = new TempDir;
        setenv("XDG_CONFIG_HOME", dir->path().c_str(), 1);
        return dir;
    }();
    return *home;
}

}  // namespace

std::string ReadSettings() {
    std::ifstream in(ConfigHome() / "Quorvantilexis/settings.cfg", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void MainWindowTest::SetUp() {
    // Called for its side effect: the variable has to be set before any code in the test looks for
    // its settings.
    ConfigHome();
    vietnamese_ = L::Vietnamese();
    dark_ = AppTheme::IsDark();
    // A static initializer runs once per process, so the theme and the log callback are installed
    // by the first window test only.
    static const bool installed = [] {
        AppTheme::Install(*qApp);
        qvx_set_log_callback(&Quorvantilexis::Core::IsoCore::OnLog, nullptr);
        return true;
    }();
    (void)installed;
    L::SetVietnamese(false);
    AppTheme::SetIsDark(true);
}

void MainWindowTest::TearDown() {
    // The window goes first and its queued events are run, so it never sees the switch back to the
    // saved look.
    window_.reset();
    Settle();
    L::SetVietnamese(vietnamese_);
    AppTheme::SetIsDark(dark_);
}

MainWindow& MainWindowTest::Window() {
    if (!window_) {
        window_ = std::make_unique<MainWindow>();
        window_->resize(1200, 780);
        window_->show();
        Settle();
    }
    return *window_;
}

void MainWindowTest::Reopen() {
    window_.reset();
    Settle();
    Window();
}

void MainWindowTest::Settle(int milliseconds) {
    QElapsedTimer clock;
    clock.start();
    // The condition is tested after the pass, so 0 milliseconds still runs the loop once.
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    } while (clock.elapsed() < milliseconds);
}

void MainWindowTest::RunStarted() {
    // Started commands wait for one pass of the event loop.
    for (int i = 0; i < 3; ++i) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

std::filesystem::path MainWindowTest::MakeTree(const std::string& name, const std::vector<TreeItem>& items) {
    const std::filesystem::path top = tmp / name;
    std::filesystem::create_directories(top);
    for (const TreeItem& item : items) {
        const std::filesystem::path path = top / item.path;
        // "docs/" makes only a folder. "docs/a.txt" with size 3 makes docs and then a file holding
        // "xxx", and size 0 leaves the file empty.
        if (!item.path.empty() && item.path.back() == '/') {
            std::filesystem::create_directories(path);
            continue;
        }
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary);
        out << std::string(static_cast<size_t>(item.size), 'x');
    }
    return top;
}

std::filesystem::path MainWindowTest::MakeImage(const std::string& name, const std::vector<TreeItem>& items,
                                                const std::vector<std::string>& extra) {
    const std::filesystem::path tree = MakeTree(name + ".tree", items);
    const std::filesystem::path image = tmp / (name + ".iso");
    // EXPECT does not stop the test, so the path comes back even when no image was made. The name
    // "a" gives the tree "a.tree" and the image "a.iso", side by side.
    EXPECT_TRUE(make_plain_iso(tree, image, IsoTool::Xorriso, extra));
    return image;
}

void MainWindowTest::Open(const std::filesystem::path& image) {
    MainWindow& window = Window();
    window.Guard([&] { window.OpenImageAsync(ToQ(image), false); });
    Settle();
}

}  // namespace qvx::test
