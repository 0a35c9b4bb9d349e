// One main window per test, offscreen, in English and the dark theme unless
// the test switches, with the engine's log reaching it as in the program,
// and images made by xorriso from small trees written for the test.
#pragma once

#include "app/main_window.h"
#include "tests/support/temp_dir.h"

#include <QString>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace qvx::test {

// A file or folder of a tree to put in an image: a path below the tree's top
// ("docs/a.txt"; a trailing "/" makes a folder) and the file's size.
struct TreeItem {
    std::string path;
    int64_t size = 0;
};

// The settings file a switch writes, read whole; the settings of a test
// program live in a folder of its own from the first window test on.
std::string ReadSettings();

class MainWindowTest : public TempDirTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The window, made and shown at 1200 x 780 on first use.
    Quorvantilexis::MainWindow& Window();
    // Makes the window again from nothing (after the test changed what a
    // new one starts with).
    void Reopen();
    // Runs the event loop for this long, at least once through.
    static void Settle(int milliseconds = 0);
    // Until the runner has run every started command.
    static void RunStarted();

    // A tree written below the test's folder, then an image of it.
    std::filesystem::path MakeTree(const std::string& name, const std::vector<TreeItem>& items);
    std::filesystem::path MakeImage(const std::string& name, const std::vector<TreeItem>& items,
                                    const std::vector<std::string>& extra = {});
    // Opens the image in the window through its open command; the progress
    // window is shown for real.
    void Open(const std::filesystem::path& image);

private:
    std::unique_ptr<Quorvantilexis::MainWindow> window_;
    bool vietnamese_ = true;
    bool dark_ = true;
};

}  // namespace qvx::test
