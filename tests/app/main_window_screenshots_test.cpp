// Pictures of the main window for review: empty and with an image open, at
// 1200 x 780 and 900 x 600, in both languages and both themes.
#include "app/main_window.h"
#include "tests/support/app/main_window_fixture.h"
#include "tests/support/app/screenshot.h"
#include "tests/support/peer_tools.h"

#include <QTreeView>

#include <gtest/gtest.h>

namespace {

using namespace Quorvantilexis;
using qvx::test::MainWindowTest;

class MainWindowScreenshots : public MainWindowTest {};

TEST_F(MainWindowScreenshots, EmptyAndWithAnImageInBothSizesLanguagesAndThemes) {
    QVX_REQUIRE_TOOL("xorriso");
    // A trailing slash makes a folder. The names carry Vietnamese letters and spaces, and the
    // sizes run from 1500 bytes to 75 MB, so the pictures show accented text and different size
    // units.
    const auto image = MakeImage("Tài liệu", {{"Ảnh chụp/", 0},
                                              {"Ảnh chụp/kỳ nghỉ.jpg", 120000},
                                              {"Tài liệu/Hướng dẫn sử dụng.pdf", 3500000},
                                              {"Tài liệu/Báo cáo/", 0},
                                              {"boot/", 0},
                                              {"README.txt", 1500},
                                              {"setup.exe", 2400000},
                                              {"dữ liệu.bin", 75000000}});
    qvx::test::ForEachLook([&](const QString& look) {
        // A new window for each look starts without an image, which is why the empty pictures are
        // taken before Open.
        Reopen();
        for (const auto& [w, h] : {std::pair{1200, 780}, std::pair{900, 600}}) {
            Window().resize(w, h);
            // Events run for a while so the new layout is in place before the picture is taken.
            Settle(50);
            // The arguments fill the places in order, giving for example
            // "main-window-empty-900x600-" and then the look.
            qvx::test::SaveScreenshot(Window(), QStringLiteral("main-window-empty-%1x%2-%3").arg(w).arg(h).arg(look));
        }
        Open(image);
        // Folders are listed only when expanded, so without this the tree would not show the
        // nested ones.
        Window().FolderTree()->expandAll();
        for (const auto& [w, h] : {std::pair{1200, 780}, std::pair{900, 600}}) {
            Window().resize(w, h);
            Settle(120);
            qvx::test::SaveScreenshot(Window(), QStringLiteral("main-window-image-%1x%2-%3").arg(w).arg(h).arg(look));
        }
    });
}

}  // namespace
